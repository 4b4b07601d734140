#pragma once
// Development console log. Off by default so that a headless run's standard output stays clean JSON;
// tests capture lines through a sink.
//
//   debug        one line: to the sink (when set) and to standard error (when enabled)
//   setEnabled   switches the standard error output
//   enabled      whether it is on
//   setSink      also receives every line; an empty function removes it
#include <functional>
#include <string_view>

namespace Log {

void debug(std::string_view line);
void setEnabled(bool enabled);  // write to standard error
bool enabled();
void setSink(std::function<void(std::string_view)> sink);  // also receives every line; empty to remove

}  // namespace Log
