#include "cloud/CloudServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

namespace cloud {
namespace {

// httplib listens with a backlog of 5; a crowd of clients connecting at once would wait for SYN
// retries. The socket is ours to deepen once bound.
class Listener : public httplib::Server {
 public:
  void deepenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

void send(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  res.set_content(reply.body, "application/json");
}

const char* reason(int status) {
  switch (status) {
    case 400:
      return "the request is malformed";
    case 404:
      return "no such path";
    case 413:
      return "a request is at most 1 MiB";
    case 414:
      return "the address is too long";
    default:
      return "the request failed";
  }
}

}  // namespace

bool sameSecret(std::string_view given, std::string_view expected) {
  volatile unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference = difference | (g ^ static_cast<unsigned char>(expected[i]));
  }
  return difference == 0;
}

struct CloudServer::Impl {
  CloudService& service;
  ServerOptions options;
  Listener http;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> entered{false};  // run() has begun
  std::atomic<bool> finished{false};

  Impl(CloudService& s, ServerOptions o) : service(s), options(std::move(o)) {}

  bool authorized(const httplib::Request& req) const {
    // Both compared every time, so the time tells nothing of which one was wrong.
    const bool id = sameSecret(req.get_header_value("application-id"), options.applicationId);
    const bool key = sameSecret(req.get_header_value("secret-key"), options.secretKey);
    return id && key;
  }

  // The key check comes first: a wrong key learns nothing, not even which tables exist.
  template <class Serve>
  httplib::Server::Handler data(Serve serve) {
    return [this, serve](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req))
        return send(res, errorReply(401, "wrong or missing application-id or secret-key"));
      send(res, serve(req));
    };
  }

  void routes() {
    http.Get(R"(/v1/data/([^/]+))", data([this](const httplib::Request& req) {
               std::optional<std::string> where;
               if (req.has_param("where")) where = req.get_param_value("where");
               return service.read(req.matches[1].str(), where);
             }));
    http.Post(R"(/v1/data/([^/]+))", data([this](const httplib::Request& req) {
                return service.create(req.matches[1].str(), req.body);
              }));
    http.Put(R"(/v1/data/([^/]+)/([^/]+))", data([this](const httplib::Request& req) {
               return service.update(req.matches[1].str(), req.matches[2].str(), req.body);
             }));
    auto date = [](const httplib::Request&, httplib::Response& res) {
      send(res, dateReply(std::chrono::system_clock::now()));
    };
    http.Get("/time", date);
    http.Get("/time/scripts/clock-8/time_request.php", date);

    // httplib's own refusals (no route, a body over the limit) get the same JSON form as ours.
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (res.body.empty()) send(res, errorReply(res.status, reason(res.status)));
    });
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
          send(res, errorReply(500, "the request failed"));
        });
  }
};

CloudServer::CloudServer(CloudService& service, ServerOptions options)
    : impl_(std::make_unique<Impl>(service, std::move(options))) {
  const size_t threads = static_cast<size_t>(std::max(1, impl_->options.threads));
  impl_->http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  impl_->http.set_payload_max_length(kMaxRequestBytes);
  impl_->http.set_keep_alive_max_count(1000);
  impl_->http.set_tcp_nodelay(true);
  impl_->routes();
}

CloudServer::~CloudServer() {
  stop();
}

kf::ErrorOr<int> CloudServer::bind() {
  const ServerOptions& o = impl_->options;
  int port = o.port;
  if (port == 0) {
    port = impl_->http.bind_to_any_port(o.host);
  } else if (!impl_->http.bind_to_port(o.host, port)) {
    port = -1;
  }
  if (port < 0) {
    return kf::Error{"cannot listen on " + o.host + ":" + std::to_string(o.port) +
                     " (the address is in use or not this host's)"};
  }
  impl_->http.deepenBacklog();
  return port;
}

void CloudServer::run() {
  impl_->entered = true;
  if (!impl_->stopRequested) impl_->http.listen_after_bind();
  impl_->finished = true;
}

void CloudServer::stop() {
  impl_->stopRequested = true;
  if (!impl_->entered) return;  // run() will see the request and not start
  // httplib only stops a server that is running: wait out the moment between run() and serving.
  while (!impl_->finished && !impl_->http.is_running()) std::this_thread::yield();
  impl_->http.stop();
}

}  // namespace cloud
