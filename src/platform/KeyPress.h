#pragma once
// A key or a game controller's button going down or up, as the game sees it whatever back end it came
// from: the column it plays in the round, what it means around the round, and a touch id of its own,
// so that two keys held at once are two fingers.
#include <cstdint>

namespace kf {

enum class KeySource : uint8_t { Keyboard, Pad };

// What a key does outside the round: press the scene's main button, go Back, scroll the list.
enum class KeyRole : uint8_t { None, Confirm, Back, Up, Down, PageUp, PageDown };

struct KeyPress {
  static constexpr int kNoColumn = -1;
  int column = kNoColumn;  // 0 to 3, left to right
  KeyRole role = KeyRole::None;
  int touchId = 0;  // above the stage's touch ids (0 to 9): a key never stands for a finger
  KeySource source = KeySource::Keyboard;
  bool operator==(const KeyPress&) const = default;
};

}  // namespace kf
