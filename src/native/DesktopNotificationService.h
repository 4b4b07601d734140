#pragma once
// Reminders on a Linux desktop: each pending reminder is a transient timer of the player's own service
// manager (systemd-run --user), named keyfall-reminder-ID, whose service shows the desktop notification
// with notify-send when it fires. The timer belongs to the session, not to the game, so it fires after the
// game has closed. Scheduling an id again stops the old timer first.
//
// Without a user session (no XDG_RUNTIME_DIR with a user bus) or without one of the three commands the
// service is unsupported. The commands run on a background thread, in order, so the game never waits;
// one that hangs (a session bus that stops answering) is killed after a few seconds, and at exit the
// service waits about a second at most, then drops what is still queued with one log line.
//
//   unitName   "keyfall-reminder-ID"
//   waitIdle   blocks until every command issued so far has ended (tests)
#include <string>
#include <vector>

#include "native/NotificationService.h"
#include "platform/Process.h"

class DesktopNotificationService final : public NotificationService {
 public:
  // Looks for the session and the commands once, here.
  DesktopNotificationService();
  ~DesktopNotificationService() override;
  DesktopNotificationService(const DesktopNotificationService&) = delete;
  DesktopNotificationService& operator=(const DesktopNotificationService&) = delete;

  bool supported() const override { return whyUnsupported_.empty(); }
  std::string whyUnsupported() const override { return whyUnsupported_; }
  // A desktop asks no permission for notifications.
  void registerApp() override {}
  void cancel(int id) override;
  void schedule(const Notification& notification) override;

  static std::string unitName(int id);
  void waitIdle() { commands_.waitIdle(); }

 private:
  std::string notifySend_;  // the full path: the service manager's own PATH may differ from ours
  std::string whyUnsupported_;
  kf::ProcessQueue commands_;
};
