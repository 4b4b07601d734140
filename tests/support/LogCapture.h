#pragma once
// Captures the development console's lines for the duration of a test.
#include <string>
#include <string_view>
#include <vector>

#include "lumen/Log.h"

namespace testsupport {

struct LogCapture {
  LogCapture() {
    Log::setSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~LogCapture() { Log::setSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(lines);
    return out;
  }

  std::vector<std::string> lines;
};

}  // namespace testsupport
