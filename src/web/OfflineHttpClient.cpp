// The web build's HTTP client (platform/net/HttpClient.h). The page does not reach the network yet: every
// request fails as a network failure would, its callback called from poll() between frames as the
// desktop's are, so the game takes the paths it takes offline (no network date, no cloud save).
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/net/HttpClient.h"

namespace kf {

struct HttpClient::Impl {
  struct Pending {
    int id;
    Callback callback;
  };
  std::vector<Pending> pending;
  int nextId = 1;
};

HttpClient& HttpClient::get() {
  static HttpClient client;
  return client;
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;

int HttpClient::send(HttpRequest /*request*/, Callback callback) {
  const int id = impl_->nextId++;
  impl_->pending.push_back({id, std::move(callback)});
  return id;
}

void HttpClient::cancel(int id) {
  std::erase_if(impl_->pending, [id](const Impl::Pending& p) { return p.id == id; });
}

void HttpClient::poll() {
  // A callback may send again: take this round's requests first.
  std::vector<Impl::Pending> due;
  due.swap(impl_->pending);
  HttpResponse failure;
  failure.error = "the page has no network access";
  for (auto& p : due)
    if (p.callback) p.callback(failure);
}

void HttpClient::waitForActivity(int /*millis*/) {}

int HttpClient::inFlight() const {
  return static_cast<int>(impl_->pending.size());
}

}  // namespace kf
