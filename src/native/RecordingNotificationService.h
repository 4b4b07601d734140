#pragma once
// A headless run's notification service: reminders stay in the process, one per id, each stamped with
// the moment on the game's clock it was scheduled. A reminder whose delay has run out on that clock has
// fired and is no longer pending.
//
//   pending   the reminders still to fire, in the order they were scheduled
#include <vector>

#include "native/NotificationService.h"
#include "platform/DateTime.h"

class RecordingNotificationService final : public NotificationService {
 public:
  struct Pending {
    Notification notification;
    kf::DateTime scheduledAt;
  };

  bool supported() const override { return true; }
  void registerApp() override {}
  void cancel(int id) override;
  void schedule(const Notification& notification) override;

  std::vector<Pending> pending() const;

 private:
  std::vector<Pending> scheduled_;
};
