// The limits that protect the service from its clients, over real connections on loopback: the
// size and time of a request's head, idle connections, the number of connections, the rate of
// creations per client address, and the key check before any routing.
#include <chrono>
#include <thread>

#include "cloud/CloudTestKit.h"
#include "cloud/CreationLimiter.h"

namespace kf::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string statusLine(const std::string& reply) {
  return reply.substr(0, reply.find("\r\n"));
}

// Members are destroyed in reverse order, so the service stops before the folder that holds its
// SQLite file is destroyed.
class Limits : public ::testing::Test {
 protected:
  void serve(const Service::Tune& tune) {
    service = std::make_unique<Service>("sqlite:" + folder.file("cloud.sqlite"), 4, tune);
    ASSERT_TRUE(service->ok());
  }

  TempFolder folder;
  std::unique_ptr<Service> service;
};

TEST_F(Limits, AHeadTooLargeOrOfTooManyLinesIs431AndClosed) {
  serve({});
  const std::string line = "X-Filler: " + std::string(90, 'f') + "\r\n";  // 102 bytes
  struct Case {
    std::string name;
    std::string headers;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"90 lines, 9 KiB",
       [&] {
         std::string h;
         // 88 lines of 102 bytes are 8,976 bytes; the request line and Host, added when sending,
         // make it 90 lines.
         for (int i = 0; i < 88; ++i) h += line;
         return h;
       }(),
       "HTTP/1.1 401"},  // within the limits: on to the key check
      {"one header of 17 KiB", "X-Big: " + std::string(17 * 1024, 'b') + "\r\n", "HTTP/1.1 431"},
      {"150 short lines",
       [] {
         std::string h;
         // At most 10 bytes a line, so no more than 1,500 in all: it is the count of lines that is
         // refused here, not the size.
         for (int i = 0; i < 150; ++i) h += "X-" + std::to_string(i) + ": 1\r\n";
         return h;
       }(),
       "HTTP/1.1 431"},
      // Sent whole while the service refuses it after 16 KiB: nothing of it is kept.
      {"8 MiB of headers",
       [&] {
         std::string h;
         while (h.size() < 8 * 1024 * 1024) h += line;
         return h;
       }(),
       "HTTP/1.1 431"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int s = connectTo(service->port);
    ASSERT_GE(s, 0);
    // The result is ignored because the service may refuse and close while a large head is still
    // being sent; the reply decides the test.
    sendAll(s, "GET /v1/data/GameData HTTP/1.1\r\nHost: x\r\n" + c.headers + "\r\n");
    const std::string reply = readReply(s);
    EXPECT_EQ(statusLine(reply).substr(0, 12), c.status) << statusLine(reply);
    const json body = json::parse(reply.substr(reply.find("\r\n\r\n") + 4), nullptr, false);
    // The first 9 characters are "HTTP/1.1 ", so the rest, such as "431", is the number the JSON
    // body must repeat.
    EXPECT_EQ(body["code"], std::stoi(c.status.substr(9)));
    if (c.status != "HTTP/1.1 401") {
      EXPECT_NE(reply.find("Connection: close"), std::string::npos);
    }
    ::close(s);
  }
}

TEST_F(Limits, AHeadMustArriveInTimeAndIdleConnectionsAreClosed) {
  serve([](cloud::ServerOptions& o) {
    o.headSeconds = 1;
    o.idleSeconds = 2;
  });
  // Stops inside a header line, so the head stays unfinished however it is sent. Its 37 bytes at
  // 200 ms apart would take about 7.4 s, well past the 1 s limit.
  const std::string head = "GET /time HTTP/1.1\r\nHost: x\r\nX-Slow: ";
  struct Case {
    std::string name;
    std::function<void(int)> send;
    std::string reply;  // its status line's start, or empty: closed without one
  };
  const std::vector<Case> cases = {
      // One byte every 200 ms keeps each read busy, but the head as a whole is late.
      {"a head trickled",
       [&](int s) {
         for (char c : head) {
           char reply = 0;
           // MSG_PEEK leaves the byte in place for readReply below, and MSG_DONTWAIT keeps the
           // check from adding to the 200 ms.
           if (::recv(s, &reply, 1, MSG_PEEK | MSG_DONTWAIT) > 0) return;  // answered: stop sending
           if (!sendAll(s, std::string(1, c))) return;
           std::this_thread::sleep_for(200ms);
         }
       },
       "HTTP/1.1 408"},
      {"half a head, then nothing", [&](int s) { sendAll(s, head); }, "HTTP/1.1 408"},
      {"nothing at all", [](int) {}, ""},
      {"a request, then idle",
       [](int s) {
         ASSERT_TRUE(sendAll(s, "GET /time HTTP/1.1\r\nHost: x\r\n\r\n"));
         ASSERT_EQ(statusLine(readReply(s)), "HTTP/1.1 200 OK");
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int s = connectTo(service->port);
    ASSERT_GE(s, 0);
    // Taken before sending, so that the time measured covers the whole idle period.
    const auto began = std::chrono::steady_clock::now();
    c.send(s);
    const std::string reply = readReply(s);
    // An empty expectation matches any reply here, which is why the branch below checks that
    // nothing came.
    EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply) << statusLine(reply);
    if (c.reply.empty()) {
      EXPECT_EQ(reply, "");
      EXPECT_GE(std::chrono::steady_clock::now() - began, 2s);  // not before the idle time
    }
    // readReply also returns when its receive times out; this tells a closed connection from one
    // left open.
    EXPECT_TRUE(closedByService(s));
    ::close(s);
  }
}

TEST_F(Limits, ConnectionsPastTheLimitAre503AndClosedUntilOneCloses) {
  serve([](cloud::ServerOptions& o) { o.maxConnections = 3; });
  std::vector<int> open;
  for (int i = 0; i < 3; ++i) open.push_back(connectTo(service->port));
  // The first three are served (kept alive), so the service counts them.
  for (int s : open) {
    // A connection may succeed in the kernel's queue before the service accepts it; a reply proves
    // that the service has it.
    ASSERT_TRUE(sendAll(s, "GET /time HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(statusLine(readReply(s)), "HTTP/1.1 200 OK");
  }
  // No request is sent on this one: the refusal must come on connecting.
  const int extra = connectTo(service->port);
  const std::string refused = readReply(extra);
  EXPECT_EQ(statusLine(refused), "HTTP/1.1 503 Service Unavailable");
  EXPECT_NE(refused.find("Retry-After: 1"), std::string::npos);
  EXPECT_TRUE(closedByService(extra));
  ::close(extra);

  ::close(open.back());
  open.pop_back();
  std::string served;
  // The service may take a moment to notice the close and answer 503 meanwhile, so up to 200 tries
  // are made, 10 ms apart.
  for (int i = 0; i < 200 && served.rfind("HTTP/1.1 200", 0) != 0; ++i) {
    std::this_thread::sleep_for(10ms);
    const int s = connectTo(service->port);
    sendAll(s, "GET /time HTTP/1.1\r\nHost: x\r\n\r\n");
    served = readReply(s);
    ::close(s);
  }
  EXPECT_EQ(statusLine(served), "HTTP/1.1 200 OK");
  for (int s : open) ::close(s);
}

TEST_F(Limits, CreationsPerClientAddressAreRateLimitedAndOnlyATrustedProxyNamesTheClient) {
  // The burst lets two creations through, and another is earned every 1 / 0.25 = 4 s, the
  // Retry-After expected below.
  serve([](cloud::ServerOptions& o) {
    o.createsPerSecond = 0.25;
    o.createBurst = 2;
  });
  auto http = service->client();
  // Holds http by reference, so after the restart below it uses the new client.
  auto create = [&](const std::string& player, const std::string& forwardedFor) {
    httplib::Headers headers = Service::keys();
    if (!forwardedFor.empty()) headers.emplace("X-Forwarded-For", forwardedFor);
    return http->Post("/v1/data/GameData", headers, json{{"PlayerID", player}}.dump(), "application/json");
  };
  EXPECT_EQ(create("a", "")->status, 200);
  EXPECT_EQ(create("b", "192.0.2.1")->status, 200);
  // The peer is no trusted proxy: its X-Forwarded-For changes nothing.
  const auto refused = create("c", "192.0.2.2");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 429);
  EXPECT_EQ(refused->get_header_value("Retry-After"), "4");
  EXPECT_EQ(json::parse(refused->body)["code"], 429);
  // Reads and updates are not creations.
  const std::string where = "PlayerID = 'a'";
  EXPECT_EQ(get(*http, "GameData", &where).status, 200);
  EXPECT_EQ(put(*http, "GameData", get(*http, "GameData", &where).body["data"][0]["objectId"], "{}").status,
            200);
  // Nothing was created by the refused request.
  const std::string c = "PlayerID = 'c'";
  EXPECT_EQ(get(*http, "GameData", &c).body["totalObjects"], 0);

  // Behind a trusted proxy, each client has a bucket of its own.
  service = nullptr;
  // serve builds the new service before it drops the old one, so the reset above is what keeps two
  // services off the same SQLite file.
  serve([](cloud::ServerOptions& o) {
    o.createsPerSecond = 0.25;
    o.createBurst = 2;
    o.trustedProxies = {"127.0.0.1"};
  });
  http = service->client();
  struct Case {
    std::string forwardedFor;
    int status;
  };
  const std::vector<Case> cases = {
      {"192.0.2.1", 200}, {"198.51.100.7, 192.0.2.1", 200},
      {"192.0.2.1", 429}, {"192.0.2.2", 200},
      {"", 200},          {"", 200},
      {"", 429},  // the proxy's own requests: its own bucket
  };
  int n = 0;
  for (const Case& k : cases) {
    const auto r = create("p" + std::to_string(n++), k.forwardedFor);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status) << k.forwardedFor;
  }
}

TEST(ClientAddress, IsThePeerUnlessATrustedProxyNamesAnother) {
  const std::vector<std::string> proxies = {"10.1.1.1", "10.1.1.2"};
  struct Case {
    std::string peer, forwardedFor, client;
  };
  const std::vector<Case> cases = {
      {"192.0.2.9", "198.51.100.1", "192.0.2.9"},
      {"10.1.1.1", "", "10.1.1.1"},
      {"10.1.1.1", "198.51.100.1", "198.51.100.1"},
      {"10.1.1.1", "203.0.113.5, 198.51.100.1", "198.51.100.1"},
      {"10.1.1.1", "198.51.100.1, 10.1.1.2", "198.51.100.1"},  // through both proxies
      {"10.1.1.1", "198.51.100.1,not-an-address", "10.1.1.1"},
      {"10.1.1.1", "not-an-address, 198.51.100.1", "198.51.100.1"},
      {"10.1.1.1", " ::ffff:198.51.100.1 ", "198.51.100.1"},
      // A subscriber's IPv6 block counts as one client.
      {"2001:db8:1:2::5", "", "2001:db8:1:2::/64"},
      {"10.1.1.1", "2001:db8:1:2:aaaa::1", "2001:db8:1:2::/64"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cloud::clientAddress(c.peer, c.forwardedFor, proxies), c.client)
        << c.peer << " " << c.forwardedFor;
  }
}

TEST_F(Limits, UnderTheDataPathTheKeysAreCheckedBeforeAnyRouting) {
  serve({});
  // Empty headers replace the default keys, so the first send of each path carries none.
  auto http = service->client({});
  struct Case {
    std::string method, path;
  };
  // Unknown tables, wrong depths and methods a path does not take: without keys they must all look
  // alike as 401, and the 404 shows with the keys.
  const std::vector<Case> cases = {
      {"GET", "/v1/data/Nope"},
      {"GET", "/v1/data/GameData/x/y"},
      {"DELETE", "/v1/data/GameData/x"},
      {"PATCH", "/v1/data/GameData"},
      {"GET", "/v1/data/"},
      {"GET", "/v1/data"},
      {"PUT", "/v1/data/GameData"},
      {"POST", "/v1/data/Messages/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    // Built by hand so that one loop can send any method, and send the same request twice with
    // just the headers changed.
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    if (c.method != "GET") request.body = "{}";
    const auto refused = http->send(request);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(json::parse(refused->body)["code"], 401);
    request.headers = Service::keys();
    const auto unknown = http->send(request);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
  }
}

}  // namespace
}  // namespace kf::testing
