/*
 * Checks a request before it starts and builds the address it goes to, without touching the
 * network or changing the request.
 */
#include "platform/net/RequestRules.h"

#include "platform/net/PercentEncoding.h"

namespace kf {
namespace {

bool hasLineBreak(const std::string& s) {
  return s.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

std::string whyRefused(const HttpRequest& request) {
  const bool knownMethod = request.method == "GET" || request.method == "POST" || request.method == "PUT";
  if (!knownMethod) return "unsupported method " + request.method;
  if (request.url.rfind("http://", 0) != 0 && request.url.rfind("https://", 0) != 0)
    return "only http and https addresses are allowed";
  // A line break would let one header smuggle in another line.
  for (const auto& [k, v] : request.headers) {
    if (hasLineBreak(k) || hasLineBreak(v) || k.find(':') != std::string::npos)
      return "a header name or value holds a line break or colon";
  }
  return {};
}

std::string addressWithQuery(const HttpRequest& request) {
  std::string url = request.url;
  // An address ending in "/a?x=1" continues with "&y=2", a plain "/a" with "?y=2".
  char separator = url.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [k, v] : request.query) {
    url += separator;
    url += percentEncode(k);
    url += '=';
    url += percentEncode(v);
    separator = '&';
  }
  return url;
}

}  // namespace kf
