// The time service's reply over arbitrary bytes: a reply that reads as a date gives that date the
// reply's own hours, minutes and seconds, in the device's offset. The first two bytes pick the offset.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "lumen/DateGetter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  constexpr int kWidestOffset = 14 * 60;
  const int offset = (data[0] << 8 | data[1]) % (2 * kWidestOffset + 1) - kWidestOffset;
  const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
  const auto date = DateGetter::parseReply(body, offset);
  if (!date) return 0;
  const nlohmann::json reply = nlohmann::json::parse(body);
  const kf::DateTime::Fields local = date->local();
  if (date->offsetMinutes != offset) __builtin_trap();
  // A leap second rolls the clock on; any other reading is kept as it is.
  if (reply["seconds"].get<int64_t>() < 60 &&
      (local.hour != reply["hours"].get<int64_t>() || local.minute != reply["minutes"].get<int64_t>() ||
       local.second != reply["seconds"].get<int64_t>())) {
    __builtin_trap();
  }
  return 0;
}
