/*
 * Checks how a date reply is parsed, how a countdown is worked out from the fetched date, and how
 * a whole request ends. The parsing and countdown tests call static functions directly, while the
 * fixture serves canned replies from a server on its own thread and steps a runtime until a
 * callback arrives. DateGetter::state outlives each test, so a test sets or resets the date before
 * relying on it. Parsed replies land in 2015 and the fixture's clock stands in 2026, so the year
 * shows which source a date came from.
 */
#include "lumen/DateGetter.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "lumen/TimeManager.h"
#include "platform/Runtime.h"
#include "platform/net/HttpClient.h"

namespace {

// The offset of 60 must match the one given to parseReply below, or the expected instants would be
// shifted against the parsed ones.
kf::DateTime at(int month, int day, int h, int m, int s) {
  return kf::DateTime::fromLocal({2015, month, day, h, m, s, 0}, 60);
}

TEST(DateReply, ReadsDayMonthAndTimeAlwaysInTheYear2015) {
  struct Case {
    const char* body;
    std::optional<kf::DateTime> expected;
  };
  // The oversized numbers are picked to look valid if cut to 32 bits: 4294967306 is 2^32 + 10 and
  // would pass as hour 10, and -4294967276 is 20 - 2^32 and would pass as minute 20.
  const Case cases[] = {
      {R"({"date":"Thursday, 05 March 2015","hours":10,"minutes":20,"seconds":30})", at(3, 5, 10, 20, 30)},
      {R"({"date":"Thursday, 05 March 2016","hours":10,"minutes":20,"seconds":30})", at(3, 5, 10, 20, 30)},
      {R"({"date":"Thursday, 5 March 2015","hours":0,"minutes":0,"seconds":0})", at(3, 5, 0, 0, 0)},
      // Several month names: the latest in the calendar wins; none gives January.
      {R"({"date":"March, May, 07 of June","hours":1,"minutes":2,"seconds":3})", at(6, 7, 1, 2, 3)},
      {R"({"date":"Someday, 09","hours":1,"minutes":2,"seconds":3})", at(1, 9, 1, 2, 3)},
      {"not json at all", std::nullopt},
      {R"({"hours":1,"minutes":2,"seconds":3})", std::nullopt},
      {R"({"date":"no comma here","hours":1,"minutes":2,"seconds":3})", std::nullopt},
      {R"({"date":"Thursday, 05 March 2015"})", std::nullopt},
      {R"(["date"])", std::nullopt},
      // Numbers out of range are unreadable, however large: nothing wraps into a valid time.
      {R"({"date":"Thursday, 05 March 2015","hours":4294967306,"minutes":20,"seconds":30})", std::nullopt},
      {R"({"date":"Thursday, 05 March 2015","hours":10,"minutes":-4294967276,"seconds":30})", std::nullopt},
      {R"({"date":"Thursday, 05 March 2015","hours":10,"minutes":20,"seconds":18446744073709551615})",
       std::nullopt},
      {R"({"date":"Thursday, 05 March 2015","hours":24,"minutes":20,"seconds":30})", std::nullopt},
      {R"({"date":"Thursday, 05 March 2015","hours":10.5,"minutes":20,"seconds":30})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DateGetter::parseReply(c.body, 60), c.expected) << c.body;
}

TEST(TimeRemaining, CountsDownAgainstTheFetchedDate) {
  const kf::DateTime now = at(3, 5, 10, 20, 30);
  // getTimeRemaining takes its present moment from this field, not from an argument, so it has to
  // be set before the first call.
  DateGetter::state.lastFetchedDate = now;
  auto before = [&](int64_t ms) { return now.plusMillis(-ms); };
  // 270000 ms is 4 min 30 s, which leaves 30 s of a five-minute wait.
  EXPECT_EQ(TimeManager::getTimeRemaining(before(270000), 0, 5), (Countdown{0, 0, 30}));
  // Exactly at the end the result is still a countdown, of zero; a minute later, at 360000 ms,
  // there is none.
  EXPECT_EQ(TimeManager::getTimeRemaining(before(300000), 0, 5), (Countdown{0, 0, 0}));
  EXPECT_EQ(TimeManager::getTimeRemaining(before(1000), 1, 0), (Countdown{0, 59, 59}));
  EXPECT_EQ(TimeManager::getTimeRemaining(before(360000), 0, 5), std::nullopt);
  // 50 days are 4320000000 ms, more than 32 bits hold, so the product has to be computed as
  // int64_t.
  EXPECT_EQ(TimeManager::getTimeRemaining(before(int64_t{50} * 86400000), 1, 0), std::nullopt);
  // A stamp one second ahead of the fetched date gives no countdown, rather than one longer than
  // the full hour.
  EXPECT_EQ(TimeManager::getTimeRemaining(now.plusMillis(1000), 1, 0), std::nullopt);
  // A December stamp against a January date of the same service year: over.
  DateGetter::state.lastFetchedDate = at(1, 5, 12, 0, 0);
  EXPECT_EQ(TimeManager::getTimeRemaining(at(12, 20, 12, 0, 0), 1, 0), std::nullopt);
  DateGetter::state.lastFetchedDate.reset();
  EXPECT_EQ(TimeManager::getTimeRemaining(now, 1, 0), std::nullopt);
}

// Against a local time service on loopback.
class DateService : public ::testing::Test {
 protected:
  void SetUp() override {
    server.set_keep_alive_max_count(1);
    server.Get("/good", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"date":"Friday, 11 December 2015","hours":8,"minutes":9,"seconds":10})",
                      "application/json");
    });
    server.Get("/garbage", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html>", "text/html");
    });
    server.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(2 * 1024 * 1024, ' '), "application/json");
    });
    port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop, hence the thread. The port is bound before it starts,
    // so url() has a real port, and the wait below keeps a test from finishing before the server
    // runs.
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kf::Runtime::Options o;
    o.clockAtStart = kf::DateTime::fromLocal({2026, 12, 23, 17, 0, 0, 0}, 60);
    runtime = std::make_unique<kf::Runtime>(o);
    DateGetter::state.lastFetchedDate.reset();
  }
  void TearDown() override {
    DateGetter::state.serviceUrl.clear();
    // Stopping comes first because join returns only once the listening call has ended; a thread
    // still joinable when the fixture is destroyed would terminate the program.
    server.stop();
    thread.join();
  }
  // Runs frames, as the game does, until one callback has been called.
  std::string ask(const std::string& url) {
    DateGetter::state.serviceUrl = url;
    std::string outcome;
    DateGetter::request([&] { outcome = "success"; }, [&] { outcome = "error"; });
    // The loop is bounded, so a request that never calls back yields an empty outcome and fails
    // the comparison instead of hanging the test.
    for (int i = 0; i < 400 && outcome.empty(); ++i) {
      kf::HttpClient::get().waitForActivity(5);
      kf::HttpClient::get().poll();
      runtime->step();
    }
    return outcome;
  }
  std::string url(const char* path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::unique_ptr<kf::Runtime> runtime;
};

TEST_F(DateService, AGoodReplyBecomesTheFetchedDate) {
  EXPECT_EQ(ask(url("/good")), "success");
  EXPECT_EQ(DateGetter::state.lastFetchedDate, kf::DateTime::fromLocal({2015, 12, 11, 8, 9, 10, 0}, 60));
}

TEST_F(DateService, AnUnreadableReplyOrNoServiceGivesTheDeviceClock) {
  EXPECT_EQ(ask(url("/garbage")), "success");
  ASSERT_TRUE(DateGetter::state.lastFetchedDate);
  EXPECT_EQ(DateGetter::state.lastFetchedDate->local().year, 2026);
  // Without this reset the second half could pass on the date left by the first.
  DateGetter::state.lastFetchedDate.reset();
  EXPECT_EQ(ask(""), "success");
  ASSERT_TRUE(DateGetter::state.lastFetchedDate);
  EXPECT_EQ(DateGetter::state.lastFetchedDate->local().year, 2026);
}

TEST_F(DateService, AnOversizedReplyIsUnreadableAndGivesTheDeviceClock) {
  EXPECT_EQ(ask(url("/huge")), "success");
  ASSERT_TRUE(DateGetter::state.lastFetchedDate);
  EXPECT_EQ(DateGetter::state.lastFetchedDate->local().year, 2026);
}

TEST_F(DateService, ARefusalIsAnErrorAndKeepsTheOldDate) {
  const kf::DateTime before = kf::DateTime::fromLocal({2015, 1, 2, 3, 4, 5, 0}, 60);
  // A 2015 date differs from the 2026 clock, so a fallback to the clock on error would show up in
  // the last comparison.
  DateGetter::state.lastFetchedDate = before;
  EXPECT_EQ(ask("http://127.0.0.1:1/time"), "error");
  EXPECT_EQ(DateGetter::state.lastFetchedDate, before);
}

}  // namespace
