/*
 * Turns an SDL key or controller button into a KeyPress by looking up its column, role and touch
 * id separately, so one press can carry both a column and a role. Four key names go through
 * columnKeys, and the row it returns affects key and keyLabels only after setExtraColumns stores
 * it. That optional row is the sole state; the controller side is static and works from fixed
 * tables.
 */
#include "backend/KeyMap.h"

#include <algorithm>

namespace kf {
namespace {

// Position within a row is the column number. Row 0 also supplies the labels keyLabels falls back
// on, so reordering the rows changes the hint.
constexpr std::array<KeyMap::Columns, 3> kDefaultColumns = {{
    {SDLK_d, SDLK_f, SDLK_j, SDLK_k},
    {SDLK_LEFT, SDLK_DOWN, SDLK_UP, SDLK_RIGHT},
    {SDLK_1, SDLK_2, SDLK_3, SDLK_4},
}};

// No button appears in both rows, so padButton finds at most one column. padLabels spells out the
// first row and has to change with it.
constexpr std::array<std::array<SDL_GameControllerButton, KeyMap::kColumns>, 2> kPadColumns = {{
    {SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_B},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_UP,
     SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
}};

// Keys the window keeps for itself: Back, fullscreen, the screenshot.
constexpr std::array<SDL_Keycode, 4> kReserved = {SDLK_ESCAPE, SDLK_AC_BACK, SDLK_F11, SDLK_F12};

int columnOf(const KeyMap::Columns& keys, SDL_Keycode key) {
  const auto* it = std::find(keys.begin(), keys.end(), key);
  return it == keys.end() ? KeyPress::kNoColumn : static_cast<int>(it - keys.begin());
}

KeyRole keyRole(SDL_Keycode key) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE:
      return KeyRole::Confirm;
    case SDLK_UP:
      return KeyRole::Up;
    case SDLK_DOWN:
      return KeyRole::Down;
    case SDLK_PAGEUP:
      return KeyRole::PageUp;
    case SDLK_PAGEDOWN:
      return KeyRole::PageDown;
    default:
      return KeyRole::None;
  }
}

KeyRole padRole(SDL_GameControllerButton button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
      return KeyRole::Confirm;
    case SDL_CONTROLLER_BUTTON_B:
      return KeyRole::Back;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return KeyRole::Up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return KeyRole::Down;
    default:
      return KeyRole::None;
  }
}

// A key's own touch id. Keys of characters are their code point; the others are scancodes with a
// flag bit, placed past every code point.
int keyTouchId(SDL_Keycode key) {
  // D is code point 100 and gets id 116; Left is scancode 80 and gets 16 + 1114112 + 80 = 1114208.
  // The clamp keeps the highest id one below kPadTouchBase, so a key never shares an id with a
  // button.
  constexpr int kCodePoints = 0x110000;
  const int code = (key & SDLK_SCANCODE_MASK) ? kCodePoints + (key & ~SDLK_SCANCODE_MASK) : key;
  return KeyMap::kKeyTouchBase + std::clamp(code, 0, KeyMap::kPadTouchBase - KeyMap::kKeyTouchBase - 1);
}

}  // namespace

std::optional<SDL_Keycode> KeyMap::keyFromName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  // The copy supplies the terminating null that SDL needs and a string_view does not promise.
  const SDL_Keycode key = SDL_GetKeyFromName(std::string(name).c_str());
  if (key == SDLK_UNKNOWN) return std::nullopt;
  return key;
}

std::optional<SDL_GameControllerButton> KeyMap::padButtonFromName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(std::string(name).c_str());
  if (b == SDL_CONTROLLER_BUTTON_INVALID) return std::nullopt;
  return b;
}

ErrorOr<KeyMap::Columns> KeyMap::columnKeys(const std::vector<std::string>& names) {
  // Besides the message, this check keeps keys[i] below within its four slots.
  if (names.size() != kColumns) return Error{"four key names, one for each column, left to right"};
  Columns keys{};
  for (size_t i = 0; i < names.size(); ++i) {
    const auto key = keyFromName(names[i]);
    if (!key) return Error{"\"" + names[i] + "\" is not a key"};
    if (std::find(kReserved.begin(), kReserved.end(), *key) != kReserved.end())
      return Error{"\"" + names[i] + "\" is kept for Back, fullscreen or the screenshot"};
    // Searches just the i slots filled so far; the later ones still hold zero.
    if (std::find(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(i), *key) !=
        keys.begin() + static_cast<std::ptrdiff_t>(i))
      return Error{"\"" + names[i] + "\" is named twice"};
    keys[i] = *key;
  }
  return keys;
}

KeyPress KeyMap::key(SDL_Keycode key) const {
  KeyPress press;
  press.role = keyRole(key);
  press.touchId = keyTouchId(key);
  press.source = KeySource::Keyboard;
  // The extra row goes first and the loop stops at the first match. With D as the fourth extra
  // key, D plays column 3 instead of 0, while F still plays column 1.
  if (extra_) press.column = columnOf(*extra_, key);
  for (size_t i = 0; i < kDefaultColumns.size() && press.column == KeyPress::kNoColumn; ++i)
    press.column = columnOf(kDefaultColumns[i], key);
  return press;
}

KeyPress KeyMap::padButton(int slot, SDL_GameControllerButton button) {
  KeyPress press;
  press.role = padRole(button);
  // Each slot owns a block of SDL_CONTROLLER_BUTTON_MAX ids, so the same button on two controllers
  // gives two touches. Slots past 7 share the last block.
  press.touchId = kPadTouchBase + std::clamp(slot, 0, kPadSlots - 1) * SDL_CONTROLLER_BUTTON_MAX + button;
  press.source = KeySource::Pad;
  for (const auto& columns : kPadColumns) {
    const auto* it = std::find(columns.begin(), columns.end(), button);
    if (it != columns.end()) press.column = static_cast<int>(it - columns.begin());
  }
  return press;
}

std::array<std::string, KeyMap::kColumns> KeyMap::keyLabels() const {
  std::array<std::string, kColumns> labels;
  const Columns& keys = extra_ ? *extra_ : kDefaultColumns[0];
  // Assigning to a std::string copies the name, which SDL keeps valid only until the next call.
  for (size_t i = 0; i < keys.size(); ++i) labels[i] = SDL_GetKeyName(keys[i]);
  return labels;
}

std::array<std::string, KeyMap::kColumns> KeyMap::padLabels() {
  return {"X", "A", "Y", "B"};
}

}  // namespace kf
