#pragma once
// The desktop back end: one SDL2 window showing the stage, mouse, touch, key and game controller input,
// the frame loop.
//
//   open               creates the window (portrait, resizable, a phone-like size that fits the desktop)
//                      and, where there is a GPU, its renderer; touches no runtime, so the game may be
//                      built meanwhile on another thread. No display: an Error
//   run                until the window closes: runtime.step() at the runtime's frame rate, the
//                      caller's per-frame work, then the stage drawn if it changed; between frames it
//                      waits for input and handles every event as it arrives, and frames that run
//                      late still take what is pending first (a close, Ctrl-C or SIGTERM included)
//   requestClose       ends run() after the current frame
//   initialWindowSize  the window size chosen for a desktop's usable area (in points)
//   setHooks           what the game does on Back (Escape), Screenshot (F12), Pause and Resume, and
//                      with every other key and controller button
//   setKeyMap          which keys play which column
//   setIcon            the window's icon
//   setBackdrop        the picture continued beside the game where the window is wider than the game
//   setRenderer        who draws the frames (RendererChoice), from the next run(); open() has made the
//                      choice `Auto` makes
//   presenter          who draws them now; framesPresented, lastRedraw: what the frames have drawn
//
// A frame whose picture is the last one's is not drawn at all (the window keeps showing it); the frame
// loop still steps. Two presenters: on a GPU, the GPU renderer draws every item of a changed frame.
// Where drawing is done on the CPU (no GPU device at all, a software GL such as Mesa's llvmpipe or
// softpipe found from the renderer at open, or SDL's own software renderer), drawing every item through
// SDL costs more than the game itself: our software compositor redraws only the rows that changed
// (Damage.h), and only those rows go to the window's own surface (or, where the window has none, to one
// streaming texture). A resize, an expose or a new backdrop redraws everything.
//
// The game shows in the viewport (WindowInput.h): the whole drawable of a portrait window, a centred
// area of the game's shape in a wider one. Its size in pixels is the device's screen resolution (crisp on
// high-density screens); run and every resize tell the stage (setScreenSize) and the runtime's device
// info.
// F11 and Alt+Enter switch fullscreen (the desktop's resolution) on and off; leaving it puts the window back
// as it was (its size and place, or maximised).
#include <functional>
#include <memory>
#include <string>

#include "backend/WindowInput.h"
#include "platform/DisplayObject.h"
#include "platform/ErrorOr.h"
#include "platform/Runtime.h"
#include "platform/render/Damage.h"
#include "platform/render/Image.h"

namespace kf {

enum class RendererChoice : uint8_t { Auto, Gpu, Software };
enum class Presenter : uint8_t { Gpu, Software };

struct WindowHooks {
  std::function<void()> back;                    // Escape
  std::function<void(const KeyPress&)> keyDown;  // every other key, and a controller's buttons
  std::function<void(const KeyPress&)> keyUp;
  std::function<void()> screenshot;  // F12
  std::function<void()> pause;       // the window lost the focus or was minimised
  std::function<void()> resume;      // it has the focus again
  std::function<void()> firstFrame;  // the first frame is on the screen
};

class WindowBackend {
 public:
  WindowBackend();
  ~WindowBackend();
  WindowBackend(const WindowBackend&) = delete;
  WindowBackend& operator=(const WindowBackend&) = delete;

  ErrorOr<void> open(const std::string& title);
  // Returns the process exit status (0). Without a window (open failed or not called), or nothing to
  // draw in it with: 1.
  int run(Runtime& runtime, const std::function<void()>& perFrame);
  void requestClose();

  struct Size {
    int width = 0;
    int height = 0;
  };
  static Size initialWindowSize(int usableWidth, int usableHeight);
  // The drawable size in pixels (0 by 0 before open).
  Size screenSize() const;
  // Where in the drawable the game shows.
  Viewport viewport() const;

  // These take effect on an open window.
  void setHooks(WindowHooks hooks);
  // Which keys play which column (the default: KeyMap's own).
  void setKeyMap(const KeyMap& map);
  void setIcon(const Image& icon);
  // Drawn in the game's design units at the game's scale and height, copies side by side.
  void setBackdrop(std::shared_ptr<const DisplayObject> backdrop);
  void setRenderer(RendererChoice choice);
  Presenter presenter() const;
  // Whether drawing in the window is done on the CPU: no GPU, a software GL or SDL's software renderer.
  bool drawsOnCpu() const;
  uint64_t framesPresented() const;
  // The rows of the game's viewport the last presented frame redrew (the whole width).
  PixelBox lastRedraw() const;

 private:
  struct Window;
  std::unique_ptr<Window> window_;
};

}  // namespace kf
