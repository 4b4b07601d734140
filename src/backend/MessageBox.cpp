#include "backend/MessageBox.h"

#include <SDL.h>

#include <algorithm>
#include <string_view>

namespace kf {
namespace {

// SDL's X11 box never wraps a line, so a long message would run off the screen: break at spaces.
constexpr size_t kLineLength = 60;  // characters

size_t characters(std::string_view text) {
  size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// The message with a line break before each word that would pass kLineLength; its own breaks stay.
std::string wrapped(const std::string& message) {
  std::string out;
  size_t column = 0;
  for (size_t start = 0;;) {
    const size_t end = std::min(message.find_first_of(" \n", start), message.size());
    const std::string_view word(message.data() + start, end - start);
    if (column > 0) {
      const bool fits = column + 1 + characters(word) <= kLineLength;
      out += fits ? ' ' : '\n';
      column = fits ? column + 1 : 0;
    }
    out += word;
    column += characters(word);
    if (end == message.size()) return out;
    if (message[end] == '\n') {
      out += '\n';
      column = 0;
    }
    start = end + 1;
  }
}

}  // namespace

ErrorOr<int> showMessageBox(const std::string& title, const std::string& message,
                            const std::vector<std::string>& buttons) {
  std::vector<SDL_MessageBoxButtonData> data(buttons.size());
  for (size_t i = 0; i < buttons.size(); ++i) {
    data[i].buttonid = static_cast<int>(i);
    data[i].text = buttons[i].c_str();
    // Escape answers with the first button ("No"), Return with the last ("Yes!" or the only "OK").
    if (i == 0) data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    if (i + 1 == buttons.size()) data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
  }
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  box.window = SDL_WasInit(SDL_INIT_VIDEO) != 0 ? SDL_GetKeyboardFocus() : nullptr;
  box.title = title.c_str();
  const std::string text = wrapped(message);
  box.message = text.c_str();
  box.numbuttons = static_cast<int>(data.size());
  box.buttons = data.data();
  int pressed = -1;
  if (SDL_ShowMessageBox(&box, &pressed) != 0) return Error{std::string("message box: ") + SDL_GetError()};
  return pressed;
}

}  // namespace kf
