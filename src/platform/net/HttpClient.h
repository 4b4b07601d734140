#pragma once
// Non-blocking HTTP: requests run in the background (libcurl's multi interface) and their replies are
// handed to the callbacks between frames, on the interface thread, by poll().
//
//   HttpRequest    method, URL, query variables (escaped here), headers, body, time and size limits
//                  (redirects: at most 3, never from https to http, or none at all)
//   HttpResponse   transport outcome, status code, body
//   HttpClient     send / cancel / poll / inFlight; one per program
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kf {

struct HttpRequest {
  std::string method = "GET";  // GET, POST or PUT
  std::string url;             // http or https only
  std::vector<std::pair<std::string, std::string>> query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int timeoutMillis = 10000;          // the whole exchange, connection included
  size_t maxBodyBytes = 1024 * 1024;  // a longer reply is a failure, not a truncated success
  // False: a redirect is the reply itself (its 3xx status), so headers meant for one host never reach
  // another.
  bool followRedirects = true;
  // Certificate authorities (PEM text) trusted instead of the system's, for a service with an authority
  // of its own; empty: the system's.
  std::string trustedAuthorities;
};

struct HttpResponse {
  bool delivered = false;  // a reply arrived (any status); false for a network failure
  bool tooLarge = false;   // not delivered because the reply outgrew maxBodyBytes: the server did answer
  int status = 0;          // HTTP status when delivered
  std::string body;
  std::string error;  // what went wrong when not delivered
};

class HttpClient {
 public:
  using Callback = std::function<void(const HttpResponse&)>;

  static HttpClient& get();
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts a request; the callback runs later from poll(), exactly once, unless cancelled. A request
  // that cannot even start (a bad URL, a header with a line break) fails through the callback too.
  int send(HttpRequest request, Callback callback);
  void cancel(int id);
  // Advances every transfer without blocking and runs the callbacks of the finished ones.
  void poll();
  // Sleeps up to `millis` until some transfer has activity (for runners that wait on the network).
  void waitForActivity(int millis);
  int inFlight() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kf
