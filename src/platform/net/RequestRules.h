#pragma once
// What every HTTP client of ours checks before a request leaves, and the address it sends: the desktop's
// (libcurl) and the page's (fetch) refuse the same requests and escape query variables alike.
//
//   whyRefused     why a request must not start (a method other than GET/POST/PUT, an address that is
//                  not http or https, a header with a line break or a colon in its name), else ""
//   addressWithQuery   the URL with the query variables appended, each name and value percent-encoded
#include <string>

#include "platform/net/HttpClient.h"

namespace kf {

std::string whyRefused(const HttpRequest& request);
std::string addressWithQuery(const HttpRequest& request);

}  // namespace kf
