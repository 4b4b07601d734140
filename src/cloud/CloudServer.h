#pragma once
// The service's HTTP side (cpp-httplib on a pool of worker threads): the routes, the key check,
// the size limit of a request, JSON errors, and a stop that lets the requests under way finish.
//
//   GET  /v1/data/TABLE[?where=CONDITION]     read
//   POST /v1/data/TABLE                       create
//   PUT  /v1/data/TABLE/OBJECT_ID             update
//   GET  /time, /time/scripts/clock-8/time_request.php   the date, without keys
#include <memory>
#include <string>

#include "cloud/CloudService.h"
#include "platform/ErrorOr.h"

namespace cloud {

// A request (its body) is at most this long; httplib refuses a longer one without reading it.
inline constexpr size_t kMaxRequestBytes = 1024 * 1024;

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: a free port the system picks
  // Each open connection holds a worker while it is kept alive, so this is also how many clients
  // (or load-balancer connections) are served at once.
  int threads = 64;
  std::string applicationId;
  std::string secretKey;  // never logged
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
  // From any thread, before or while run() serves.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Compares a secret in a time that depends only on the expected text's length.
bool sameSecret(std::string_view given, std::string_view expected);

}  // namespace cloud
