// What the window's events mean to the game, checked on hand-made SDL events: no window needed.
#include <gtest/gtest.h>

#include <SDL.h>

#include <utility>
#include <vector>

#include "backend/WindowInput.h"
#include "platform/Stage.h"

namespace kf {
namespace {

TEST(GameViewport, PortraitWindowsAreWholeWiderOnesGetACentredAreaOfTheGamesShape) {
  struct Case {
    int w, h;
    Viewport expected;
  };
  for (Case c : {Case{640, 1136, {0, 0, 640, 1136}}, Case{1080, 1920, {0, 0, 1080, 1920}},
                 Case{527, 936, {0, 0, 527, 936}}, Case{400, 1000, {0, 0, 400, 1000}},
                 Case{768, 1024, {95, 0, 577, 1024}}, Case{1920, 1080, {656, 0, 608, 1080}},
                 Case{1200, 700, {403, 0, 394, 700}}, Case{3840, 1080, {1616, 0, 608, 1080}},
                 Case{0, 0, {0, 0, 1, 1}}}) {
    const Viewport v = gameViewport(c.w, c.h);
    EXPECT_EQ(v, c.expected) << c.w << "x" << c.h << " gives " << v.x << "," << v.y << " " << v.width << "x"
                             << v.height;
  }
}

SDL_Event mouse(uint32_t type, int x, int y, uint32_t when = 10000) {
  SDL_Event e{};
  e.type = type;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = x;
  e.button.y = y;
  e.button.timestamp = when;
  return e;
}

SDL_Event finger(uint32_t type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  e.tfinger.timestamp = 10000;
  return e;
}

SDL_Event window(SDL_WindowEventID id, uint32_t when = 10000) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = id;
  e.window.timestamp = when;
  return e;
}

SDL_Event key(SDL_Keycode sym, uint16_t mod = KMOD_NONE, bool repeat = false, uint32_t type = SDL_KEYDOWN) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

// A window of the given size in points, drawn at `density` pixels per point; the stage fits the viewport
// as the back end sets it.
struct Window {
  WindowInput input;
  Stage stage;
  Window(int w, int h, int density = 1) {
    input.setWindowSize(w, h, w * density, h * density);
    stage.setScreenSize(input.viewport().width, input.viewport().height);
  }
};

TEST(WindowInput, TouchesReachTheGameThroughTheViewportAndNowhereOutsideIt) {
  Window landscape(960, 540, 2);  // a 1920 by 1080 drawable
  ASSERT_EQ(landscape.input.viewport(), (Viewport{656, 0, 608, 1080}));
  Stage& stage = landscape.stage;

  // The middle of the window is the middle of the game.
  landscape.input.handle(mouse(SDL_MOUSEBUTTONDOWN, 480, 270), stage);
  EXPECT_TRUE(stage.isTouchDown(0));
  EXPECT_NEAR(stage.pointerPosition(0).x, 384, 0.5);
  EXPECT_NEAR(stage.pointerPosition(0).y, stage.visibleArea().y + stage.visibleArea().height / 2, 0.5);
  // Dragged off the game and let go there: the touch still ends.
  landscape.input.handle(mouse(SDL_MOUSEBUTTONUP, 20, 270), stage);
  EXPECT_FALSE(stage.isTouchDown(0));

  // A press in the sky beside the game starts nothing, nor does its release over the game end anything.
  landscape.input.handle(mouse(SDL_MOUSEBUTTONDOWN, 100, 270), stage);
  EXPECT_FALSE(stage.isTouchDown(0));
  landscape.input.handle(finger(SDL_FINGERDOWN, 7, 0.95f, 0.5f), stage);
  EXPECT_FALSE(stage.isTouchDown(1));
  landscape.input.handle(finger(SDL_FINGERUP, 7, 0.5f, 0.5f), stage);
  landscape.input.handle(mouse(SDL_MOUSEBUTTONUP, 480, 270), stage);
  EXPECT_FALSE(stage.isTouchDown(0));

  // A finger on the game's right edge lands at the design's right edge.
  landscape.input.handle(finger(SDL_FINGERDOWN, 8, (656 + 607.5f) / 1920, 1.0f - 0.5f / 1080), stage);
  ASSERT_TRUE(stage.isTouchDown(1));
  EXPECT_NEAR(stage.pointerPosition(1).x, 768, 1.5);
  EXPECT_NEAR(stage.pointerPosition(1).y, 1024, 1);

  // A portrait window is the game as before: its bottom corner is the design's bottom corner.
  Window portrait(640, 1136);
  ASSERT_EQ(portrait.input.viewport(), (Viewport{0, 0, 640, 1136}));
  portrait.input.handle(mouse(SDL_MOUSEBUTTONDOWN, 0, 1135), portrait.stage);
  ASSERT_TRUE(portrait.stage.isTouchDown(0));
  EXPECT_NEAR(portrait.stage.pointerPosition(0).x, 0, 0.5);
  EXPECT_NEAR(portrait.stage.pointerPosition(0).y, 1024, 1.5);
}

TEST(WindowInput, TheWheelOverTheGameAsksItsContentToMoveFortyUnitsANotch) {
  struct Recorder {
    std::vector<float> moves;
    void onWheel(const Event& e) { moves.push_back(e.wheelY); }
  } recorder;
  struct Case {
    const char* what;
    float preciseY;
    uint32_t direction;
    int x, which;
    std::vector<float> moves;
  };
  const Case cases[] = {
      {"a notch away from the player pulls the content down", 1, SDL_MOUSEWHEEL_NORMAL, 480, 0, {40}},
      {"a notch towards the player pushes it up", -1, SDL_MOUSEWHEEL_NORMAL, 480, 0, {-40}},
      {"a flipped wheel turns the other way", 1, SDL_MOUSEWHEEL_FLIPPED, 480, 0, {-40}},
      {"a touchpad's short scroll moves as far as its share of a notch",
       0.25f,
       SDL_MOUSEWHEEL_NORMAL,
       480,
       0,
       {10}},
      {"beside the game it moves nothing", 1, SDL_MOUSEWHEEL_NORMAL, 100, 0, {}},
      {"a wheel made up from a touch is not one",
       1,
       SDL_MOUSEWHEEL_NORMAL,
       480,
       static_cast<int>(SDL_TOUCH_MOUSEID),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window landscape(960, 540, 2);
    landscape.stage.addEventListener(EventType::Wheel, Listener::of<&Recorder::onWheel>(&recorder));
    recorder.moves.clear();
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.which = static_cast<uint32_t>(c.which);
    e.wheel.preciseY = c.preciseY;
    e.wheel.y = static_cast<int>(c.preciseY);
    e.wheel.direction = c.direction;
    e.wheel.mouseX = c.x;
    e.wheel.mouseY = 270;
    landscape.input.handle(e, landscape.stage);
    EXPECT_EQ(recorder.moves, c.moves);
    if (!c.moves.empty()) {
      EXPECT_NEAR(landscape.stage.pointerPosition(0).x, 384, 0.5) << "the pointer is where it scrolls";
    }
  }
}

TEST(WindowInput, DesktopKeys) {
  struct Case {
    SDL_Event event;
    WindowAction action;
  };
  Window w(640, 1136);
  for (const Case& c :
       {Case{key(SDLK_F11), WindowAction::ToggleFullscreen},
        Case{key(SDLK_RETURN, KMOD_LALT), WindowAction::ToggleFullscreen},
        Case{key(SDLK_KP_ENTER, KMOD_RALT), WindowAction::ToggleFullscreen},
        Case{key(SDLK_RETURN), WindowAction::None}, Case{key(SDLK_ESCAPE), WindowAction::Back},
        Case{key(SDLK_ESCAPE, KMOD_NONE, true), WindowAction::None},
        Case{key(SDLK_F11, KMOD_NONE, true), WindowAction::None},
        Case{key(SDLK_F12), WindowAction::Screenshot}, Case{key(SDLK_a), WindowAction::None}})
    EXPECT_EQ(w.input.handle(c.event, w.stage), c.action) << SDL_GetKeyName(c.event.key.keysym.sym);
}

// Every key the window does not keep for itself goes down and up once to the key handlers.
struct KeyLog {
  std::vector<std::pair<bool, KeyPress>> sent;  // down or up, and the press
  void attach(WindowInput& input) {
    input.setKeyHandlers({[this](const KeyPress& p) { sent.emplace_back(true, p); },
                          [this](const KeyPress& p) { sent.emplace_back(false, p); }});
  }
};

TEST(WindowInput, KeysGoToTheKeyHandlersWithoutRepeats) {
  Window w(640, 1136);
  KeyLog log;
  log.attach(w.input);
  EXPECT_EQ(w.input.handle(key(SDLK_d), w.stage), WindowAction::None);
  EXPECT_EQ(w.input.handle(key(SDLK_d, KMOD_NONE, true), w.stage), WindowAction::None);
  EXPECT_EQ(w.input.handle(key(SDLK_RETURN, KMOD_LALT), w.stage), WindowAction::ToggleFullscreen);
  EXPECT_EQ(w.input.handle(key(SDLK_ESCAPE), w.stage), WindowAction::Back);
  EXPECT_EQ(w.input.handle(key(SDLK_RETURN), w.stage), WindowAction::None);
  w.input.handle(key(SDLK_ESCAPE, KMOD_NONE, false, SDL_KEYUP), w.stage);
  w.input.handle(key(SDLK_d, KMOD_NONE, false, SDL_KEYUP), w.stage);
  ASSERT_EQ(log.sent.size(), 3u);
  EXPECT_TRUE(log.sent[0].first);
  EXPECT_EQ(log.sent[0].second.column, 0);
  EXPECT_EQ(log.sent[1].second.role, KeyRole::Confirm);
  EXPECT_FALSE(log.sent[2].first);
  EXPECT_EQ(log.sent[2].second.touchId, log.sent[0].second.touchId);
  EXPECT_FALSE(w.stage.isTouchDown(0)) << "a key is no touch of the stage";
}

// A controller plugged in while the game runs is opened and plays; pulled out, what it held lets go.
// SDL's virtual controller stands in for a real one.
TEST(WindowInput, ControllersAreTakenAndDroppedWhileTheGameRuns) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  Window w(640, 1136);
  KeyLog log;
  log.attach(w.input);
  auto pump = [&] {
    SDL_Event e;
    while (SDL_PollEvent(&e)) w.input.handle(e, w.stage);
  };
  const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                               SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  pump();
  ASSERT_EQ(w.input.padsOpen(), 1);
  SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
  ASSERT_NE(joystick, nullptr);
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_X, 1);
  SDL_JoystickUpdate();
  pump();
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 1);
  SDL_JoystickUpdate();
  pump();
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_X, 0);
  SDL_JoystickUpdate();
  pump();
  ASSERT_EQ(log.sent.size(), 3u);
  EXPECT_EQ(log.sent[0].second.column, 0);
  EXPECT_EQ(log.sent[0].second.source, KeySource::Pad);
  EXPECT_EQ(log.sent[1].second.column, 3);
  EXPECT_EQ(log.sent[1].second.role, KeyRole::Back);
  EXPECT_FALSE(log.sent[2].first);
  EXPECT_EQ(log.sent[2].second.column, 0);

  SDL_JoystickDetachVirtual(device);
  pump();
  EXPECT_EQ(w.input.padsOpen(), 0);
  ASSERT_EQ(log.sent.size(), 4u);
  EXPECT_FALSE(log.sent[3].first) << "B, still held, is let go";
  EXPECT_EQ(log.sent[3].second.column, 3);
  w.input.closePads();
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST(WindowInput, PausesWhileThePlayerIsAwayAndSwallowsTheClickThatBringsTheWindowBack) {
  Window w(640, 1136);
  Stage& stage = w.stage;
  // The focus a window gets when it first shows is no return: the first click is a tap.
  EXPECT_EQ(w.input.handle(window(SDL_WINDOWEVENT_FOCUS_GAINED, 100), stage), WindowAction::None);
  w.input.handle(mouse(SDL_MOUSEBUTTONDOWN, 320, 500, 120), stage);
  EXPECT_TRUE(stage.isTouchDown(0));
  w.input.handle(mouse(SDL_MOUSEBUTTONUP, 320, 500, 130), stage);

  EXPECT_EQ(w.input.handle(window(SDL_WINDOWEVENT_FOCUS_LOST), stage), WindowAction::Pause);
  EXPECT_EQ(w.input.handle(window(SDL_WINDOWEVENT_MINIMIZED), stage), WindowAction::None);
  EXPECT_EQ(w.input.handle(window(SDL_WINDOWEVENT_RESTORED), stage), WindowAction::None) << "still unfocused";
  EXPECT_TRUE(w.input.paused());
  // The click that focuses the window may come just before the focus or just after it.
  w.input.handle(mouse(SDL_MOUSEBUTTONDOWN, 320, 500, 20000), stage);
  EXPECT_FALSE(stage.isTouchDown(0));
  w.input.handle(mouse(SDL_MOUSEBUTTONUP, 320, 500, 20050), stage);
  EXPECT_EQ(w.input.handle(window(SDL_WINDOWEVENT_FOCUS_GAINED, 20060), stage), WindowAction::Resume);
  w.input.handle(mouse(SDL_MOUSEBUTTONDOWN, 320, 500, 20080), stage);
  EXPECT_FALSE(stage.isTouchDown(0));
  w.input.handle(mouse(SDL_MOUSEBUTTONUP, 320, 500, 20120), stage);
  w.input.handle(mouse(SDL_MOUSEBUTTONDOWN, 320, 500, 20200), stage);
  EXPECT_TRUE(stage.isTouchDown(0)) << "the next click is a tap";
  w.input.handle(mouse(SDL_MOUSEBUTTONUP, 320, 500, 20250), stage);

  // Minimised while focused, then back: one pause, one resume. A focus got back by the keyboard
  // leaves a later click alone.
  EXPECT_EQ(w.input.handle(window(SDL_WINDOWEVENT_MINIMIZED), stage), WindowAction::Pause);
  EXPECT_EQ(w.input.handle(window(SDL_WINDOWEVENT_FOCUS_LOST), stage), WindowAction::None);
  EXPECT_EQ(w.input.handle(window(SDL_WINDOWEVENT_FOCUS_GAINED, 30000), stage), WindowAction::Resume);
  EXPECT_FALSE(w.input.paused());
  w.input.handle(mouse(SDL_MOUSEBUTTONDOWN, 320, 500, 30000 + WindowInput::kFocusClickMillis + 1), stage);
  EXPECT_TRUE(stage.isTouchDown(0));
}

}  // namespace
}  // namespace kf
