#include "platform/net/HttpClient.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

namespace {

// A real server on loopback, on a port the system picks.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Get("/time", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"date":"Thursday, 05 March 2015"})", "application/json");
    });
    server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_param_value("q") + "|" + req.get_header_value("X-Key"), "text/plain");
    });
    server.Put("/save", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_content("got " + req.body, "text/plain");
    });
    server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      res.set_content("late", "text/plain");
    });
    server.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(300000, 'x'), "text/plain");
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.set_keep_alive_max_count(1);  // close after each reply, so stopping never waits
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    server.stop();
    thread.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  // Polls as the frame loop would until the reply is handed over.
  kf::HttpResponse fetch(kf::HttpRequest request) {
    kf::HttpResponse got;
    bool done = false;
    client.send(std::move(request), [&](const kf::HttpResponse& r) {
      got = r;
      done = true;
    });
    for (int i = 0; i < 500 && !done; ++i) {
      client.waitForActivity(10);
      client.poll();
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(client.inFlight(), 0);
    return got;
  }

  httplib::Server server;
  std::thread thread;
  int port = 0;
  kf::HttpClient client;
};

TEST_F(HttpClientTest, GetDeliversTheBodyBetweenPolls) {
  kf::HttpRequest r;
  r.url = url("/time");
  auto res = fetch(r);
  EXPECT_TRUE(res.delivered);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, R"({"date":"Thursday, 05 March 2015"})");
}

TEST_F(HttpClientTest, QueryVariablesAreEscapedAndHeadersSent) {
  kf::HttpRequest r;
  r.url = url("/echo");
  r.query = {{"q", "a b&c=d"}};
  r.headers = {{"X-Key", "secret"}};
  auto res = fetch(r);
  EXPECT_EQ(res.body, "a b&c=d|secret");
}

TEST_F(HttpClientTest, PutSendsItsBodyAndReportsTheStatus) {
  kf::HttpRequest r;
  r.method = "PUT";
  r.url = url("/save");
  r.body = "{\"hearts\":3}";
  auto res = fetch(r);
  EXPECT_EQ(res.status, 201);
  EXPECT_EQ(res.body, "got {\"hearts\":3}");
  kf::HttpRequest missing;
  missing.url = url("/missing");
  EXPECT_EQ(fetch(missing).status, 404);
}

TEST_F(HttpClientTest, FailuresAreReportedNotThrown) {
  kf::HttpRequest refused;
  refused.url = "http://127.0.0.1:1/";
  EXPECT_FALSE(fetch(refused).delivered);

  kf::HttpRequest slow;
  slow.url = url("/slow");
  slow.timeoutMillis = 100;
  EXPECT_FALSE(fetch(slow).delivered);

  kf::HttpRequest huge;
  huge.url = url("/huge");
  huge.maxBodyBytes = 100000;
  auto res = fetch(huge);
  EXPECT_FALSE(res.delivered);
  EXPECT_TRUE(res.body.empty());

  for (const char* bad : {"file:///etc/passwd", "ftp://127.0.0.1/", "not a url"}) {
    kf::HttpRequest r;
    r.url = bad;
    EXPECT_FALSE(fetch(r).delivered) << bad;
  }
  kf::HttpRequest injected;
  injected.url = url("/time");
  injected.headers = {{"X-Key", "a\r\nX-Evil: 1"}};
  EXPECT_FALSE(fetch(injected).delivered);
}

TEST_F(HttpClientTest, CancelledRequestsNeverCallBack) {
  kf::HttpRequest r;
  r.url = url("/slow");
  bool called = false;
  const int id = client.send(r, [&](const kf::HttpResponse&) { called = true; });
  client.cancel(id);
  for (int i = 0; i < 20; ++i) client.poll();
  EXPECT_FALSE(called);
  EXPECT_EQ(client.inFlight(), 0);
}

}  // namespace
