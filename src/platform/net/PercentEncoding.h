#pragma once
// Texts inside an address: every byte but the ones kept becomes %XX (upper-case hex), UTF-8 byte by byte.
//
//   percentEncode          a query value or any text in an address: keeps letters, digits, - . _ ~
//   percentEncodeSegment   one path segment from outside (a record id): keeps letters, digits, - _, so
//                          that no segment is ever "." or ".." and none reaches another path
#include <string>
#include <string_view>

namespace kf {

std::string percentEncode(std::string_view text);
std::string percentEncodeSegment(std::string_view text);

}  // namespace kf
