#include "cloud/CloudServer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "cloud/CreationLimiter.h"
#include "cloud/CrossOrigin.h"

namespace cloud {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Past every reply's last byte, how long a closing connection is drained of what the client still
// sends, so that the kernel does not answer it with a reset that discards the reply.
constexpr auto kLinger = std::chrono::seconds(1);
// Requests under way when the service stops get this long to finish.
constexpr auto kStopGrace = std::chrono::seconds(10);

struct Answer {
  Reply reply;
  int retryAfter = 0;       // seconds, for 429
  HeaderList headers = {};  // the cross-origin ones, for a listed origin
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX decoded (a malformed escape stays as it is); in a query, '+' is a space.
std::string decoded(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const int high = i + 2 < text.size() && text[i] == '%' ? hexDigit(text[i + 1]) : -1;
    const int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += plusIsSpace && text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

std::optional<std::string> queryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t eq = pair.find('=');
    if (decoded(pair.substr(0, eq), true) == name) {
      return decoded(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    }
  }
  return std::nullopt;
}

std::string_view view(beast::string_view s) {
  return {s.data(), s.size()};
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
  struct Connection;

  CloudService& service;
  ServerOptions options;
  CreationLimiter limiter;
  CrossOrigin crossOrigin;

  std::mutex mutex;  // guards the four below
  std::unordered_map<Connection*, std::weak_ptr<Connection>> open;
  bool stopping = false;
  bool ran = false;

  // After the registry: a handler destroyed with the loop still unregisters its connection.
  // One event loop per thread, each with its own epoll: connections are dealt out among them, so no
  // loop's thread becomes the one every connection waits for. The first also accepts.
  std::vector<std::unique_ptr<asio::io_context>> loops;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
  size_t nextLoop = 0;
  tcp::acceptor acceptor;
  asio::steady_timer acceptRetry;
  asio::steady_timer stopDeadline;
  asio::thread_pool workers;

  Impl(CloudService& s, ServerOptions o)
      : service(s),
        options(std::move(o)),
        limiter(options.createsPerSecond, options.createBurst),
        crossOrigin(options.corsOrigins),
        loops(makeLoops()),
        keepRunning(guards(loops)),
        acceptor(*loops.front()),
        acceptRetry(*loops.front()),
        stopDeadline(*loops.front()),
        workers(static_cast<size_t>(
            options.threads > 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency()))) {}

  // A quarter of the cores (1 to 8): parsing and writing is quick work; the requests themselves run
  // on the workers.
  static std::vector<std::unique_ptr<asio::io_context>> makeLoops() {
    std::vector<std::unique_ptr<asio::io_context>> made;
    const unsigned count = std::clamp(std::thread::hardware_concurrency() / 4, 1u, 8u);
    made.reserve(count);
    for (unsigned i = 0; i < count; ++i) made.push_back(std::make_unique<asio::io_context>(1));
    return made;
  }
  static std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards(
      const std::vector<std::unique_ptr<asio::io_context>>& of) {
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> made;
    made.reserve(of.size());
    for (const auto& loop : of) made.push_back(asio::make_work_guard(*loop));
    return made;
  }

  void accept();
  void forget(Connection* c);
  void stop();
  void closeAll();
  // Answers through `answer`, at once or (a write) once it is durable.
  void handle(const Request& request, const std::string& peer, const std::function<void(Answer)>& answer);

  bool authorized(const Request& request) const {
    // Both compared every time, so the time tells nothing of which one was wrong.
    const bool id = sameSecret(view(request["application-id"]), options.applicationId);
    const bool key = sameSecret(view(request["secret-key"]), options.secretKey);
    return id && key;
  }
};

// One client connection, on a strand of its own. Its phases: waiting for a request's first byte
// (nothing allocated but the socket), reading the head (against the clock), reading the body, the
// request on a worker, writing the reply; then waiting again, or closing.
struct CloudServer::Impl::Connection : std::enable_shared_from_this<Connection> {
  enum class Phase { Waiting, Head, Body, Working, Writing, Closing, Closed };

  Impl& server;
  asio::io_context& loop;
  tcp::socket socket;
  asio::steady_timer timer;
  unsigned timerGeneration = 0;  // a timer that fired just as it was set again is ignored
  std::string peer;
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
  http::response<http::empty_body> interim{http::status::continue_, 11};
  Response response;
  Phase phase = Phase::Waiting;
  bool late = false;      // the head's time ran out
  bool stopping = false;  // the service is stopping: no further request on this connection

  Connection(Impl& s, asio::io_context& on, tcp::socket connected)
      : server(s),
        loop(on),
        socket(std::move(connected)),
        timer(socket.get_executor()),
        buffer(s.options.maxHeadBytes + 4096) {
    error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    peer = ec ? std::string() : canonicalAddress(remote.address().to_string());
  }
  ~Connection() { server.forget(this); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  enum class OnTimeout { Close, HeadLate };
  void arm(std::chrono::seconds after, OnTimeout what) {
    const unsigned generation = ++timerGeneration;
    timer.expires_after(after);
    timer.async_wait([self = shared_from_this(), generation, what](error_code ec) {
      if (ec || generation != self->timerGeneration) return;
      if (what == OnTimeout::HeadLate) {
        self->late = true;
        error_code ignored;
        self->socket.cancel(ignored);  // the head's read ends, and onHead answers 408
      } else {
        self->close();
      }
    });
  }
  void disarm() {
    ++timerGeneration;
    timer.cancel();
  }

  void waitForRequest() {
    phase = Phase::Waiting;
    if (stopping) return close();
    if (buffer.size() > 0) return readHead();  // the next request has already arrived
    buffer.shrink_to_fit();                    // an idle connection keeps no buffer
    arm(std::chrono::seconds(server.options.idleSeconds), OnTimeout::Close);
    socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
      if (self->phase != Phase::Waiting) return;
      if (ec) return self->close();
      self->readHead();
    });
  }

  void readHead() {
    phase = Phase::Head;
    late = false;
    parser.emplace();
    parser->header_limit(static_cast<std::uint32_t>(server.options.maxHeadBytes));
    parser->body_limit(kMaxRequestBytes);
    arm(std::chrono::seconds(server.options.headSeconds), OnTimeout::HeadLate);
    http::async_read_header(socket, buffer, *parser,
                            [self = shared_from_this()](error_code ec, size_t) { self->onHead(ec); });
  }

  void onHead(error_code ec) {
    if (phase != Phase::Head) return;
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      return refuse(431, "the request head is larger than the service takes");
    }
    if (late) return refuse(408, "the request head did not arrive in time");
    // A Content-Length over the limit fails the head: the body is never read.
    if (ec == http::error::body_limit) return refuse(413, "a request is at most 1 MiB");
    if (ec) {
      const bool malformed = ec.category() == http::make_error_code(http::error::bad_target).category() &&
                             ec != http::error::end_of_stream && ec != http::error::partial_message;
      return malformed ? refuse(400, "the request is malformed") : close();
    }
    const Request& request = parser->get();
    const size_t lines = 1 + static_cast<size_t>(std::distance(request.begin(), request.end()));
    if (lines > server.options.maxHeadLines) {
      return refuse(431, "the request head is larger than the service takes");
    }
    disarm();
    if (beast::iequals(request[http::field::expect], "100-continue") && !parser->is_done()) {
      phase = Phase::Body;
      arm(std::chrono::seconds(server.options.idleSeconds), OnTimeout::Close);
      return http::async_write(socket, interim, [self = shared_from_this()](error_code e, size_t) {
        if (self->phase != Phase::Body) return;
        if (e) return self->close();
        self->readBody();
      });
    }
    readBody();
  }

  void readBody() {
    phase = Phase::Body;
    if (parser->is_done()) return dispatch();
    arm(std::chrono::seconds(server.options.idleSeconds), OnTimeout::Close);
    http::async_read(socket, buffer, *parser, [self = shared_from_this()](error_code ec, size_t) {
      if (self->phase != Phase::Body) return;
      if (ec == http::error::body_limit) return self->refuse(413, "a request is at most 1 MiB");
      if (ec) return self->close();
      self->dispatch();
    });
  }

  // The request goes to a worker; its reply comes back to this connection's strand (for a write,
  // from the database's thread once the write is durable). The work guard keeps the event loop
  // running while the request is away.
  void dispatch() {
    phase = Phase::Working;
    disarm();
    auto guard = std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(
        asio::make_work_guard(loop));
    asio::post(server.workers, [self = shared_from_this(), request = parser->release(), guard]() {
      const bool keepAlive = request.keep_alive();
      const unsigned version = request.version();
      self->server.handle(request, self->peer, [self, keepAlive, version, guard](Answer answer) {
        asio::post(self->socket.get_executor(),
                   [self, answer = std::move(answer), keepAlive, version]() mutable {
                     self->write(std::move(answer), keepAlive, version);
                   });
      });
    });
  }

  void refuse(int status, std::string_view message) {
    disarm();
    write({errorReply(status, message)}, false, 11);
  }

  void write(Answer answer, bool keepAlive, unsigned version) {
    if (phase == Phase::Closed || phase == Phase::Closing) return;
    phase = Phase::Writing;
    response = Response(static_cast<http::status>(answer.reply.status), version);
    if (!answer.reply.body.empty()) response.set(http::field::content_type, "application/json");
    for (auto& [name, value] : answer.headers) response.set(name, value);
    if (answer.retryAfter > 0) response.set(http::field::retry_after, std::to_string(answer.retryAfter));
    response.body() = std::move(answer.reply.body);
    response.keep_alive(keepAlive && !stopping);
    response.prepare_payload();
    // A client that does not read its reply is not waited for longer than an idle one.
    arm(std::chrono::seconds(server.options.idleSeconds), OnTimeout::Close);
    http::async_write(socket, response, [self = shared_from_this()](error_code ec, size_t) {
      if (self->phase != Phase::Writing) return;
      if (ec) return self->close();
      if (!self->response.keep_alive()) return self->linger();
      self->response = {};
      self->parser.reset();
      self->waitForRequest();
    });
  }

  // Ends our side, then reads and drops what the client still sends until it closes too (or a
  // moment passes), so the reply is not lost to a reset.
  void linger() {
    phase = Phase::Closing;
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    arm(std::chrono::duration_cast<std::chrono::seconds>(kLinger), OnTimeout::Close);
    drain();
  }
  void drain() {
    buffer.clear();
    socket.async_read_some(buffer.prepare(4096), [self = shared_from_this()](error_code ec, size_t) {
      if (self->phase != Phase::Closing) return;
      if (ec) return self->close();
      self->drain();
    });
  }

  void close() {
    if (phase == Phase::Closed) return;
    phase = Phase::Closed;
    disarm();
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  // On this connection's strand, when the service stops: a connection without a request under way
  // closes now, one with a request closes after its reply.
  void stop() {
    stopping = true;
    if (phase == Phase::Waiting || phase == Phase::Head) close();
  }
};

void CloudServer::Impl::accept() {
  asio::io_context& loop = *loops[nextLoop++ % loops.size()];
  acceptor.async_accept(loop, [this, &loop](error_code ec, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors, or the like: wait a moment rather than spin on the error.
      acceptRetry.expires_after(std::chrono::milliseconds(50));
      acceptRetry.async_wait([this](error_code e) {
        if (!e) accept();
      });
      return;
    }
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto connection = std::make_shared<Connection>(*this, loop, std::move(socket));
    bool admitted = false, stopped = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopped = stopping;  // accepted just as the service stops: never served, closed at once
      admitted = !stopping && open.size() < static_cast<size_t>(std::max(0, options.maxConnections));
      if (admitted) open.emplace(connection.get(), connection);
    }
    asio::dispatch(connection->socket.get_executor(), [connection, admitted, stopped] {
      if (stopped) return connection->close();
      if (admitted) return connection->waitForRequest();
      connection->write({errorReply(503, "the service has as many connections as it takes; try again"), 1},
                        false, 11);
    });
    accept();
  });
}

void CloudServer::Impl::forget(Connection* c) {
  std::lock_guard<std::mutex> lock(mutex);
  if (open.erase(c) == 1 && stopping && open.empty()) {
    asio::post(acceptor.get_executor(), [this] { stopDeadline.cancel(); });
  }
}

void CloudServer::Impl::stop() {
  std::vector<std::shared_ptr<Connection>> connections;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) return;
    stopping = true;
    if (!ran) return;  // run() will see it and not start
    asio::post(acceptor.get_executor(), [this, idle = open.empty()] {
      error_code ignored;
      acceptor.close(ignored);
      acceptRetry.cancel();
      if (idle) return;
      stopDeadline.expires_after(kStopGrace);
      stopDeadline.async_wait([this](error_code ec) {
        if (!ec) closeAll();
      });
    });
    for (auto& [raw, weak] : open) {
      if (auto c = weak.lock()) connections.push_back(std::move(c));
    }
  }
  for (auto& c : connections) asio::post(c->socket.get_executor(), [c] { c->stop(); });
  // The loops end once their connections have.
  asio::post(acceptor.get_executor(), [this] { keepRunning.clear(); });
}

// The grace is over: whatever is still open is closed.
void CloudServer::Impl::closeAll() {
  std::vector<std::shared_ptr<Connection>> connections;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [raw, weak] : open) {
      if (auto c = weak.lock()) connections.push_back(std::move(c));
    }
  }
  for (auto& c : connections) asio::post(c->socket.get_executor(), [c] { c->close(); });
}

void CloudServer::Impl::handle(const Request& request, const std::string& peer,
                               const std::function<void(Answer)>& answer) {
  // A listed origin's every reply, errors included, carries it back, so its page can read them.
  const std::string_view origin = view(request[http::field::origin]);
  const bool listedOrigin = crossOrigin.allows(origin);
  auto reply = [answer, listedOrigin, origin = std::string(origin)](Answer a) {
    if (listedOrigin) a.headers = CrossOrigin::replyHeaders(origin);
    answer(std::move(a));
  };
  auto respond = [&reply](Reply r) { reply({std::move(r)}); };
  try {
    const std::string_view target = view(request.target());
    const size_t question = target.find('?');
    const std::string path = decoded(target.substr(0, question), false);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    const http::verb method = request.method();

    // A preflight carries no keys, so it is answered before their check, and only for a listed
    // origin: it says which methods and headers the path takes, and nothing of the data. Any other
    // OPTIONS goes on as an unknown method does (401 under the data path, 404 elsewhere).
    const std::string_view asked = view(request[http::field::access_control_request_method]);
    if (method == http::verb::options && listedOrigin && !asked.empty()) {
      auto allowed = CrossOrigin::preflight(origin, path, asked,
                                            view(request[http::field::access_control_request_headers]));
      if (!allowed) return answer({errorReply(403, "the service does not take this request from a page")});
      return answer({{204, ""}, 0, std::move(*allowed)});
    }

    constexpr std::string_view kData = "/v1/data/";
    if (path.rfind(kData, 0) == 0 || path == "/v1/data") {
      if (method == http::verb::post) {
        std::string forwarded;
        for (auto [it, end] = request.equal_range("X-Forwarded-For"); it != end; ++it) {
          forwarded += (forwarded.empty() ? "" : ",") + std::string(view(it->value()));
        }
        const int wait = limiter.take(clientAddress(peer, forwarded, options.trustedProxies));
        if (wait > 0) return reply({errorReply(429, "too many records created from this address"), wait});
      }
      // Before routing: a client without the keys learns nothing, not even which tables exist.
      if (!authorized(request))
        return respond(errorReply(401, "wrong or missing application-id or secret-key"));
      const std::string_view rest = std::string_view(path).substr(std::min(path.size(), kData.size()));
      const size_t slash = rest.find('/');
      const std::string_view table = rest.substr(0, slash);
      const std::string_view id =
          slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      if (!table.empty() && slash == std::string_view::npos) {
        if (method == http::verb::get) return respond(service.read(table, queryValue(query, "where")));
        if (method == http::verb::post) {
          return service.create(table, view(request.body()), [reply](Reply r) { reply({std::move(r)}); });
        }
      } else if (!table.empty() && !id.empty() && id.find('/') == std::string_view::npos &&
                 method == http::verb::put) {
        return service.update(table, std::string(id), view(request.body()),
                              [reply](Reply r) { reply({std::move(r)}); });
      }
      return respond(errorReply(404, "no such path"));
    }
    if (method == http::verb::get && (path == "/time" || path == "/time/scripts/clock-8/time_request.php")) {
      return respond(dateReply(std::chrono::system_clock::now()));
    }
    respond(errorReply(404, "no such path"));
  } catch (const std::exception&) {
    respond(errorReply(500, "the request failed"));
  }
}

CloudServer::CloudServer(CloudService& service, ServerOptions options)
    : impl_(std::make_unique<Impl>(service, std::move(options))) {}

CloudServer::~CloudServer() {
  stop();
}

kf::ErrorOr<int> CloudServer::bind() {
  const ServerOptions& o = impl_->options;
  error_code ec;
  const asio::ip::address address = asio::ip::make_address(o.host, ec);
  tcp::acceptor& acceptor = impl_->acceptor;
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(o.port));
  if (!ec) acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
    return kf::Error{"cannot listen on " + o.host + ":" + std::to_string(o.port) +
                     " (the address is in use or not this host's)"};
  }
  return static_cast<int>(acceptor.local_endpoint().port());
}

void CloudServer::run() {
  Impl& s = *impl_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.stopping || s.ran || !s.acceptor.is_open()) return;
    s.ran = true;
  }
  asio::post(s.acceptor.get_executor(), [&s] { s.accept(); });
  std::vector<std::thread> threads;
  for (size_t i = 1; i < s.loops.size(); ++i) threads.emplace_back([&s, i] { s.loops[i]->run(); });
  s.loops.front()->run();
  for (auto& t : threads) t.join();
  s.workers.join();
}

void CloudServer::stop() {
  impl_->stop();
}

}  // namespace cloud
