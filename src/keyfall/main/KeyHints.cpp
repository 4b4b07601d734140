/*
 * Loads the last key layout shown for each device from a JSON file, tells whether a given layout
 * is new, and rewrites the whole file whenever one is shown.
 */
#include "keyfall/main/KeyHints.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "lumen/Log.h"

KeyHints::KeyHints(std::string path) : path_(std::move(path)) {
  if (path_.empty()) return;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, broken text parses to a discarded value, which is no object and so also
  // starts over.
  const nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  if (!j.is_object()) {
    Log::debug("KEY HINTS: " + path_ + " IS NOT A JSON OBJECT, STARTING OVER");
    return;
  }
  for (auto it = j.begin(); it != j.end(); ++it)
    if (it->is_string()) shown_[it.key()] = it->get<std::string>();
}

bool KeyHints::due(const std::string& device, const std::string& layout) const {
  // One layout is kept per device, so returning to an earlier layout makes it due again.
  const auto it = shown_.find(device);
  return it == shown_.end() || it->second != layout;
}

void KeyHints::markShown(const std::string& device, const std::string& layout) {
  shown_[device] = layout;
  // Without a path the hints are remembered only in memory.
  if (path_.empty()) return;
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [name, value] : shown_) j[name] = value;
  // A kill mid-write leaves the old file whole: the new one is written aside and renamed over it.
  const std::string temporary = path_ + ".new";
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << j.dump() << "\n";
    // Flushed here so that a failed write stops before the rename replaces the old file.
    if (!out.flush()) {
      Log::debug("KEY HINTS: CANNOT WRITE " + temporary);
      return;
    }
  }
  std::filesystem::rename(temporary, path_, ec);
  if (ec) Log::debug("KEY HINTS: CANNOT REPLACE " + path_ + ": " + ec.message());
}
