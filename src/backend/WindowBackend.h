#pragma once
// The desktop back end: one SDL2 window showing the stage, mouse and touch input, the frame loop.
//
//   open               creates the window (portrait, resizable, a phone-like size that fits the desktop)
//                      and its GPU renderer; sets the stage's screen size. No display: an Error
//   run                until the window closes: input, runtime.step() at the runtime's frame rate, the
//                      caller's per-frame work, then the stage drawn on the GPU
//   requestClose       ends run() after the current frame
//   initialWindowSize  the window size chosen for a desktop's usable area (in points)
//
// The window's drawable size in pixels is the device's screen resolution (crisp on high-density
// screens); every resize tells the stage (setScreenSize) and the runtime's device info. Input: the
// mouse is touch 0, fingers are touches 1 to 9, all mapped to design units through the stage.
#include <functional>
#include <memory>
#include <string>

#include "platform/ErrorOr.h"
#include "platform/Runtime.h"

namespace kf {

class WindowBackend {
 public:
  WindowBackend();
  ~WindowBackend();
  WindowBackend(const WindowBackend&) = delete;
  WindowBackend& operator=(const WindowBackend&) = delete;

  ErrorOr<void> open(const std::string& title);
  // Returns the process exit status (0). Without a window (open failed or not called): 1.
  int run(Runtime& runtime, const std::function<void()>& perFrame);
  void requestClose();

  struct Size {
    int width = 0;
    int height = 0;
  };
  static Size initialWindowSize(int usableWidth, int usableHeight);
  // The drawable size in pixels (0 by 0 before open).
  Size screenSize() const;

 private:
  struct Window;
  std::unique_ptr<Window> window_;
};

}  // namespace kf
