#pragma once
// The service's HTTP side: connections served by an event loop (Boost.Beast over Boost.Asio), so an
// open connection costs a few kilobytes and no thread, and requests run on a pool of workers, so a
// database call never holds up the loop. Here are the limits that protect the service from its
// clients, the routes, the key check, JSON errors, and a stop that lets the requests under way finish.
//
//   GET  /v1/data/TABLE[?where=CONDITION]     read
//   POST /v1/data/TABLE                       create
//   PUT  /v1/data/TABLE/OBJECT_ID             update
//   GET  /time, /time/scripts/clock-8/time_request.php   the date, without keys
//   OPTIONS  any of these                  a browser's preflight, from a --cors-origin only
#include <memory>
#include <string>
#include <vector>

#include "cloud/CloudService.h"
#include "platform/ErrorOr.h"

namespace cloud {

// A request (its body) is at most this long; a longer one is refused without being read.
inline constexpr size_t kMaxRequestBytes = 1024 * 1024;

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: a free port the system picks
  int threads = 0;  // the workers that run requests; 0: one per core
  std::string applicationId;
  std::string secretKey;  // never logged

  // The limits, checked before the keys.
  int maxConnections = 10000;       // open at once; one more is answered 503 and closed
  size_t maxHeadBytes = 16 * 1024;  // request line and headers: 431 beyond
  size_t maxHeadLines = 100;
  int headSeconds = 5;          // from a request's first byte to the end of its head: 408 and closed
  int idleSeconds = 30;         // a connection with no request under way is closed after this
  double createsPerSecond = 2;  // POSTs per client address, refilled at this rate …
  double createBurst = 100;     // … into a bucket this deep: 429 with Retry-After when empty
  std::vector<std::string> trustedProxies;  // peers whose X-Forwarded-For names the client
  std::vector<std::string> corsOrigins;     // web pages' origins that get CORS answers; none: no page
};

class CloudServer {
 public:
  CloudServer(CloudService& service, ServerOptions options);
  ~CloudServer();
  CloudServer(const CloudServer&) = delete;
  CloudServer& operator=(const CloudServer&) = delete;

  // Binds the address and starts accepting connections into the queue; gives the port.
  kf::ErrorOr<int> bind();
  // Serves until stop(); returns once the requests under way are answered.
  void run();
  // From any thread, before or while run() serves: no more connections are accepted, connections
  // without a request under way are closed, the others after their reply.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Compares a secret in a time that depends only on the expected text's length.
bool sameSecret(std::string_view given, std::string_view expected);

}  // namespace cloud
