#pragma once
// The song list: the whole catalogue as one scrolling list, one entry per song in catalogue order.
// An owned song shows its number, its best stars and a play button; a song not owned shows a lock and
// how it is obtained: a price in notes or diamonds (a tap buys it), the level that unlocks it (taps are
// ignored) or the bonus wheel (a tap says so). The list reopens where the player left it, also after a
// restart.
//
//   construction         artwork, the list lifted by the additional height and set up at the
//                        remembered position, a feedback note
//   buildScene           the list takes presses 100 ms later, so the tap that opened the scene is not
//                        one of its own
//   destroyScene         remembers the list's position, stops the list
//   setItem              fills an entry view with a song (the list's fill callback)
//   handleItemSelection  what a released button does, by the picture it shows
//   onSongBought         once the economy has sold the song (SharedInterface::buySong): the cue, the
//                        entry shown as owned
//
// Filling an entry allocates nothing: its texts have room for the catalogue's longest, and numbers are
// written into buffers of their own.
#include <array>
#include <cstdint>

#include "keyfall/player/SharedInterfaceOperations.h"
#include "keyfall/screen/Scene.h"
#include "lumen/DynScroller.h"
#include "platform/Clip.h"
#include "platform/Runtime.h"
#include "platform/TextField.h"

class Shell;

class MusicScreen : public Scene {
 public:
  static constexpr int ACTIVATION_MILLIS = 100;
  static constexpr int WINDOW_MARGIN = 250;  // the window is the screen's height less this
  static constexpr float NOT_OWNED_ALPHA = 0.9f;
  static constexpr int STAR_SLOTS = 5;
  // The pictures of an entry's parts.
  static constexpr int NUMBER_FRAME = 1;
  static constexpr int LOCK_FRAME = 2;
  static constexpr int STAR_EMPTY = 1;
  static constexpr int STAR_FILLED = 2;
  // What a tap on the button does, by the picture it shows.
  enum ButtonFrame : int { PLAY = 1, NOTES_PRICE = 2, DIAMONDS_PRICE = 3, LEVEL_LOCK = 4, WHEEL_LOCK = 5 };

  explicit MusicScreen(Shell& shell);
  ~MusicScreen() override;
  void buildScene() override;
  void destroyScene() override;
  void fitScreen(float additionalHeight) override;
  const DynScroller* listInView() const override { return menu; }
  // The play button of the entry in the middle of the list's window, when its song is owned.
  kf::DisplayObject* mainButton() override;

  void setItem(kf::DisplayObject& view, int index);
  void handleItemSelection(kf::DisplayObject& element);
  void onSongBought(kf::DisplayObject& view, int index);

  // --- Parts and state (public, as the shell, the snapshot and the tests read them) ---
  DynScroller* menu = nullptr;
  kf::TimerId myInterval = -1;

 private:
  Shell& shell_;          // the shell that made it
  float laidOutFor_ = 0;  // the additional height the scene is laid out for
  // An entry view's parts, found once; `song` is the catalogue index it shows.
  struct Entry {
    kf::DisplayObject* view = nullptr;
    kf::TextField* songTitle = nullptr;
    kf::TextField* songArtist = nullptr;
    kf::Clip* numberIcon = nullptr;
    kf::TextField* number = nullptr;  // on the number picture of numberIcon
    kf::DisplayObject* starHud = nullptr;
    std::array<kf::Clip*, STAR_SLOTS> stars{};
    kf::Clip* button = nullptr;
    std::array<kf::TextField*, WHEEL_LOCK + 1> labels{};  // lbl, by the button's picture
    int song = -1;
  };

  void findParts(Entry& entry, kf::DisplayObject& view);
  Entry* entryShowing(const kf::DisplayObject& part);
  void play(int index);
  void buy(Entry& entry, int shopWindow);

  std::array<Entry, DynScroller::MAX_POOL> entries_{};
};
