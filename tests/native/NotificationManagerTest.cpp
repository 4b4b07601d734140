/*
 * Runs the notification manager against a fake device service that records what reaches it. The
 * manager takes ownership of the service through setService, and init and displayNotification then
 * pass on to it only if it reports support. Each test sets the service before init, because
 * registration happens there. The call list shows the order of operations, and the pending map
 * shows what would be left on the device.
 */
#include "native/NotificationManager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A device service that keeps its pending notifications by id, as a real one does.
class FakeService : public NotificationService {
 public:
  explicit FakeService(bool isSupported) : supported_(isSupported) {}
  bool supported() const override { return supported_; }
  void registerApp() override { ++registrations; }
  void cancel(int id) override {
    calls.push_back("cancel " + std::to_string(id));
    // Erasing an id that is not pending does nothing, so the cancel that comes before a first
    // schedule is harmless here.
    pending.erase(id);
  }
  void schedule(const Notification& n) override {
    calls.push_back("schedule " + std::to_string(n.id));
    // Assignment overwrites an older entry with the same id. The map alone could not show whether
    // the manager cancelled first, which is why the calls are listed too.
    pending[n.id] = n;
  }

  int registrations = 0;
  std::vector<std::string> calls;
  std::map<int, Notification> pending;

 private:
  bool supported_;
};

}  // namespace

TEST(NotificationManager, OneSharedManager) {
  EXPECT_NE(NotificationManager::getInstance(), nullptr);
  EXPECT_EQ(NotificationManager::getInstance(), NotificationManager::getInstance());
}

TEST(NotificationManager, WithoutAServiceNothingHappens) {
  NotificationManager manager;
  manager.init();
  manager.displayNotification("Come back and play!", "Starlane", 1, 3600);
  EXPECT_FALSE(manager.service().supported());
  manager.setService(nullptr);  // still none, never null
  EXPECT_FALSE(manager.service().supported());
}

TEST(NotificationManager, UnsupportedServiceIsNeitherRegisteredNorUsed) {
  NotificationManager manager;
  auto service = std::make_unique<FakeService>(false);
  // The raw pointer is taken before the move, since service is null afterwards. It stays valid as
  // long as the manager keeps this service.
  FakeService* fake = service.get();
  manager.setService(std::move(service));
  manager.init();
  manager.displayNotification("t", "Starlane", 8, 10);
  EXPECT_EQ(fake->registrations, 0);
  EXPECT_TRUE(fake->calls.empty());
}

TEST(NotificationManager, SchedulingAnIdAgainReplacesItsPendingNotification) {
  NotificationManager manager;
  auto service = std::make_unique<FakeService>(true);
  FakeService* fake = service.get();
  manager.setService(std::move(service));
  manager.init();
  EXPECT_EQ(fake->registrations, 1);

  manager.displayNotification("Spin the wheel again!", "Starlane", 8, 3600);
  manager.displayNotification("Spin the wheel again!", "Starlane", 8, 7200);
  manager.displayNotification("Other", "Starlane", 2, 60);
  // The cancel precedes every schedule, even the first for an id, so the manager need not know
  // what is pending.
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"cancel 8", "schedule 8", "cancel 8", "schedule 8",
                                                   "cancel 2", "schedule 2"}));
  // Three requests leave two entries, because the second for id 8 took the place of the first; its
  // delay of 7200 is the one checked below.
  ASSERT_EQ(fake->pending.size(), 2u);
  const Notification& n = fake->pending.at(8);
  EXPECT_EQ(n.title, "Spin the wheel again!");
  EXPECT_EQ(n.tickerText, "Starlane");
  EXPECT_EQ(n.body, "");
  EXPECT_TRUE(n.vibrate);
  EXPECT_EQ(n.delay, 7200);
}
