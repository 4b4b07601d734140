#pragma once
// Which key layouts the first-use hint has shown on this device, kept in a small JSON file of its own
// beside the save ({"keyboard": "D F J K", "pad": "X A Y B"}): the hint shows a layout once, and again
// only when the keys change. It belongs to the device (its keyboard, its settings file), not to the
// player's progress, so it stays out of the player state and its cloud copy.
//
//   KeyHints(path)   reads the file; a missing or unreadable file means nothing was shown yet
//   due              whether `layout` of `device` ("keyboard", "pad") has not been shown yet
//   markShown        remembers it, written at once (to a temporary file, then renamed over)
#include <map>
#include <string>

class KeyHints {
 public:
  explicit KeyHints(std::string path);
  bool due(const std::string& device, const std::string& layout) const;
  void markShown(const std::string& device, const std::string& layout);

 private:
  std::string path_;
  std::map<std::string, std::string> shown_;
};
