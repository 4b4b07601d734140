#pragma once
// The tab bar at the foot of the menu scenes: four tabs (home, songs, bonus wheel, settings), each
// opening its scene, the current one shown selected (its second picture, a white label; the others their
// first, a black label). Tabs react on press, and only while the bar is nearly opaque (the wheel dims it
// while it spins). Two marks: on the bonus tab while a wheel spin waits, on the settings tab while the
// cloud holds newer progress; they are refreshed every 20 s and when the network date arrives.
//
//   construction     artwork, position (iniX, iniY), setMenu: the tab of the current scene selected,
//                    the marks and their timer, the press listener under "bottomBarCtx"
//   selectTab        selects a tab and opens its scene as `opening` asks, cutting the cues playing on the
//                    cue track first; the selected tab does nothing
//   setNotification  both marks
//   destroy          stops the timer and drops the press listener (the shell calls it)
#include <array>
#include <string>

#include "keyfall/screen/SceneName.h"
#include "platform/Clip.h"
#include "platform/DisplayObject.h"
#include "platform/Runtime.h"

class Shell;

class BottomBar : public kf::DisplayObject {
 public:
  static inline const std::string bottomBarContext = "bottomBarCtx";
  static constexpr float iniX = 98;
  static constexpr float iniY = 935;
  // The design's y where the band's backing begins to fade in (it is opaque from BAND_OPAQUE down): a
  // scene's content at rest ends above it or lies wholly behind it.
  static constexpr float BAND_TOP = iniY - 30;
  static constexpr float BAND_OPAQUE = iniY - 4;
  static constexpr int MARK_REFRESH_MILLIS = 20000;
  static constexpr float TAPPABLE_ALPHA = 0.9f;  // tabs react only above this opacity
  static constexpr int FRAME_IDLE = 1;
  static constexpr int FRAME_SELECTED = 2;

  explicit BottomBar(Shell& shell);
  ~BottomBar() override;

  void selectTab(kf::Clip* tab, SceneOpening opening = {});
  void setNotification();
  void destroy();

  // --- Parts (public, as the shell, the screens and the tests read them) ---
  kf::Clip* homeButton = nullptr;
  kf::Clip* musicButton = nullptr;
  kf::Clip* bonusButton = nullptr;
  kf::Clip* settingsButton = nullptr;
  std::array<kf::Clip*, 4> tabs{};  // home, music, bonus, settings
  kf::TimerId myInterval = -1;

 private:
  Shell& shell_;  // the shell that made it
  void setMenu();
  void onPress(const kf::Event& e);
  void showSelected(const kf::Clip* chosen);
};
