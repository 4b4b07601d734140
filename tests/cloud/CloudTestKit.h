#pragma once
// The service on loopback for the tests: a real store (a SQLite file, or the throwaway PostgreSQL
// cluster), the real HTTP server on a free port, and a client that speaks as the game does.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "cloud/CloudServer.h"
#include "cloud/CloudService.h"
#include "cloud/PostgresCluster.h"
#include "cloud/Store.h"
#include "support/TempFolder.h"

namespace kf::testing {

using testsupport::TempFolder;

inline constexpr const char* kApplicationId = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
inline constexpr const char* kSecretKey = "F9E8D7C6-B5A4-9382-7160-5F4E3D2C1B0A";

enum class Backend { Sqlite, Postgres };

inline void PrintTo(Backend backend, std::ostream* out) {
  *out << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// The database a test of this back end uses: a fresh SQLite file, or the cluster with no tables.
// Left empty, with the test skipped or failed, when there is none.
inline void freshDatabase(Backend backend, const TempFolder& folder, std::string& database) {
  if (backend == Backend::Sqlite) {
    database = "sqlite:" + folder.file("cloud.sqlite");
    return;
  }
  std::string why;
  const PostgresCluster* cluster = PostgresCluster::shared(why);
  if (!cluster && !PostgresCluster::installed()) {
    GTEST_SKIP() << "PostgreSQL is not installed (tools/setup.sh installs it): " << why;
  }
  ASSERT_TRUE(cluster) << "the throwaway PostgreSQL cluster did not start: " << why;
  ASSERT_TRUE(cluster->dropTables(why)) << "cannot empty the PostgreSQL database: " << why;
  database = cluster->uri();
}

// A running service with its own client.
class Service {
 public:
  using Tune = std::function<void(cloud::ServerOptions&)>;

  // `tune` changes the options (the limits) before the server starts.
  explicit Service(const std::string& database, int threads = 48, const Tune& tune = {}) {
    auto address = cloud::parseDatabaseAddress(database);
    EXPECT_TRUE(address.ok());
    auto opened = cloud::openStore(address.value());
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message);
    if (!opened) return;
    store = opened.release_value();
    service = std::make_unique<cloud::CloudService>(*store);
    cloud::ServerOptions options;
    options.port = 0;
    options.threads = threads;
    options.applicationId = kApplicationId;
    options.secretKey = kSecretKey;
    if (tune) tune(options);
    server = std::make_unique<cloud::CloudServer>(*service, options);
    auto bound = server->bind();
    EXPECT_TRUE(bound.ok());
    port = bound.ok() ? bound.value() : 0;
    thread = std::thread([this] { server->run(); });
  }
  ~Service() {
    if (server) server->stop();
    if (thread.joinable()) thread.join();
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  bool ok() const { return port > 0; }

  // A client with the keys, or with the headers given instead.
  std::unique_ptr<httplib::Client> client(httplib::Headers headers = keys()) const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_default_headers(std::move(headers));
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);  // as libcurl, the game's client, does
    return c;
  }
  static httplib::Headers keys() {
    return {{"application-id", kApplicationId}, {"secret-key", kSecretKey}, {"application-type", "REST"}};
  }

  std::unique_ptr<cloud::Store> store;
  std::unique_ptr<cloud::CloudService> service;
  std::unique_ptr<cloud::CloudServer> server;
  std::thread thread;
  int port = 0;
};

struct Answer {
  int status = 0;  // 0: no reply at all
  nlohmann::json body;
};

inline Answer answer(const httplib::Result& r) {
  if (!r) return {};
  return {r->status, nlohmann::json::parse(r->body, nullptr, false)};
}

inline std::string whereQuery(const std::string& table, const std::string& where) {
  return "/v1/data/" + table + "?where=" + httplib::detail::encode_query_param(where);
}

inline Answer get(httplib::Client& c, const std::string& table, const std::string* where = nullptr) {
  return answer(c.Get(where ? whereQuery(table, *where) : "/v1/data/" + table));
}
inline Answer post(httplib::Client& c, const std::string& table, const std::string& body) {
  return answer(c.Post("/v1/data/" + table, body, "application/json"));
}
inline Answer put(httplib::Client& c, const std::string& table, const std::string& id,
                  const std::string& body) {
  return answer(c.Put("/v1/data/" + table + "/" + percentEncoded(id), body, "application/json"));
}

// A plain TCP connection to the service on loopback, for what an HTTP client library would not send;
// -1 when refused. Reads give up after 10 s, so no test waits forever.
inline int connectTo(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval limit{10, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// Sends all of `bytes`; false when the service closed the connection first.
inline bool sendAll(int s, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// One HTTP reply read off a socket: its head and as much body as its Content-Length says; what came
// before the connection closed otherwise.
inline std::string readReply(int s) {
  std::string reply;
  char buffer[4096];
  for (;;) {
    const size_t head = reply.find("\r\n\r\n");
    if (head != std::string::npos) {
      const size_t at = reply.find("Content-Length: ");
      const size_t length = at == std::string::npos ? 0 : std::stoul(reply.substr(at + 16));
      if (reply.size() >= head + 4 + length) return reply;
    }
    const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) return reply;
    reply.append(buffer, static_cast<size_t>(n));
  }
}

// Whether the service has closed the connection: reading gives its end, or a reset (a connection it
// had not yet accepted when it stopped), not data nor a timeout.
inline bool closedByService(int s) {
  char c = 0;
  const ssize_t n = ::recv(s, &c, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// The fixture of the suites that run against both back ends.
class CloudTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    freshDatabase(GetParam(), folder, database);
    if (database.empty()) return;  // skipped or failed
    service = std::make_unique<Service>(database);
    ASSERT_TRUE(service->ok());
    http = service->client();
  }

  // Creates a save for the player and gives its objectId.
  std::string createSave(const std::string& player, const std::string& data) {
    Answer a = post(*http, "GameData", nlohmann::json{{"PlayerID", player}, {"PlayerData", data}}.dump());
    EXPECT_EQ(a.status, 200) << a.body;
    return a.body.value("objectId", "");
  }

  Answer read(const std::string& table, const std::string& where) { return get(*http, table, &where); }

  TempFolder folder;
  std::string database;
  std::unique_ptr<Service> service;
  std::unique_ptr<httplib::Client> http;
};

}  // namespace kf::testing
