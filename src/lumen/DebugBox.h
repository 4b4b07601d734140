#pragma once
// A small on-screen log for development: a tinted box with the last five lines, newest on top, that
// keeps itself above its siblings. Nothing in the game creates it, so staticLog goes nowhere until a
// developer adds the box to the display.
//
//   getInstance           the one box, created on first call; shown or hidden by the flag
//   staticLog             logs to the box when it exists; otherwise nothing
//   log                   adds a line; the oldest of five drops off
//   addKeyboardDebugging  calls a function on every key press delivered to the box (keyPressed)
//   update                per frame: to the top of its parent, visibility toggle at its left edge; its
//                         own subscription, outside the context registry, so no round or scene stops it
//   releaseInstance       forgets the box (tests)
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/DisplayObject.h"
#include "platform/TextField.h"

class DebugBox : public kf::DisplayObject {
 public:
  static constexpr int LINES = 5;
  static constexpr float WIDTH = 290;
  static constexpr float HEIGHT = 90;
  static constexpr float LINE_WIDTH = 280;
  static constexpr float LINE_SPACING = 15;
  // The pointer must stay this close to the box's left edge, for more than TOGGLE_FRAMES frames, to
  // flip its visibility.
  static constexpr float TOGGLE_DISTANCE = 20;
  static constexpr int TOGGLE_FRAMES = 30;

  // The caller adds the box to the display; it must have a parent before its first frame.
  static std::shared_ptr<DebugBox> getInstance(bool visible = true);
  static void staticLog(std::string_view text);
  static bool exists();
  static void releaseInstance();

  DebugBox();
  ~DebugBox() override;

  void log(std::string_view text);
  void addKeyboardDebugging(std::function<void()> callback);
  void keyPressed();
  void update(const kf::Event& e);

  // The text of a line, 0 being the newest.
  const std::string& lineText(int index) const;

  int counter = 0;
  std::function<void()> keyCallback;

 private:
  std::array<std::shared_ptr<kf::TextField>, LINES> lines_;
  kf::Listener step_;
};
