// The bonus wheel through the real program run headless, three starts against a time service on
// loopback whose clock is not the device's: a spin at 10:00 on the network clock, the wheel waiting at
// 10:15, ready again after 11:00; the reminders of each start and of the spin.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/HeadlessRun.h"
#include "support/TempFolder.h"

namespace {

using nlohmann::json;

// Answers GET /time with the date of its clock, as the cloud service does.
class TimeService {
 public:
  // The port is bound before the thread starts, so url() is valid as soon as the constructor
  // returns, and the wait for is_running() means the first request meets a listening server.
  TimeService() {
    server_.Get("/time", [this](const httplib::Request&, httplib::Response& res) {
      // Read once, so hours, minutes and seconds belong to the same moment even if setClock runs
      // meanwhile. 36900 gives 10, 15 and 0.
      const int s = seconds_.load();
      res.set_content(json{{"date", "Thursday, 05 March 2015"},
                           {"hours", s / 3600},
                           {"minutes", s / 60 % 60},
                           {"seconds", s % 60}}
                          .dump(),
                      "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TimeService() {
    // Stopping makes the listening call return, which lets join() finish. Destroying a thread that
    // is still joinable would end the whole program.
    server_.stop();
    thread_.join();
  }
  // The clock stands still between calls, so every request during one start gets the same time.
  void setClock(int h, int m, int s) { seconds_ = h * 3600 + m * 60 + s; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/time"; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Written by the test and read on the server's threads, hence atomic.
  std::atomic<int> seconds_{0};
};

// The pending reminders by id; fails on an id pending twice.
std::map<int, json> remindersById(const json& state) {
  std::map<int, json> byId;
  for (const json& n : state["notifications"]) {
    // emplace leaves the first entry in place and reports false for a repeated id.
    EXPECT_TRUE(byId.emplace(n["id"].get<int>(), n).second) << "id " << n["id"] << " pending twice";
  }
  return byId;
}

// What the run's `inspect` lines said, in order.
std::vector<json> inspected(const testsupport::RunResult& r) {
  std::vector<json> v;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    // With exceptions turned off, a line that is not JSON gives a discarded value, which is no
    // object and is skipped.
    auto j = json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("name")) v.push_back(j);
  }
  return v;
}

void expectStartReminders(const json& state) {
  const std::map<int, json> byId = remindersById(state);
  for (int id : {1, 2, 3, 4, 6, 7}) EXPECT_EQ(byId.count(id), 1u) << "start reminder " << id;
}

TEST(WheelRun, ASpinOnTheNetworkClockWaitsItsHourAcrossStarts) {
  // Shared by all three starts, so the stamp of the spin outlives the first one.
  testsupport::TempFolder folder;
  TimeService time;
  const std::string config = (folder.path() / "keyfall.json").string();
  std::ofstream(config) << json{{"timeServiceUrl", time.url()}}.dump();
  // The device clock is hours away from the network's: only the network's counts.
  auto start = [&](const std::string& script) {
    // The device clock is the same at each start, so time passes between starts only through the
    // service.
    return testsupport::runHeadless(
        folder.path(), "--seed 7 --clock 2026-12-23T07:30:00+00:00 --config '" + config + "'", script);
  };
  // wait-net comes before the inspect, so the mark is read after the network exchange, not before.
  // The closing state is the first snapshot of each start, taken with the wheel open.
  const std::string toTheWheel =
      "wait 110\nwait-net\nwait 2\ninspect bottomBar.bonusButton.alert\n"
      "tap-part bottomBar.bonusButton\nwait 30\nstate\n";

  time.setClock(10, 0, 0);
  testsupport::RunResult r = start(toTheWheel +
                                   "tap 384 500\nwait 600\nstate\ntap-part bottomBar.homeButton\n"
                                   "wait 2\ninspect bottomBar.bonusButton.alert\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<json> s = r.states();
  ASSERT_EQ(s.size(), 2u) << r.out;
  std::vector<json> mark = inspected(r);
  ASSERT_EQ(mark.size(), 2u) << r.out;
  EXPECT_TRUE(mark[0]["visible"]) << "the mark shows while a spin is due";
  EXPECT_FALSE(mark[1]["visible"]) << "the mark is hidden while the wheel waits";
  EXPECT_EQ(s[0]["scene"], "bonusScene");
  EXPECT_EQ(s[0]["dateStatus"], "dateRetrieved");
  const json& ready = s[0]["wheel"];
  EXPECT_EQ(ready["state"], "screenStateReadyToSpin");
  EXPECT_EQ(ready["countdown"], nullptr);
  EXPECT_EQ(ready["slots"][1]["amount"], 12);
  EXPECT_EQ(ready["slots"][5]["amount"], 16);
  expectStartReminders(s[0]);

  const json& won = s[1]["wheel"];
  EXPECT_EQ(won["state"], "screenStateGotBonus");
  ASSERT_TRUE(won["prize"].is_object()) << won;
  const int slot = won["prize"]["slot"];
  // The prize counts its slots from 1 and the array from 0, so slot 1 is slots[0].
  EXPECT_EQ(won["prize"]["kind"], won["slots"][slot - 1]["kind"]);
  EXPECT_EQ(won["prize"]["amount"], won["slots"][slot - 1]["amount"]);
  // Stamped with the network date (the service's year is always 2015), not the device's.
  const std::string stamp = s[1]["player"]["lastBonusDate"];
  // The first 18 characters stop before the last digit of the seconds, so any stamp from 10:00:00
  // to 10:00:09 passes.
  EXPECT_EQ(stamp.substr(0, 18), "2015-03-05T10:00:0") << stamp;
  std::map<int, json> reminders = remindersById(s[1]);
  // Asserted first because operator[] on the map would quietly insert a null entry for a missing
  // id.
  ASSERT_EQ(reminders.count(8), 1u);
  EXPECT_EQ(reminders[8]["title"], "Your wheel bonus is ready! Come get it!");
  EXPECT_EQ(reminders[8]["ticker"], "Starlane");
  EXPECT_EQ(reminders[8]["delay"], 3600);

  time.setClock(10, 15, 0);
  r = start(toTheWheel + "wait 60\nstate\n");
  ASSERT_EQ(r.status, 0) << r.err;
  s = r.states();
  ASSERT_EQ(s.size(), 2u) << r.out;
  const json& waiting = s[0]["wheel"];
  EXPECT_EQ(waiting["state"], "screenStateWaiting");
  ASSERT_TRUE(waiting["countdown"].is_object()) << waiting;
  EXPECT_EQ(waiting["countdown"]["hours"], 0);
  const int left =
      waiting["countdown"]["minutes"].get<int>() * 60 + waiting["countdown"]["seconds"].get<int>();
  // A quarter of the hour is gone, which leaves 45 minutes; the five seconds below that allow for
  // the time the start itself takes.
  EXPECT_GE(left, 44 * 60 + 55) << waiting["countdown"];
  EXPECT_LE(left, 45 * 60) << waiting["countdown"];
  const int later = s[1]["wheel"]["countdown"]["minutes"].get<int>() * 60 +
                    s[1]["wheel"]["countdown"]["seconds"].get<int>();
  // The 60 frames between the two states are one second. Both sides are total seconds, so a change
  // of minute does no harm: 45:00 to 44:59 is 2700 - 2699.
  EXPECT_EQ(left - later, 1) << "a second counted down";
  expectStartReminders(s[0]);

  // Five seconds past the hour, because the spin was stamped slightly after 10:00:00.
  time.setClock(11, 0, 5);
  r = start(toTheWheel);
  ASSERT_EQ(r.status, 0) << r.err;
  s = r.states();
  ASSERT_EQ(s.size(), 1u) << r.out;
  EXPECT_EQ(s[0]["wheel"]["state"], "screenStateReadyToSpin");
  // Once the hour is over the stamp is cleared, not kept as an old date.
  EXPECT_EQ(s[0]["player"]["lastBonusDate"], nullptr);
  expectStartReminders(s[0]);
}

}  // namespace
