/*
 * Two file-local variables decide where a line goes, and neither setting affects the other.
 */
#include "lumen/Log.h"

#include <cstdio>
#include <utility>

namespace Log {
namespace {
bool enabledFlag = false;
std::function<void(std::string_view)> sink;
}  // namespace

void debug(std::string_view line) {
  if (sink) sink(line);
  // The explicit length is needed because a string_view may lack a terminator.
  if (enabledFlag) std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void setEnabled(bool on) {
  enabledFlag = on;
}

bool enabled() {
  return enabledFlag;
}

void setSink(std::function<void(std::string_view)> s) {
  sink = std::move(s);
}

}  // namespace Log
