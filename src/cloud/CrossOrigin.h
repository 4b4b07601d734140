#pragma once
// Which web pages may call the service from a browser (the web build of the game, served from
// another origin): the origins named by --cors-origin, and nothing else. A browser asks first with
// a preflight (OPTIONS, no keys), which is answered here, before the key check, for the service's
// own paths, methods and headers only; the real replies to those origins then carry the origin back.
//
//   CrossOrigin         the listed origins and the answers they get
//   isOriginForm        whether a text is an origin (scheme://host[:port]), for the flag
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cloud {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

bool isOriginForm(std::string_view text);

class CrossOrigin {
 public:
  explicit CrossOrigin(std::vector<std::string> origins) : origins_(std::move(origins)) {}

  // Exactly one of the listed origins (compared as sent: browsers send it in lower case).
  bool allows(std::string_view origin) const;

  // For a preflight of `path` from a listed origin, asking for `method` and `headers` (the
  // Access-Control-Request-* values): the headers of a 204, or nothing when the path is not ours or
  // the method or a header is not one the service takes there.
  static std::optional<HeaderList> preflight(std::string_view origin, std::string_view path,
                                             std::string_view method, std::string_view headers);

  // What a real reply to a listed origin adds.
  static HeaderList replyHeaders(std::string_view origin);

 private:
  std::vector<std::string> origins_;
};

}  // namespace cloud
