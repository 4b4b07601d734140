/*
 * Turns one line of the runner's script into a checked Command. parseScriptLine takes the first
 * word as the command's name, cuts off a comment, splits the rest into words and lets one branch
 * per command check and convert them. The helpers above it accept a number only when the whole
 * word is one, so a half-numeric argument is an error. Nothing is kept between calls, and a
 * command is handed out only once its branch has passed.
 */
#include "app/Script.h"

#include <charconv>
#include <cmath>

#include "backend/KeyMap.h"

namespace {

// The words are views into `s`, so they are valid only as long as its characters are;
// parseScriptLine copies what a Command keeps into strings.
std::vector<std::string_view> splitWords(std::string_view s, size_t maxWords) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // Blanks at the end of the line must not add an empty word: callers may then read the first
    // character of a word without checking.
    if (i >= s.size()) break;
    // With maxWords 3, `set speed {"a": 1}` has two words by now, so `{"a": 1}` stays whole with
    // its inner space.
    if (words.size() + 1 == maxWords) {  // the last word takes the rest of the line (JSON values)
      size_t end = s.size();
      while (end > i && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r')) --end;
      words.push_back(s.substr(i, end - i));
      break;
    }
    size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    words.push_back(s.substr(start, i - start));
  }
  return words;
}

// from_chars stops at the first character that does not fit, so "12a" converts but leaves p before
// the end and fails. An empty word, a leading "+" and a value too large for int fail as well.
bool toInt(std::string_view w, int& out) {
  auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), out);
  return ec == std::errc() && p == w.data() + w.size();
}

// WxH, each from 64 to 8192 pixels, as --screen takes it.
bool toScreenSize(std::string_view w, int& width, int& height) {
  // Splits at the first 'x': "800x600x2" leaves "600x2" for the height, which toInt refuses, as it
  // does the empty half of "x600".
  const size_t x = w.find('x');
  return x != std::string_view::npos && toInt(w.substr(0, x), width) && toInt(w.substr(x + 1), height) &&
         width >= 64 && height >= 64 && width <= 8192 && height <= 8192;
}

// from_chars also reads "inf" and "nan", hence the isfinite test: coordinates and wheel distances
// are always finite.
bool toFloat(std::string_view w, float& out) {
  auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), out);
  return ec == std::errc() && p == w.data() + w.size() && std::isfinite(out);
}

}  // namespace

// There are three outcomes: an error, a result with isCommand false for a line with nothing to
// run, or a filled command.
kf::ErrorOr<ParsedLine> parseScriptLine(std::string_view raw, int lineNumber) {
  std::string_view line = raw;
  // A '#' starts a comment, except inside the JSON value of `set` (strings may hold '#').
  ParsedLine result;
  // Only the name is needed here, since it decides whether a '#' further on is a comment or part
  // of a value.
  auto firstWords = splitWords(line, 2);
  if (firstWords.empty() || firstWords[0].front() == '#') return result;
  const std::string_view name = firstWords[0];
  if (name != "set") {
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  }
  // 16 is more words than any command takes, so surplus arguments stay separate words and the
  // counts below can refuse them.
  auto words = splitWords(line, name == "set" ? 3 : 16);
  if (words.empty()) return result;
  Command c;
  c.line = lineNumber;
  // The name is words[0], so argument n is words[n] and exists only if args >= n.
  const size_t args = words.size() - 1;
  auto bad = [&](const std::string& why) { return kf::Error{std::string(name) + ": " + why}; };
  // Reads words[at] and words[at + 1] unchecked: callers test args first, and || stops before the
  // call when there are too few.
  auto point = [&](size_t at, float& px, float& py) {
    return toFloat(words[at], px) && toFloat(words[at + 1], py);
  };
  // A missing ID passes and leaves touchId at 0; only one that is given has to lie in 0..9.
  auto optionalId = [&](size_t at) {
    if (args < at) return true;
    return toInt(words[at], c.touchId) && c.touchId >= 0 && c.touchId < 10;
  };

  if (name == "wait") {
    c.kind = CommandKind::Wait;
    if (args != 1 || !toInt(words[1], c.frames) || c.frames < 0) return bad("expects a frame count N >= 0");
  } else if (name == "wait-net") {
    c.kind = CommandKind::WaitNet;
    // The limit when no count is given; an argument replaces it.
    c.frames = 600;
    if (args > 1 || (args == 1 && (!toInt(words[1], c.frames) || c.frames < 0))) {
      return bad("expects an optional frame count N >= 0");
    }
  } else if (name == "down" || name == "move" || name == "up" || name == "tap") {
    c.kind = name == "down"   ? CommandKind::Down
             : name == "move" ? CommandKind::Move
             : name == "up"   ? CommandKind::Up
                              : CommandKind::Tap;
    if (args < 2 || args > 3 || !point(1, c.x, c.y) || !optionalId(3)) {
      return bad("expects X Y [ID] with ID from 0 to 9");
    }
  } else if (name == "drag") {
    c.kind = CommandKind::Drag;
    if (args < 5 || args > 6 || !point(1, c.x, c.y) || !point(3, c.x2, c.y2) || !toInt(words[5], c.frames) ||
        c.frames < 1 || !optionalId(6)) {
      return bad("expects X1 Y1 X2 Y2 N [ID] with N >= 1");
    }
  } else if (name == "tap-part" || name == "inspect") {
    c.kind = name == "inspect" ? CommandKind::Inspect : CommandKind::TapPart;
    if (args != 1) return bad("expects one PATH");
    c.text = std::string(words[1]);
  } else if (name == "set") {
    c.kind = CommandKind::Set;
    if (args != 2) return bad("expects NAME JSON");
    c.text = std::string(words[1]);
    c.json = std::string(words[2]);
  } else if (name == "autoplay") {
    c.kind = CommandKind::Autoplay;
    if (args != 1 || (words[1] != "on" && words[1] != "off")) return bad("expects on or off");
    c.on = words[1] == "on";
  } else if (name == "state" || name == "quit") {
    c.kind = name == "state" ? CommandKind::State : CommandKind::Quit;
    if (args != 0) return bad("takes no arguments");
  } else if (name == "resize") {
    c.kind = CommandKind::Resize;
    if (args != 1 || !toScreenSize(words[1], c.width, c.height))
      return bad("expects WxH, 64 to 8192 pixels each");
  } else if (name == "wheel") {
    c.kind = CommandKind::Wheel;
    if (args != 3 || !point(1, c.x, c.y) || !toFloat(words[3], c.dy)) return bad("expects X Y DY");
  } else if (name == "screenshot") {
    c.kind = CommandKind::Screenshot;
    if (args != 1) return bad("expects FILE.png");
    c.text = std::string(words[1]);
  } else if (name == "key-down" || name == "key-up") {
    c.kind = name == "key-down" ? CommandKind::KeyDown : CommandKind::KeyUp;
    // SDL's names may hold spaces ("Page Up", "Left Shift"): the name is the rest of the line.
    const size_t start = line.find_first_not_of(" \t", name.size());
    const size_t end = line.find_last_not_of(" \t\r");
    if (start == std::string_view::npos || end == std::string_view::npos || end < start)
      return bad("expects a key NAME");
    c.text = std::string(line.substr(start, end + 1 - start));
    // Looked up here only to refuse an unknown name while the line is being parsed; the command
    // carries the name as text.
    if (!kf::KeyMap::keyFromName(c.text)) return bad("\"" + c.text + "\" is not a key");
  } else if (name == "pad-down" || name == "pad-up") {
    c.kind = name == "pad-down" ? CommandKind::PadDown : CommandKind::PadUp;
    if (args != 1) return bad("expects a controller BUTTON");
    c.text = std::string(words[1]);
    if (!kf::KeyMap::padButtonFromName(c.text)) return bad("\"" + c.text + "\" is not a controller button");
  } else {
    return kf::Error{"unknown command \"" + std::string(name) + "\""};
  }
  // Reached only after a branch has accepted its arguments, so isCommand also means that the
  // command's fields are valid.
  result.isCommand = true;
  result.command = std::move(c);
  return result;
}
