// The web build's HTTP client (platform/net/HttpClient.h): the page's fetch() does the transfer on the
// page's thread (web/keyfall-net.js), with the desktop's limits: the whole exchange within the request's
// time (an AbortController), the reply's body within its size cap (read as a stream, so a long reply is
// cut off rather than taken whole), a redirect refused outright (redirect: "error") where the request
// follows none, and followed only to secure addresses from a secure one. The replies come back through
// keyfall_http_done, called on the page's thread, and their callbacks run from poll() between frames on
// the game's thread, as the desktop's do.
#include <emscripten/em_asm.h>
#include <emscripten/emscripten.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "platform/net/HttpClient.h"
#include "platform/net/RequestRules.h"

namespace kf {

namespace {

// The finished transfers, filled by the page's thread (and by send() for a request refused at once),
// taken by poll(). One per program, as the client is.
struct Arrivals {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<int, HttpResponse>> finished;

  void add(int id, HttpResponse response) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      finished.emplace_back(id, std::move(response));
    }
    arrived.notify_all();
  }
};

Arrivals& arrivals() {
  static Arrivals queue;
  return queue;
}

// Handed to the page's thread, which frees it: the page reads it after send() has returned.
char* copyOf(const std::string& text) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

struct HttpClient::Impl {
  struct Pending {
    int id;
    Callback callback;
  };
  std::vector<Pending> pending;  // the game's thread only
  int nextId = 1;
};

HttpClient& HttpClient::get() {
  static HttpClient client;
  return client;
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;

int HttpClient::send(HttpRequest request, Callback callback) {
  const int id = impl_->nextId++;
  impl_->pending.push_back({id, std::move(callback)});
  HttpResponse failure;
  if (failure.error = whyRefused(request); !failure.error.empty()) {
    arrivals().add(id, std::move(failure));
    return id;
  }
  nlohmann::json headers = nlohmann::json::array();
  for (const auto& [k, v] : request.headers) headers.push_back({k, v});
  const nlohmann::json what = {{"method", request.method},
                               {"url", addressWithQuery(request)},
                               {"headers", headers},
                               {"timeout", std::max(1, request.timeoutMillis)},
                               {"maxBytes", request.maxBodyBytes},
                               {"follow", request.followRedirects}};
  char* meta = copyOf(what.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  char* body = request.method == "GET" ? nullptr : copyOf(request.body);
  if (meta == nullptr || (request.method != "GET" && body == nullptr)) {
    std::free(meta);
    std::free(body);
    failure.error = "out of memory for the request";
    arrivals().add(id, std::move(failure));
    return id;
  }
  MAIN_THREAD_ASYNC_EM_ASM({ Module.keyfallNet.send($0, $1, $2, $3); }, id, meta, body,
                           body ? request.body.size() : 0);
  return id;
}

void HttpClient::cancel(int id) {
  auto& v = impl_->pending;
  const auto it = std::find_if(v.begin(), v.end(), [id](const Impl::Pending& p) { return p.id == id; });
  if (it == v.end()) return;
  v.erase(it);
  // Its reply, if it still comes, finds no callback.
  MAIN_THREAD_ASYNC_EM_ASM({ Module.keyfallNet.cancel($0); }, id);
}

void HttpClient::poll() {
  std::vector<std::pair<int, HttpResponse>> arrived;
  {
    std::lock_guard<std::mutex> lock(arrivals().mutex);
    arrived.swap(arrivals().finished);
  }
  // Callbacks may send new requests or cancel others: take each callback out before it runs.
  for (auto& [id, response] : arrived) {
    auto& v = impl_->pending;
    const auto it =
        std::find_if(v.begin(), v.end(), [id = id](const Impl::Pending& p) { return p.id == id; });
    if (it == v.end()) continue;
    Callback callback = std::move(it->callback);
    v.erase(it);
    if (callback) callback(response);
  }
}

void HttpClient::waitForActivity(int millis) {
  Arrivals& queue = arrivals();
  std::unique_lock<std::mutex> lock(queue.mutex);
  queue.arrived.wait_for(lock, std::chrono::milliseconds(millis),
                         [&queue] { return !queue.finished.empty(); });
}

int HttpClient::inFlight() const {
  return static_cast<int>(impl_->pending.size());
}

}  // namespace kf

// The page's thread hands a finished transfer over: outcome 1 a reply (any status), 2 a reply larger
// than allowed, 0 no reply (the error says why). The page frees the bytes after this returns.
extern "C" EMSCRIPTEN_KEEPALIVE void keyfall_http_done(int id, int outcome, int status, const char* body,
                                                       int bodyLength, const char* error) {
  kf::HttpResponse response;
  response.delivered = outcome == 1;
  response.tooLarge = outcome == 2;
  response.status = response.delivered ? status : 0;
  if (response.delivered && body != nullptr && bodyLength > 0)
    response.body.assign(body, static_cast<size_t>(bodyLength));
  if (!response.delivered) response.error = error != nullptr ? error : "the request failed";
  kf::arrivals().add(id, std::move(response));
}
