#pragma once
// The headless runner's script language: one command per line, '#' comments, blank lines ignored.
// Parsing checks every argument, so a bad line is reported before anything runs past it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ErrorOr.h"

enum class CommandKind {
  Wait,
  WaitNet,
  Down,
  Move,
  Up,
  Tap,
  TapPart,
  Drag,
  Inspect,
  Set,
  Autoplay,
  State,
  Screenshot,
  Quit,
  KeyDown,
  KeyUp,
  PadDown,
  PadUp,
  Resize,
  Wheel,
};

struct Command {
  CommandKind kind = CommandKind::Wait;
  int line = 0;
  int frames = 0;        // Wait, WaitNet (at most), Drag (steps)
  float x = 0, y = 0;    // Down, Move, Up, Tap, Drag (from)
  float x2 = 0, y2 = 0;  // Drag (to)
  int touchId = 0;
  int width = 0, height = 0;  // Resize, in pixels
  float dy = 0;               // Wheel, design units
  bool on = false;            // Autoplay
  std::string text;  // TapPart/Inspect path, Set name, Screenshot file, KeyDown/KeyUp/PadDown/PadUp name
  std::string json;  // Set value
};

// Parses one line; an empty or comment line yields no command (ok with kind unset: returns false in
// `isCommand`). Errors read "…" without the "error: line N:" prefix, which the runner adds.
struct ParsedLine {
  bool isCommand = false;
  Command command;
};
kf::ErrorOr<ParsedLine> parseScriptLine(std::string_view line, int lineNumber);
