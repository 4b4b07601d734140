#pragma once
// The settings scene: two scroll lists side by side. The settings list shows seven boxes (version,
// instrument, sound, share, rate, follow, cloud data); one screen width to the right, the instrument
// list shows the twenty instruments, bought with notes and chosen there. The instrument box slides the
// instrument list in, the back button slides it out again; only the list in view takes touches.
//
//   construction         artwork, both lists lifted to the top of the screen and opened where they were
//                        left, the back button hidden above the screen
//   buildScene           the start timer (the settings list comes alive, the instrument list slides in
//                        when the opening asks for it) and the back button's tap
//   setItem              fills a settings box by its kind; handleItemSelection runs its button
//   setInstrumentItem    fills an instrument entry; handleInstrumentSelection buys or chooses
//   showInstrumentMenu / hideInstrumentMenu   the slides between the two lists
//   destroyScene         keeps both positions: the settings list's for this run, the instrument list's
//                        in the store
//
// The start timer and every slide are timer and tween work of the scene itself; the lists' own listeners
// live under "ctxScroller" and go as the lists are deactivated with the scene. Filling a view allocates
// nothing: every text has its room from construction, and the cloud box's rich texts are parsed only
// when they change.
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "keyfall/screen/Scene.h"
#include "keyfall/screen/SceneName.h"
#include "lumen/DynScroller.h"
#include "platform/Clip.h"
#include "platform/Runtime.h"

class Shell;

class SettingsScreen : public Scene {
 public:
  // The box kinds; a box's kind is its data index in the settings list and its picture is kind + 1.
  static constexpr int INFO_BOX = 0;
  static constexpr int INSTRUMENT_BOX = 1;
  static constexpr int SOUND_BOX = 2;
  static constexpr int SHARE_BOX = 3;
  static constexpr int RATE_BOX = 4;
  static constexpr int FOLLOW_BOX = 5;
  static constexpr int DATA_BOX = 6;

  // Pictures of an instrument entry's button, and of the sound box's icon.
  static constexpr int FRAME_PRICE = 2;
  static constexpr int FRAME_CHOOSE = 6;
  static constexpr int FRAME_CHOSEN = 7;
  static constexpr int ICON_SOUND_ON = 1;
  static constexpr int ICON_SOUND_OFF = 2;
  // Pictures of the title above the lists.
  static constexpr int TITLE_SETTINGS = 1;
  static constexpr int TITLE_INSTRUMENTS = 2;
  // The cloud data box's two button texts; "SEE" opens the statistics.
  static constexpr std::string_view SYNC_TEXT = "SYNC NOW!";
  static constexpr std::string_view SEE_TEXT = "SEE";

  static constexpr int START_MILLIS = 100;
  static constexpr int START_WITH_INSTRUMENTS_MILLIS = 1500;
  // The screen's height less these is a list's window: its last entry, which reaches past the list's
  // height by its card and shadow, then ends above the bottom bar's band.
  static constexpr int SETTINGS_LIST_MARGIN = 300;
  static constexpr int INSTRUMENT_LIST_MARGIN = 330;
  static constexpr float LIST_SHIFT = 768;        // one screen width between the two lists
  static constexpr float BACK_BUTTON_RISE = 300;  // how far above its place the back button waits
  static constexpr float LEAVING_SECONDS = 0.3f;
  static constexpr float ARRIVING_SECONDS = 0.35f;

  // `opening.openInstruments`: the instrument list slides in right after the scene starts (the home
  // screen's instrument option).
  SettingsScreen(Shell& shell, const SceneOpening& opening);
  ~SettingsScreen() override;
  void buildScene() override;
  void destroyScene() override;
  void fitScreen(float additionalHeight) override;
  const DynScroller* listInView() const override;

  void setItem(kf::DisplayObject& box, int kind);
  void handleItemSelection(kf::DisplayObject& element);
  void setInstrumentItem(kf::DisplayObject& entry, int index);
  void handleInstrumentSelection(kf::DisplayObject& element);
  void showInstrumentMenu();
  void hideInstrumentMenu();

  // --- Parts and state (public, as the shell and the tests read them) ---
  DynScroller* menu = nullptr;
  DynScroller* instrumentMenu = nullptr;
  kf::DisplayObject* backBtn = nullptr;
  kf::Clip* title = nullptr;  // the name of the list in view, on the band above the lists
  kf::TimerId myInterval = -1;
  bool instrumentsInView() const { return instrumentsInView_; }
  // The kind a settings box shows, or the instrument an entry shows; -1 for a view that is not the list's.
  int kindOf(const kf::DisplayObject& box) const;
  int indexOf(const kf::DisplayObject& entry) const;

 private:
  Shell& shell_;          // the shell that made it
  float laidOutFor_ = 0;  // the additional height the scene is laid out for
  bool openInstruments_;  // the start timer slides the instrument list in
  void placeList(DynScroller*& slot, std::string_view partName, int lastIndex, int margin,
                 DynScroller::ItemSetFunc setFunc, DynScroller::ItemSelectFunc selectFunc,
                 int32_t remembered);
  void reserveTexts();
  void onStart();
  void onBackTap(const kf::Event& e);
  void setDataBox(kf::DisplayObject& face);
  void choose(int index);
  void buy(kf::DisplayObject& entry, int index);
  void refillInstrumentBox();
  static int poolPosition(const DynScroller* list, const kf::DisplayObject& part);
  void slide(kf::DisplayObject& part, kf::TweenProperty axis, float to, float seconds,
             std::function<void()> arrived = {});

  // What each pool view shows, by its place in the pool (the entry's own `index`).
  std::array<int, DynScroller::MAX_POOL> boxKinds_{};
  std::array<int, DynScroller::MAX_POOL> entryIndices_{};
  float menuX_ = 0;         // the settings list's x in view
  float instrumentsX_ = 0;  // the instrument list's x out of view, one screen width to the right
  float backShownY_ = 0;    // the back button's y in view
  bool instrumentsInView_ = false;
};
