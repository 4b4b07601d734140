#include "cloud/CrossOrigin.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace cloud {
namespace {

// The headers the game's client sends; any other asked for fails the preflight.
constexpr std::array<std::string_view, 4> kHeaders = {"application-id", "secret-key", "application-type",
                                                      "content-type"};
constexpr std::string_view kHeaderList = "application-id, secret-key, application-type, content-type";
// A browser may keep a preflight's answer this long (Chromium caps it at 2 hours).
constexpr std::string_view kMaxAgeSeconds = "600";

bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool headersAllowed(std::string_view list) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view name = trimmed(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (name.empty()) continue;
    if (std::none_of(kHeaders.begin(), kHeaders.end(), [name](auto h) { return sameLetters(name, h); })) {
      return false;
    }
  }
  return true;
}

// The methods the service answers at a path, as the routes take them; empty when the path is none
// of its own.
std::string_view methodsAt(std::string_view path) {
  if (path == "/time" || path == "/time/scripts/clock-8/time_request.php") return "GET";
  constexpr std::string_view kData = "/v1/data/";
  if (path.rfind(kData, 0) != 0) return {};
  const std::string_view rest = path.substr(kData.size());
  const size_t slash = rest.find('/');
  if (rest.empty() || slash == 0) return {};
  if (slash == std::string_view::npos) return "GET, POST";
  const std::string_view id = rest.substr(slash + 1);
  return !id.empty() && id.find('/') == std::string_view::npos ? "PUT" : std::string_view();
}

bool listed(std::string_view methods, std::string_view method) {
  while (!methods.empty()) {
    const size_t comma = methods.find(',');
    if (trimmed(methods.substr(0, comma)) == method) return true;
    methods = comma == std::string_view::npos ? std::string_view() : methods.substr(comma + 1);
  }
  return false;
}

}  // namespace

// scheme://host[:port] in lower case, as a browser sends it in Origin: no path, no trailing slash,
// no user, no wildcard.
bool isOriginForm(std::string_view text) {
  size_t start = 0;
  if (text.rfind("https://", 0) == 0) {
    start = 8;
  } else if (text.rfind("http://", 0) == 0) {
    start = 7;
  } else {
    return false;
  }
  const std::string_view authority = text.substr(start);
  if (authority.empty()) return false;
  return std::all_of(authority.begin(), authority.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '[' ||
           c == ']';
  });
}

bool CrossOrigin::allows(std::string_view origin) const {
  return !origin.empty() && std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

std::optional<HeaderList> CrossOrigin::preflight(std::string_view origin, std::string_view path,
                                                 std::string_view method, std::string_view headers) {
  const std::string_view methods = methodsAt(path);
  if (methods.empty() || !listed(methods, method) || !headersAllowed(headers)) return std::nullopt;
  HeaderList answer = replyHeaders(origin);
  answer.emplace_back("Access-Control-Allow-Methods", methods);
  answer.emplace_back("Access-Control-Allow-Headers", kHeaderList);
  answer.emplace_back("Access-Control-Max-Age", kMaxAgeSeconds);
  return answer;
}

HeaderList CrossOrigin::replyHeaders(std::string_view origin) {
  // Retry-After is what a page needs to read to wait out a 429.
  return {{"Access-Control-Allow-Origin", std::string(origin)},
          {"Access-Control-Expose-Headers", "Retry-After"},
          {"Vary", "Origin"}};
}

}  // namespace cloud
