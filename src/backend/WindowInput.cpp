/*
 * Translates SDL events into touches and wheel moves on the Stage, key presses for the handlers in
 * keys_, or a WindowAction that the caller has to carry out. handle() is the entry point: it sorts
 * events by type, and input that it delivers itself comes back as None. Positions pass through
 * drawable pixels, then become relative to the viewport, and the Stage turns them into design
 * units. That chain relies on the sizes stored by setWindowSize(), so these must be current before
 * events are handled. Focus state set by window events also decides whether presses and wheel
 * moves count.
 */
#include "backend/WindowInput.h"

#include <algorithm>
#include <cmath>

namespace kf {

// Has to run again after each size change, because the viewport and the factors are stored here.
// With 400 points across 800 pixels the factor is 2, so mouse x 100 becomes pixel 200. The lower
// bound of 1 keeps a zero size from dividing by zero or giving a zero factor.
void WindowInput::setWindowSize(int pointsWidth, int pointsHeight, int pixelWidth, int pixelHeight) {
  viewport_ = gameViewport(pixelWidth, pixelHeight);
  pointsToPixelsX_ =
      static_cast<float>(std::max(1, pixelWidth)) / static_cast<float>(std::max(1, pointsWidth));
  pointsToPixelsY_ =
      static_cast<float>(std::max(1, pixelHeight)) / static_cast<float>(std::max(1, pointsHeight));
  pixelWidth_ = std::max(1, pixelWidth);
  pixelHeight_ = std::max(1, pixelHeight);
}

Point WindowInput::mouseToPixels(int x, int y) const {
  return {static_cast<float>(x) * pointsToPixelsX_, static_cast<float>(y) * pointsToPixelsY_};
}

// SDL gives finger positions as fractions of the window, so they scale by the pixel size directly:
// 0.5 of 800 pixels is 400.
Point WindowInput::fingerToPixels(float x, float y) const {
  return {x * static_cast<float>(pixelWidth_), y * static_cast<float>(pixelHeight_)};
}

// The Stage's screen starts at the viewport's corner: with the viewport at x 300, pixel 500 is
// passed as 200. Nothing is clamped, so points left of or above the viewport come out negative.
Point WindowInput::toDesign(const Stage& stage, Point pixels) const {
  return stage.screenToDesign(
      {pixels.x - static_cast<float>(viewport_.x), pixels.y - static_cast<float>(viewport_.y)});
}

// Decides whether a press may start a touch, for the mouse and fingers alike.
bool WindowInput::takesPress(Point pixels, uint32_t when) {
  if (!focused_) return false;
  if (focusClickPending_) {
    // Cleared whatever the timing, so at most one press is swallowed for each return of the focus.
    focusClickPending_ = false;
    if (when - focusedAt_ <= kFocusClickMillis) return false;
  }
  return viewport_.contains(pixels);
}

// Ids run from 1 to kFingerSlots, since the mouse touches as 0. The lowest free slot is taken:
// with 1 and 2 down, lifting 1 gives the next finger 1 again.
int WindowInput::acquireFinger(SDL_FingerID finger) {
  if (int id = findFinger(finger); id > 0) return id;
  for (int i = 0; i < kFingerSlots; ++i) {
    if (!fingerUsed_[static_cast<size_t>(i)]) {
      fingerUsed_[static_cast<size_t>(i)] = true;
      fingers_[static_cast<size_t>(i)] = finger;
      return i + 1;
    }
  }
  return -1;  // more fingers than ids: ignored
}

int WindowInput::findFinger(SDL_FingerID finger) const {
  for (int i = 0; i < kFingerSlots; ++i)
    if (fingerUsed_[static_cast<size_t>(i)] && fingers_[static_cast<size_t>(i)] == finger) return i + 1;
  return -1;
}

WindowAction WindowInput::onWindowEvent(const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      return WindowAction::Resized;
    case SDL_WINDOWEVENT_EXPOSED:
      return WindowAction::Exposed;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      focused_ = false;
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      // Only a return counts: the focus a new window gets is no click to swallow.
      if (!focused_) {
        // Arms takesPress() to drop the click that brought the window back.
        focusClickPending_ = true;
        focusedAt_ = e.timestamp;
      }
      focused_ = true;
      minimised_ = false;  // a window with the focus is on screen
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      minimised_ = true;
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      minimised_ = false;
      break;
    default:
      return WindowAction::None;
  }
  // Focus and minimising combine into one state, and only a change of it is reported. If losing
  // the focus is followed by minimising, the first gives Pause and the second None; Resume needs
  // both undone.
  const bool away = !focused_ || minimised_;
  if (away == paused_) return WindowAction::None;
  paused_ = away;
  return away ? WindowAction::Pause : WindowAction::Resume;
}

WindowAction WindowInput::onKey(const SDL_KeyboardEvent& e) {
  // Auto-repeat is dropped, so a held key is pressed once and a held F11 toggles once.
  if (e.repeat) return WindowAction::None;
  switch (e.keysym.sym) {
    case SDLK_F11:
      return WindowAction::ToggleFullscreen;
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      return WindowAction::Back;
    case SDLK_F12:
      return WindowAction::Screenshot;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      if (e.keysym.mod & KMOD_ALT) return WindowAction::ToggleFullscreen;
      // Enter without Alt goes on to the game as an ordinary key.
      break;
    default:
      break;
  }
  sendKey(keyMap_.key(e.keysym.sym), true);
  return WindowAction::None;
}

void WindowInput::onKeyUp(const SDL_KeyboardEvent& e) {
  // Every release goes on, even of a key pressed with Alt: letting go of a key not held does nothing.
  switch (e.keysym.sym) {
    // The presses of these keys never reach the handlers, so their releases are held back too.
    case SDLK_F11:
    case SDLK_F12:
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      return;
    default:
      sendKey(keyMap_.key(e.keysym.sym), false);
  }
}

// A wheel notch (or as much touchpad travel) asks the content to move kWheelStep design units; away
// from the player (y > 0, unless the system flips it) pulls it down, as on every desktop.
void WindowInput::onWheel(const SDL_MouseWheelEvent& e, Stage& stage) const {
  const Point p = mouseToPixels(e.mouseX, e.mouseY);
  if (!focused_ || !viewport_.contains(p)) return;
  // preciseY can be fractional: half a notch moves half of kWheelStep.
  float notches = e.preciseY;
  if (e.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
  if (notches != 0) stage.wheel(toDesign(stage, p), notches * kWheelStep);
}

void WindowInput::sendKey(const KeyPress& press, bool down) const {
  const auto& handler = down ? keys_.down : keys_.up;
  if (handler) handler(press);
}

// Slots count from 0, unlike finger ids, so callers test for a negative result.
int WindowInput::padSlot(SDL_JoystickID instance) const {
  for (size_t i = 0; i < pads_.size(); ++i)
    if (pads_[i].controller && pads_[i].instance == instance) return static_cast<int>(i);
  return -1;
}

int WindowInput::padsOpen() const {
  return static_cast<int>(
      std::count_if(pads_.begin(), pads_.end(), [](const Pad& p) { return p.controller; }));
}

void WindowInput::onPadAdded(int deviceIndex) {
  // The added event carries a device index, while removal and button events carry the instance id,
  // so the slot is stored under the latter.
  const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  if (instance < 0 || padSlot(instance) >= 0) return;  // SDL tells of a controller open already again
  auto free = std::find_if(pads_.begin(), pads_.end(), [](const Pad& p) { return !p.controller; });
  // With every slot taken the controller stays unopened.
  if (free == pads_.end()) return;
  SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
  if (!controller) return;
  *free = {controller, instance, {}};
}

void WindowInput::onPadRemoved(SDL_JoystickID instance) {
  const int slot = padSlot(instance);
  if (slot < 0) return;
  Pad& pad = pads_[static_cast<size_t>(slot)];
  // Held buttons are released before the slot is emptied; afterwards a late release would find no
  // slot, and the key would stay down for the game.
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
    if (pad.held.test(static_cast<size_t>(b)))
      sendKey(KeyMap::padButton(slot, static_cast<SDL_GameControllerButton>(b)), false);
  }
  SDL_GameControllerClose(pad.controller);
  pad = {};
}

void WindowInput::onPadButton(const SDL_ControllerButtonEvent& e, bool down) {
  const int slot = padSlot(e.which);
  // The range check comes before the button is used as an index into held.
  if (slot < 0 || e.button >= SDL_CONTROLLER_BUTTON_MAX) return;
  Pad& pad = pads_[static_cast<size_t>(slot)];
  if (pad.held.test(e.button) == down) return;  // a repeat, or a release of nothing held
  pad.held.set(e.button, down);
  sendKey(KeyMap::padButton(slot, static_cast<SDL_GameControllerButton>(e.button)), down);
}

// Sends no releases, unlike onPadRemoved(). Emptying each slot means a second call closes nothing
// twice.
void WindowInput::closePads() {
  for (Pad& pad : pads_) {
    if (pad.controller) SDL_GameControllerClose(pad.controller);
    pad = {};
  }
}

WindowAction WindowInput::handle(const SDL_Event& e, Stage& stage) {
  switch (e.type) {
    case SDL_QUIT:
      return WindowAction::Quit;
    case SDL_WINDOWEVENT:
      return onWindowEvent(e.window);
    case SDL_KEYDOWN:
      return onKey(e.key);
    case SDL_KEYUP:
      onKeyUp(e.key);
      break;
    case SDL_CONTROLLERDEVICEADDED:
      onPadAdded(e.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      onPadRemoved(e.cdevice.which);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      onPadButton(e.cbutton, e.type == SDL_CONTROLLERBUTTONDOWN);
      break;
    case SDL_MOUSEBUTTONDOWN:
      // SDL can also report a touch as a mouse event; without this check one finger would touch
      // both as 0 and under its own id.
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
      if (const Point p = mouseToPixels(e.button.x, e.button.y); takesPress(p, e.button.timestamp)) {
        stage.touchDown(toDesign(stage, p), 0);
      } else {
        // Remembers a refused press so that its release is swallowed too, and the Stage gets no
        // touchUp without a touchDown.
        mouseHeldOutside_ = true;
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
      if (mouseHeldOutside_) {
        mouseHeldOutside_ = false;
        break;
      }
      stage.touchUp(toDesign(stage, mouseToPixels(e.button.x, e.button.y)), 0);
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which != SDL_TOUCH_MOUSEID)
        stage.touchMove(toDesign(stage, mouseToPixels(e.motion.x, e.motion.y)), 0);
      break;
    case SDL_MOUSEWHEEL:
      if (e.wheel.which != SDL_TOUCH_MOUSEID) onWheel(e.wheel, stage);
      break;
    case SDL_FINGERDOWN:
      // A refused finger gets no id, so its later motion and release find none and are ignored
      // without a flag like the mouse's.
      if (const Point p = fingerToPixels(e.tfinger.x, e.tfinger.y); takesPress(p, e.tfinger.timestamp)) {
        if (int id = acquireFinger(e.tfinger.fingerId); id > 0) stage.touchDown(toDesign(stage, p), id);
      }
      break;
    case SDL_FINGERMOTION:
      if (int id = findFinger(e.tfinger.fingerId); id > 0)
        stage.touchMove(toDesign(stage, fingerToPixels(e.tfinger.x, e.tfinger.y)), id);
      break;
    case SDL_FINGERUP:
      if (int id = findFinger(e.tfinger.fingerId); id > 0) {
        stage.touchUp(toDesign(stage, fingerToPixels(e.tfinger.x, e.tfinger.y)), id);
        // Freed only after touchUp has used the id; id - 1 is the slot's index.
        fingerUsed_[static_cast<size_t>(id - 1)] = false;
      }
      break;
    default:
      break;
  }
  return WindowAction::None;
}

}  // namespace kf
