#include "backend/MessageBox.h"

#include <SDL.h>

namespace kf {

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
  box.message = message.c_str();
  box.numbuttons = static_cast<int>(data.size());
  box.buttons = data.data();
  int pressed = -1;
  if (SDL_ShowMessageBox(&box, &pressed) != 0) return Error{std::string("message box: ") + SDL_GetError()};
  return pressed;
}

}  // namespace kf
