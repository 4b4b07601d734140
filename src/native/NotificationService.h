#pragma once
// The device's local notification service, as the notification manager sees it, and the service of a
// device that has none.
//
//   Notification          one scheduled reminder: id, title, ticker text, body, vibration, delay
//   NotificationService   supported (and why not) / registerApp / cancel / schedule
//   NoNotificationService unsupported, with the reason for the log: every call is a no-op
//
// The desktop's service (systemd user timers) and a headless run's recorder have files of their own.
#include <string>
#include <utility>

struct Notification {
  int id = 0;
  std::string title;
  std::string tickerText;
  std::string body;
  bool vibrate = true;
  int delay = 0;  // seconds from scheduling until it fires
};

class NotificationService {
 public:
  NotificationService() = default;
  virtual ~NotificationService() = default;
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  virtual bool supported() const = 0;
  // One line for the log when the service is not supported.
  virtual std::string whyUnsupported() const { return "the device has no notification service"; }
  // Registers the app for notifications (the system may ask the player for permission).
  virtual void registerApp() = 0;
  // Cancels the pending notification with this id, if any.
  virtual void cancel(int id) = 0;
  virtual void schedule(const Notification& notification) = 0;
};

class NoNotificationService final : public NotificationService {
 public:
  explicit NoNotificationService(std::string why = "the device has no notification service")
      : why_(std::move(why)) {}
  bool supported() const override { return false; }
  std::string whyUnsupported() const override { return why_; }
  void registerApp() override {}
  void cancel(int) override {}
  void schedule(const Notification&) override {}

 private:
  std::string why_;
};
