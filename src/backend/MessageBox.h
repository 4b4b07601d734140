#pragma once
// The desktop's native message box (SDL): a title, a message and buttons laid out left to right. It
// blocks until the player presses a button or closes the box, so call it between frames. Works before the
// window exists, and over it (centred on the window that has the keyboard) once it does.
//
//   showMessageBox   the index of the pressed button; -1 when the box was closed without one
#include <string>
#include <vector>

#include "platform/ErrorOr.h"

namespace kf {

ErrorOr<int> showMessageBox(const std::string& title, const std::string& message,
                            const std::vector<std::string>& buttons);

}  // namespace kf
