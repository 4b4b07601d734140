// The web build's message box (backend/MessageBox.h): the page's own dialogs. One button is an alert,
// two are a confirmation (the first button is OK); the page's thread shows it while this one waits.
#include <emscripten/em_asm.h>

#include "backend/MessageBox.h"

namespace kf {

ErrorOr<int> showMessageBox(const std::string& title, const std::string& message,
                            const std::vector<std::string>& buttons) {
  if (buttons.empty() || buttons.size() > 2) return Error{"a page dialog has one or two buttons"};
  const std::string text = title.empty() ? message : title + "\n\n" + message;
  const int pressed = MAIN_THREAD_EM_ASM_INT(
      {
        const text = UTF8ToString($0);
        if ($1 == 1) {
          alert(text);
          return 0;
        }
        return confirm(text) ? 0 : 1;
      },
      text.c_str(), static_cast<int>(buttons.size()));
  return pressed;
}

}  // namespace kf
