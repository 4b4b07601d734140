/*
 * Passes reminders to the notification service behind the manager and drops them while that
 * service is unsupported. A service is held from construction on, so the methods use it without a
 * null check.
 */
#include "native/NotificationManager.h"

#include <utility>

#include "lumen/Log.h"

NotificationManager* NotificationManager::getInstance() {
  static NotificationManager manager;
  return &manager;
}

NotificationManager::NotificationManager() : service_(std::make_unique<NoNotificationService>()) {}

NotificationManager::~NotificationManager() = default;

void NotificationManager::init() {
  if (!service_->supported()) {
    // The game runs without reminders; the player is never told.
    Log::debug("NOTIFICATIONS UNSUPPORTED: " + service_->whyUnsupported());
    return;
  }
  service_->registerApp();
}

void NotificationManager::displayNotification(const std::string& title, const std::string& ticker, int id,
                                              int delay) {
  if (!service_->supported()) return;
  // The body stays empty and vibrate stays true, as the struct sets them.
  Notification notification;
  notification.id = id;
  notification.title = title;
  notification.tickerText = ticker;
  notification.delay = delay;
  // One pending notification per id: scheduling again starts its delay afresh.
  service_->cancel(id);
  service_->schedule(notification);
}

// The old service is destroyed and nothing is carried over: init has to run again to register the
// app with the new one.
void NotificationManager::setService(std::unique_ptr<NotificationService> service) {
  service_ = service ? std::move(service) : std::make_unique<NoNotificationService>();
}
