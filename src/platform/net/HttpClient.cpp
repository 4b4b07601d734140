/*
 * Runs HTTP requests on one curl multi handle that only moves forward when poll() is called.
 * send() turns a request into a Transfer and either queues it on that handle or marks it finished
 * with an error; both kinds wait in the same list. poll() lets curl work, records the outcomes,
 * takes finished transfers out of the list and then runs their callbacks. Nothing here locks, so
 * all calls belong on one thread.
 */
#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>

#include "platform/net/RequestRules.h"

namespace kf {

namespace {

// Held by unique_ptr because curl keeps raw pointers to the struct and to its body, which must
// stay put while the list grows or shrinks.
struct Transfer {
  int id = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  HttpClient::Callback callback;
  HttpResponse response;
  std::string body;  // kept alive for the upload
  size_t maxBodyBytes = 0;
  bool tooLarge = false;
  bool finished = false;
};

// The limit is checked before appending, so the stored body never exceeds it: with a limit of 1000
// and 900 bytes held, 100 more are accepted but 101 abort the transfer.
size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->response.body.size() + n > t->maxBodyBytes) {
    t->tooLarge = true;
    return 0;  // makes curl abort the transfer
  }
  t->response.body.append(data, n);
  return n;
}

}  // namespace

struct HttpClient::Impl {
  CURLM* multi = nullptr;
  std::vector<std::unique_ptr<Transfer>> transfers;
  int nextId = 1;

  Impl() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi = curl_multi_init();
  }
  ~Impl() {
    for (auto& t : transfers) release(*t);
    curl_multi_cleanup(multi);
  }
  // The easy handle leaves the multi handle before its cleanup, and the header list is freed last
  // because curl uses it without copying. A transfer that never got a handle passes through too.
  void release(Transfer& t) {
    if (t.easy) {
      curl_multi_remove_handle(multi, t.easy);
      curl_easy_cleanup(t.easy);
      t.easy = nullptr;
    }
    curl_slist_free_all(t.headers);
    t.headers = nullptr;
  }
};

HttpClient& HttpClient::get() {
  static HttpClient client;
  return client;
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;

int HttpClient::send(HttpRequest request, Callback callback) {
  auto t = std::make_unique<Transfer>();
  t->id = impl_->nextId++;
  t->callback = std::move(callback);
  t->maxBodyBytes = request.maxBodyBytes;
  const int id = t->id;

  // Moves t into the list, so send() must return at once afterwards. The callback then runs from
  // poll(), never inside send().
  auto fail = [&](const std::string& why) {
    t->finished = true;
    t->response.error = why;
    impl_->transfers.push_back(std::move(t));
    return id;
  };
  if (const std::string why = whyRefused(request); !why.empty()) return fail(why);
  t->easy = curl_easy_init();
  if (!t->easy) return fail("the HTTP library could not start a request");

  const std::string url = addressWithQuery(request);
  for (const auto& [k, v] : request.headers) {
    std::string line = k;
    line.append(": ").append(v);
    t->headers = curl_slist_append(t->headers, line.c_str());
  }

  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // A secure request stays secure: a redirect may not take it (and its headers) to plain http.
  const bool secure = request.url.rfind("https://", 0) == 0;
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  if (!request.trustedAuthorities.empty()) {
    // The request dies with send(), so curl has to take its own copy of the certificates.
    curl_blob authorities{request.trustedAuthorities.data(), request.trustedAuthorities.size(),
                          CURL_BLOB_COPY};
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &authorities);
  }
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 3L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Curl reads a timeout of 0 as no limit, hence the minimum of 1 ms.
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(1, request.timeoutMillis)));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  // Lets poll() get from a finished curl handle back to its Transfer.
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  if (t->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  if (request.method != "GET") {
    // Curl does not copy POSTFIELDS, so the body moves into the Transfer, which lives as long as
    // the handle. The explicit size keeps zero bytes inside a body from ending it early.
    t->body = std::move(request.body);
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.c_str());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
  }
  if (curl_multi_add_handle(impl_->multi, e) != CURLM_OK) return fail("the request could not be queued");
  impl_->transfers.push_back(std::move(t));
  return id;
}

void HttpClient::cancel(int id) {
  auto& v = impl_->transfers;
  auto it = std::find_if(v.begin(), v.end(), [id](const auto& t) { return t->id == id; });
  // An id that is unknown or already taken out by poll() is ignored.
  if (it == v.end()) return;
  impl_->release(**it);
  v.erase(it);
}

void HttpClient::poll() {
  if (impl_->transfers.empty()) return;
  int running = 0;
  curl_multi_perform(impl_->multi, &running);
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(impl_->multi, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Transfer* t = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
    if (!t) continue;
    if (msg->data.result == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
      t->response.delivered = true;
      t->response.status = static_cast<int>(status);
    } else {
      t->response.delivered = false;
      t->response.tooLarge = t->tooLarge;
      // Drops whatever part arrived before the failure.
      t->response.body.clear();
      t->response.error =
          t->tooLarge ? "the reply is larger than allowed" : curl_easy_strerror(msg->data.result);
    }
    t->finished = true;
  }
  // Callbacks may send new requests or cancel others: take the finished ones out first.
  std::vector<std::unique_ptr<Transfer>> done;
  auto& v = impl_->transfers;
  for (auto it = v.begin(); it != v.end();) {
    if ((*it)->finished) {
      impl_->release(**it);
      done.push_back(std::move(*it));
      it = v.erase(it);
    } else {
      ++it;
    }
  }
  // Requests sent from a callback join the member list, not this one, so they wait for a later
  // poll().
  for (auto& t : done) {
    if (t->callback) t->callback(t->response);
  }
}

void HttpClient::waitForActivity(int millis) {
  int fds = 0;
  curl_multi_wait(impl_->multi, nullptr, 0, millis, &fds);
}

// Includes refused requests until poll() has reported them.
int HttpClient::inFlight() const {
  return static_cast<int>(impl_->transfers.size());
}

}  // namespace kf
