#pragma once
// The home scene: one vertical strip with two resting positions. At the top it shows the last song
// played (the record of its artist, its number and title, the play button); pushed up by
// STRIP_PUSH units it shows four option boxes and the message envelope. Between the two, the record
// turns, grows and fades and the play button and song label rise and fade, following the strip.
//
//   construction    artwork, the strip lifted to the top of the screen, the remembered position
//   buildScene      record and label, the option boxes, the strip's scrolling, the listeners
//   checkMessages   the envelope: its new-message mark, dimmed when the inbox is empty
//   destroyScene    drops the scene's and the strip's listeners
//
// A release anywhere snaps the strip, one frame later, to the nearer resting position and remembers it.
#include <array>
#include <memory>
#include <vector>

#include "keyfall/screen/Scene.h"
#include "lumen/Scroller.h"
#include "platform/Clip.h"
#include "platform/TextField.h"

class Shell;
class Waiter;

class HomeScreen : public Scene {
 public:
  static constexpr int STRIP_PUSH = 706;   // from the top resting position to the options
  static constexpr int TOP_MARGIN = 100;   // the strip's top limit below the screen's top edge
  static constexpr int BOTTOM_EDGE = 864;  // above the bottom bar
  static constexpr float SNAP_SECONDS = 0.3f;
  static constexpr float PRESSED_SCALE = 0.8f;
  static constexpr float EMPTY_INBOX_ALPHA = 0.65f;
  static constexpr float PLAYABLE_ALPHA = 0.9f;  // the play button answers only near the top position
  // How far the name of the game at the strip's foot moves, per unit of additional screen height.
  static constexpr float WORDMARK_SPREAD = 0.45f;
  static constexpr float WORDMARK_NAME_FOOT = 70;  // the foot of the name, above the wordmark's origin
  static constexpr float EDGE_MARGIN = 16;         // between a group in view and the screen's bottom edge

  // What an option box offers, by the frame it shows (frame = option + 1).
  enum Option : int { FREE_DIAMOND = 0, SHARE = 1, LEADERBOARDS = 2, RANDOM_SONG = 3, INSTRUMENT = 4 };

  explicit HomeScreen(Shell& shell, bool shouldPlaySound = true);
  ~HomeScreen() override;
  void buildScene() override;
  void destroyScene() override;
  void fitScreen(float additionalHeight) override;
  kf::DisplayObject* mainButton() override { return playButton; }
  void checkMessages();

  // --- Parts and state (public, as the shell and the tests read them) ---
  Scroller* container = nullptr;
  int containerIniY = 0;
  int containerMiddleY = 0;
  std::vector<kf::DisplayObject*> selectableObjects;
  bool shouldPlaySound = true;

  kf::Clip* disco = nullptr;
  kf::DisplayObject* songLabel = nullptr;
  kf::DisplayObject* playButton = nullptr;
  kf::DisplayObject* envelope = nullptr;
  kf::DisplayObject* scrollHint = nullptr;  // fades with the record
  kf::DisplayObject* backHint = nullptr;    // the options view's way back down, shown as the record fades
  std::array<kf::Clip*, 4> items{};
  std::array<kf::Clip*, 4> optionButtons{};  // the optionBtn of each box, for the frame it shows
  std::array<Option, 4> options{FREE_DIAMOND, SHARE, LEADERBOARDS, RANDOM_SONG};

  // The strip's place between its resting positions: 1 at the top, 0 at the options, unlimited.
  float rate() const;

 private:
  Shell& shell_;          // the shell that made it
  float laidOutFor_ = 0;  // the additional height the scene is laid out for
  void setOption(int box);
  void showSong();  // the record and the label of the song play starts
  void placeStrip();
  void onUpdate(const kf::Event& e);
  void onTap(const kf::Event& e);
  void onPress(const kf::Event& e);
  void onRelease(const kf::Event& e);
  void onPointerOut(const kf::Event& e);
  void onStageRelease(const kf::Event& e);
  void snap();
  void runAction(kf::DisplayObject& element);
  void play();
  void stopListening();
  void spreadForTallScreens(float additionalHeight);
  void onWheel(const kf::Event& e);
  void snapTo(int target);
  // Where the artwork placed the strip, the name of the game and the envelope, before any screen's lift.
  float stripPlacedY_ = 0;
  float wordmarkPlacedY_ = 0;
  float envelopePlacedY_ = 0;

  // The farthest the finger has moved up or down since it went down (pressPoint_).
  void noteFingerTravel(kf::Point finger);

  std::shared_ptr<Waiter> snapWaiter_;
  kf::Point pressPoint_;
  float fingerTravel_ = 0;
};
