#pragma once
// Which SDL keys and game controller buttons play which column, and what the others mean around the
// round.
//
//   keyFromName / padButtonFromName   SDL's names ("D", "Left", "Return", "Page Up"; "a", "dpup")
//   columnKeys                         four more keys for the four columns, by name (the settings file);
//                                      the error names the first that cannot be one
//   key / padButton                    one key or button as a KeyPress
//   keyLabels / padLabels              what the first-use hint shows over each column
//
// The columns, left to right: D F J K, the arrows ← ↓ ↑ →, 1 2 3 4, and the four of the settings file
// (which win over the others); on a controller X A Y B and the d-pad's left, down, up and right, in the
// arrows' order. Return, the keypad's Enter, Space and the controller's A confirm; the controller's B is
// Back (Escape is the window's own Back); the arrows up and down and Page Up and Page Down scroll.
#include <SDL.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ErrorOr.h"
#include "platform/KeyPress.h"

namespace kf {

class KeyMap {
 public:
  static constexpr int kColumns = 4;
  // Keys' and buttons' touch ids start past the stage's (0 to 9).
  static constexpr int kKeyTouchBase = 16;
  static constexpr int kPadTouchBase = 1 << 22;
  static constexpr int kPadSlots = 8;
  using Columns = std::array<SDL_Keycode, kColumns>;

  static std::optional<SDL_Keycode> keyFromName(std::string_view name);
  static std::optional<SDL_GameControllerButton> padButtonFromName(std::string_view name);
  static ErrorOr<Columns> columnKeys(const std::vector<std::string>& names);

  void setExtraColumns(const Columns& keys) { extra_ = keys; }
  KeyPress key(SDL_Keycode key) const;
  // `slot` tells the controllers apart (0 to kPadSlots - 1).
  static KeyPress padButton(int slot, SDL_GameControllerButton button);

  std::array<std::string, kColumns> keyLabels() const;
  static std::array<std::string, kColumns> padLabels();

 private:
  std::optional<Columns> extra_;
};

}  // namespace kf
