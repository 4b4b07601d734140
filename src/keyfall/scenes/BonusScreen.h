#pragma once
// The bonus wheel scene: a disc of eight prize slots the player may spin once an hour, measured against
// the network date. Before each showing the slots are filled from the player's level, with a song and an
// instrument the player does not own among them; a tap spins the disc, which slows down under the pin,
// and the slot the pin meets is granted. While the hour runs the wheel is dimmed and counts down; after
// a spin a rewarded video may buy one extra spin. Each spin schedules the wheel's reminder an hour ahead.
//
//   isBonusReady            the network date is known and no spin was made in the last hour
//   hasExtraSpinAvailable   a rewarded video is ready (without asking the networks to load one) and the
//                           stored extra-spin flag is set
//   prizeTable              the eight prizes for the experience the next level needs, the offered song
//                           and instrument (-1 for none) and the one random number in [0, 1) of a showing
//   construction            artwork, the wheel scaled and the parts lifted for the screen, the disc
//                           turned at random, the extra-spin button placed below the top bar and hidden
//   buildScene              fresh prizes and the state, the countdown when the date is known, a note
//   destroyScene            drops the scene's listeners and the countdown; the bottom bar usable again
//
// States (currentState): waiting (dimmed; counting down, or without the network date), ready to spin
// (a tap spins), spinning (the bottom bar dimmed, its tabs inert), got bonus (the prize shown).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "keyfall/screen/Scene.h"
#include "lumen/TimeManager.h"
#include "platform/Clip.h"
#include "platform/Runtime.h"

class Shell;
class InGameScore;

class BonusScreen : public Scene {
 public:
  // None until the scene is first shown.
  enum class State : uint8_t { None, Waiting, ReadyToSpin, Spinning, GotBonus };
  static constexpr State SCREEN_STATE_WAITING = State::Waiting;
  static constexpr State SCREEN_STATE_READY_TO_SPIN = State::ReadyToSpin;
  static constexpr State SCREEN_STATE_SPINNING = State::Spinning;
  static constexpr State SCREEN_STATE_GOT_BONUS = State::GotBonus;
  // The state's name in the snapshot: "", "screenStateWaiting", "screenStateReadyToSpin", …
  static std::string_view stateText(State s);

  // The prize kinds, which are also the pictures of a slot and of the prize icon.
  static constexpr int WHEEL_ICON_FRAME_HEARTS = 1;
  static constexpr int WHEEL_ICON_FRAME_COINS = 2;
  static constexpr int WHEEL_ICON_FRAME_DIAMONDS = 3;
  static constexpr int WHEEL_ICON_FRAME_XP = 4;
  static constexpr int WHEEL_ICON_FRAME_SONG = 5;
  static constexpr int WHEEL_ICON_FRAME_INSTRUMENT = 6;

  // The message panel's pictures.
  static constexpr int MESSAGE_READY = 1;
  static constexpr int MESSAGE_WAITING = 2;  // with the countdown
  static constexpr int MESSAGE_PRIZE = 3;
  static constexpr int MESSAGE_NO_DATE = 4;

  static constexpr int SLOT_COUNT = 8;
  static constexpr int DIGIT_SPACING = 90;
  static constexpr int REMINDER_ID = 8;
  static constexpr int REMINDER_DELAY_SECONDS = 3600;
  static constexpr float SPINNING_BAR_ALPHA = 0.8f;  // the bottom bar's tabs do not react below 0.9
  static constexpr float WAITING_ALPHA = 0.5f;       // the wheel group while no spin is due
  static constexpr int MIN_SPEED = 90;               // a spin starts at 90 to 209 tenths of a degree a frame
  static constexpr int SPEED_RANGE = 120;
  static constexpr int CREEP_SPEED = -10;  // the fastest backward creep, once no slot met the pin

  struct Prize {
    int kind = WHEEL_ICON_FRAME_COINS;
    int32_t amount = 0;  // 0 for a song or an instrument
    bool operator==(const Prize&) const = default;
  };
  using Prizes = std::array<Prize, SLOT_COUNT>;

  bool isBonusReady() const;
  bool hasExtraSpinAvailable() const;
  static Prizes prizeTable(int32_t xpToNextLevel, int32_t song, int32_t instrument, double r);

  explicit BonusScreen(Shell& shell);
  ~BonusScreen() override;
  void buildScene() override;
  void destroyScene() override;
  void fitScreen(float additionalHeight) override;

  // --- Parts and state (public, as the shell, the snapshot and the tests read them) ---
  kf::DisplayObject* roulette = nullptr;
  kf::DisplayObject* wheelBase = nullptr;  // beneath the wheel group, undimmed, at its place and scale
  kf::DisplayObject* wheel = nullptr;
  kf::DisplayObject* pin = nullptr;
  kf::Clip* message = nullptr;
  kf::DisplayObject* extraBtn = nullptr;
  std::array<kf::Clip*, SLOT_COUNT> options{};     // the slots p1 to p8
  std::array<InGameScore*, SLOT_COUNT> amounts{};  // each slot's digits (its igs)
  Prizes prizes{};                                 // what each slot holds now
  State currentState = State::None;
  int randSpeed = 0;      // tenths of a degree per frame
  int32_t randSong = -1;  // the song offered, -1 for none
  int32_t randInstrument = -1;
  bool hasUnlockedItem = false;             // the prize won is a song or an instrument
  int wonSlot = 0;                          // 1 to 8 once a slot met the pin, else 0
  std::optional<Countdown> timeDifference;  // while the countdown runs
  kf::TimerId myInterval = -1;

 private:
  Shell& shell_;          // the shell that made it
  float laidOutFor_ = 0;  // the additional height the scene is laid out for
  void scaleRoulette();
  void keepBaseUnderWheel();
  void layOut();
  void makeDigits();
  void setState();
  void drawPrizes();
  void setSlot(int slot);
  // The message panel shows `frame`, rising into place from `rise` units down over `seconds`.
  void showMessage(int frame, float rise, float seconds);
  void onTap(const kf::Event& e);
  void spin();
  void onSpin(const kf::Event& e);
  void seekWinner();
  void award(int slot);
  void startCountdown();
  void onTick();
  void showExtraButton();
  void hideExtraButton();
  void throb(float toScale);
  void setBarAlpha(float barAlpha);

  float messageY_ = 0;  // the panel's resting place
};
