#pragma once
// What the desktop window's events mean to the game: where in the window the game shows, touches in
// design units, the keys a desktop player expects, and the player leaving and coming back.
//
//   Viewport / gameViewport   the area of the drawable that shows the game (platform/render/WideWindow.h)
//   WindowInput               one SDL event at a time (handle): touches go to the stage, keys and
//                             controller buttons to the key handlers (setKeyHandlers) as KeyPresses,
//                             everything else comes back as a WindowAction for the back end to carry out
//
// Input rules:
//   - a press or a finger that lands outside the viewport goes nowhere (it, its moves and its release)
//   - the mouse is touch 0, fingers take touches 1 to 9 in the order they land
//   - the mouse wheel and a touchpad's scroll over the viewport go to the stage (Stage::wheel)
//   - F11 and Alt+Enter toggle fullscreen, Escape (or a device's back key) is Back, F12 is Screenshot
//   - every other key goes down and up through the key handlers, after the KeyMap; repeats are dropped
//   - a game controller connected is opened (up to KeyMap::kPadSlots at once); its buttons are keys;
//     removed, it is closed and the buttons it held are let go
//   - focus lost or the window minimised: Pause; focused and shown again: Resume (once each)
//   - the press that gives the window its focus back (arriving while unfocused, or within
//     kFocusClickMillis of the focus) is not a tap
#include <SDL.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>

#include "backend/KeyMap.h"
#include "platform/Geometry.h"
#include "platform/Stage.h"
#include "platform/render/WideWindow.h"

namespace kf {

// Exposed: the window's picture was lost (uncovered, shown again) and must be drawn anew.
enum class WindowAction : uint8_t {
  None,
  Quit,
  Resized,
  Exposed,
  ToggleFullscreen,
  Back,
  Screenshot,
  Pause,
  Resume
};

class WindowInput {
 public:
  static constexpr uint32_t kFocusClickMillis = 250;
  static constexpr float kWheelStep = 40;  // design units a wheel notch moves the content
  static constexpr int kFingerSlots = 9;

  WindowInput() = default;
  ~WindowInput() { closePads(); }
  WindowInput(const WindowInput&) = delete;
  WindowInput& operator=(const WindowInput&) = delete;

  struct KeyHandlers {
    std::function<void(const KeyPress&)> down;
    std::function<void(const KeyPress&)> up;
  };
  void setKeyHandlers(KeyHandlers handlers) { keys_ = std::move(handlers); }
  void setKeyMap(const KeyMap& map) { keyMap_ = map; }
  // Closes every controller (before SDL's controller subsystem stops).
  void closePads();
  int padsOpen() const;

  // The window's size in points (what mouse positions count in) and in drawable pixels.
  void setWindowSize(int pointsWidth, int pointsHeight, int pixelWidth, int pixelHeight);
  const Viewport& viewport() const { return viewport_; }

  WindowAction handle(const SDL_Event& e, Stage& stage);
  bool paused() const { return paused_; }

 private:
  WindowAction onWindowEvent(const SDL_WindowEvent& e);
  WindowAction onKey(const SDL_KeyboardEvent& e);
  void onKeyUp(const SDL_KeyboardEvent& e);
  void onWheel(const SDL_MouseWheelEvent& e, Stage& stage) const;
  void onPadAdded(int deviceIndex);
  void onPadRemoved(SDL_JoystickID instance);
  void onPadButton(const SDL_ControllerButtonEvent& e, bool down);
  int padSlot(SDL_JoystickID instance) const;
  void sendKey(const KeyPress& press, bool down) const;
  // Window points (the mouse) and normalised window positions (fingers) to drawable pixels; drawable
  // pixels to design units through the viewport.
  Point mouseToPixels(int x, int y) const;
  Point fingerToPixels(float x, float y) const;
  Point toDesign(const Stage& stage, Point pixels) const;
  // Whether a press at `pixels` arriving at `when` (milliseconds) starts a touch.
  bool takesPress(Point pixels, uint32_t when);
  int acquireFinger(SDL_FingerID finger);
  int findFinger(SDL_FingerID finger) const;

  Viewport viewport_;
  float pointsToPixelsX_ = 1;
  float pointsToPixelsY_ = 1;
  int pixelWidth_ = 1;
  int pixelHeight_ = 1;
  bool focused_ = true;
  bool minimised_ = false;
  bool paused_ = false;
  bool focusClickPending_ = false;
  uint32_t focusedAt_ = 0;
  bool mouseHeldOutside_ = false;  // the left button went down where it goes nowhere
  std::array<SDL_FingerID, kFingerSlots> fingers_{};
  std::array<bool, kFingerSlots> fingerUsed_{};
  KeyMap keyMap_;
  KeyHandlers keys_;
  struct Pad {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID instance = -1;
    std::bitset<SDL_CONTROLLER_BUTTON_MAX> held;
  };
  std::array<Pad, KeyMap::kPadSlots> pads_{};
};

}  // namespace kf
