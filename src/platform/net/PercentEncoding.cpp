/*
 * Percent-encodes text byte by byte; the two public functions differ only in the punctuation they
 * keep.
 */
#include "platform/net/PercentEncoding.h"

namespace kf {
namespace {

std::string encodeKeeping(std::string_view text, std::string_view kept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    // Unsigned, because a negative char would give a bad kHex index. Byte 0x20 becomes %20, and
    // the UTF-8 pair C3 A9 becomes %C3%A9.
    const auto byte = static_cast<unsigned char>(c);
    const bool alphanumeric =
        (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
    if (alphanumeric || kept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace

std::string percentEncode(std::string_view text) {
  return encodeKeeping(text, "-._~");
}

std::string percentEncodeSegment(std::string_view text) {
  return encodeKeeping(text, "-_");
}

}  // namespace kf
