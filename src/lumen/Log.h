#pragma once
// Development console log. Off by default so that a headless run's standard output stays clean JSON;
// tests capture lines through a sink.
#include <functional>
#include <string_view>

namespace Log {

void debug(std::string_view line);
void setEnabled(bool enabled);  // write to standard error
void setSink(std::function<void(std::string_view)> sink);  // also receives every line; empty to remove

}  // namespace Log
