/*
 * Looks a folder up by scanning text line by line: userDir reads the whole file into memory, and
 * userDirInText cuts it at newlines and hands each line to folderInLine. That parser eats its own
 * view of the line from the front, so a line that fails partway leaves nothing behind for the
 * next.
 */
#include "platform/UserDirs.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace kf {
namespace {

void skipBlanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// Moves the view only on a match, so after a false result the caller can try another form at the
// same place.
bool take(std::string_view& s, std::string_view prefix) {
  if (s.substr(0, prefix.size()) != prefix) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// The folder one line gives for `key`, or none.
std::optional<std::string> folderInLine(std::string_view line, std::string_view key, std::string_view home) {
  skipBlanks(line);
  if (!take(line, key)) return std::nullopt;
  skipBlanks(line);
  if (!take(line, "=")) return std::nullopt;
  skipBlanks(line);
  if (!take(line, "\"")) return std::nullopt;
  std::string folder;
  if (take(line, "$HOME")) {
    if (!line.empty() && line.front() != '/' && line.front() != '"') return std::nullopt;  // "$HOMEX"
    folder = home;
  } else if (line.empty() || line.front() != '/') {
    return std::nullopt;
  }
  // The value is shell-quoted: a backslash keeps the character after it.
  for (size_t i = 0; i < line.size() && line[i] != '"'; ++i) {
    // Stepping over the backslash here hides an escaped quote from the loop's end test: /a\"b"
    // gives /a"b.
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    folder += line[i];
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Empty only when home is empty and nothing follows $HOME; a lone "/" survives the trimming
  // above.
  if (folder.empty()) return std::nullopt;
  return folder;
}

}  // namespace

std::optional<std::string> userDirInText(std::string_view text, std::string_view name,
                                         std::string_view home) {
  const std::string key = "XDG_" + std::string(name) + "_DIR";
  std::optional<std::string> found;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (auto folder = folderInLine(text.substr(0, end), key, home)) found = std::move(folder);
    // The last line may lack a newline; npos + 1 would wrap to 0 and the loop would never end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return found;
}

std::optional<std::string> userDir(std::string_view name, std::string_view home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative $XDG_CONFIG_HOME is not one: the desktop then uses ~/.config.
  const std::string folder =
      config != nullptr && config[0] == '/' ? std::string(config) : std::string(home) + "/.config";
  std::ifstream file(folder + "/user-dirs.dirs");
  if (!file) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return userDirInText(text, name, home);
}

}  // namespace kf
