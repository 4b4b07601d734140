#pragma once
// The status strip at the top of every menu scene and the game-over screen: the level with its
// experience fill, and the hearts, notes and diamonds counters. It runs the heart refill (a heart every
// five minutes, which also advances the current date by a second each second), opens the level window
// and the shops when its counters are tapped, and is the one place where a heart is spent to start a
// round.
//
//   construction            artwork, position (iniX, iniY), listeners under "topBarCtx", the cue list
//   setContainers           first showing: sets up the four counters, asks for the network date
//   onTimeFetched           the date arrived: (re)starts the heart refill countdown
//   updateDisplay           a counter's new value; "xp" steps the level display level by level
//   displayAddOn            a counter's tag: countdown style without a text, gain style with one
//   hideAllAddOns           fades the level, notes and diamonds tags
//   dropLifeAndStartSong    spends a heart and starts the round, or opens the hearts shop
//   setTaps                 the tap switch (the game-over screen turns taps off while it counts)
//   destroy                 stops the countdown and drops the bar's listeners (the shell calls it)
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumen/TimeManager.h"
#include "platform/Clip.h"
#include "platform/DisplayObject.h"
#include "platform/Runtime.h"
#include "platform/TextField.h"

class Shell;

class TopBar : public kf::DisplayObject {
 public:
  static inline const std::string topBarContext = "topBarCtx";
  static constexpr float iniX = 394;
  static constexpr int REFILL_MINUTES = 5;  // one heart per span

  enum class Taps : uint8_t { Off, On };

  explicit TopBar(Shell& shell);
  ~TopBar() override;

  void setContainers();
  void onTimeFetched();
  void updateDisplay(const std::string& name, const std::string& value);
  void displayAddOn(kf::DisplayObject* container, const std::string& text = "");
  void hideAllAddOns();
  void dropLifeAndStartSong();
  void setTaps(Taps taps) { taps_ = taps; }
  Taps taps() const { return taps_; }
  void destroy();
  // The screen changed shape: the bar goes to the new top edge (the shell's topY).
  void fitScreen();

  // --- Parts and state (public, as the screens and the tests read them) ---
  float iniY = 0;  // the shell's topY: the top edge of the visible screen
  kf::DisplayObject* levelContainer = nullptr;
  kf::DisplayObject* heartsContainer = nullptr;
  kf::DisplayObject* notesContainer = nullptr;
  kf::DisplayObject* diamondsContainer = nullptr;
  kf::DisplayObject* dropIcon = nullptr;
  kf::TimerId myInterval = -1;
  std::optional<Countdown> timeDifference;

  int shownLevel() const { return shownLevel_; }

 private:
  Shell& shell_;  // the shell that made it
  void onAdded(const kf::Event& e);
  void onClick(const kf::Event& e);
  void setAsProgressBar(kf::DisplayObject* container);
  void setAsLabel(kf::DisplayObject* container, int iconFrame, int32_t value);
  void updateLevelLabel();
  void onLevelLabelUpdated();
  void onTick();
  void onTimeCompleted();

  kf::DisplayObject* containerNamed(std::string_view counterName) const;
  float addOnRestY(const kf::DisplayObject* container) const;

  int shownLevel_ = 0;
  Taps taps_ = Taps::On;
  bool spending_ = false;  // a heart was spent: the bar answers nothing until the round replaces it
  bool containersSet_ = false;
  float addOnY_[4] = {0, 0, 0, 0};  // each tag's resting y, by counter (level, hearts, notes, diamonds)
};
