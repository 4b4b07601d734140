/*
 * Keeps each scheduled notification with its start time and works out on request which are still
 * to come.
 */
#include "native/RecordingNotificationService.h"

#include <algorithm>

#include "platform/Runtime.h"

void RecordingNotificationService::cancel(int id) {
  std::erase_if(scheduled_, [id](const Pending& p) { return p.notification.id == id; });
}

void RecordingNotificationService::schedule(const Notification& notification) {
  cancel(notification.id);
  scheduled_.push_back({notification, kf::Runtime::get().now()});
}

std::vector<RecordingNotificationService::Pending> RecordingNotificationService::pending() const {
  const int64_t now = kf::Runtime::get().now().unixMillis;
  std::vector<Pending> out;
  for (const Pending& p : scheduled_) {
    // A 60 second delay set at 1000 ms is due at 61000 and is no longer listed from that
    // millisecond on.
    if (p.scheduledAt.unixMillis + int64_t{p.notification.delay} * 1000 > now) out.push_back(p);
  }
  return out;
}
