// Stored value texts over arbitrary bytes: whatever decodes encodes to a text that decodes to the same
// value and encodes to the same text again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/storage/ValueCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto decoded = kf::decodeValue(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!decoded) return 0;
  const std::string encoded = kf::encodeValue(decoded.value());
  const auto again = kf::decodeValue(encoded);
  if (!again || !(again.value() == decoded.value()) || kf::encodeValue(again.value()) != encoded) {
    __builtin_trap();
  }
  return 0;
}
