// The runner's script language over arbitrary bytes: every line is a comment, a command whose fields
// are in range, or an error with a message.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int number = 0;
  while (!text.empty()) {  // lines as the runner reads them
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto parsed = parseScriptLine(line, ++number);
    if (!parsed) {
      if (parsed.error().message.empty()) __builtin_trap();
      continue;
    }
    if (!parsed.value().isCommand) continue;
    const Command& c = parsed.value().command;
    if (c.line != number || c.frames < 0 || c.touchId < 0 || c.touchId > 9) __builtin_trap();
    for (float v : {c.x, c.y, c.x2, c.y2}) {
      if (!std::isfinite(v)) __builtin_trap();
    }
  }
  return 0;
}
