#pragma once
// Local reminder notifications through the device's notification service. On a device without one
// nothing is scheduled and nothing fails: init logs one line, and that is all.
//
//   getInstance          the one manager, created on first use
//   init                 prepares the service and registers the app where it is supported
//   displayNotification  schedules a reminder; the same id again replaces the pending one
//   setService           puts a device service behind the manager (the default has none); the window
//                        program gives it the desktop's, a headless run a recorder
#include <memory>
#include <string>

#include "native/NotificationService.h"

class NotificationManager {
 public:
  static NotificationManager* getInstance();

  NotificationManager();
  ~NotificationManager();
  NotificationManager(const NotificationManager&) = delete;
  NotificationManager& operator=(const NotificationManager&) = delete;

  void init();
  // `delay` is in seconds from now.
  void displayNotification(const std::string& title, const std::string& ticker, int id, int delay);

  // A null service means none.
  void setService(std::unique_ptr<NotificationService> service);
  NotificationService& service() { return *service_; }

 private:
  std::unique_ptr<NotificationService> service_;
};
