#pragma once
// The house network's advert on screen: a full-screen card for a song the player does not own, above
// everything (the pop-up window included), taking every touch. A card offers "GET THIS SONG" (the song
// list, opened at the song); a video plays the song's first notes through the note player while its
// countdown runs. Either shows its close button, `adClose`, once its countdown has run out. The shell
// builds it, installs it as the house network's display and is told when it opens and closes, so that
// the game holds still behind it.
//
//   Hooks           the shell's part: the game held while the advert shows, released after
//   hasAdvert       a song to promote exists: one the player does not own
//   open            picks the song, fills the card, silences the game, plays a video's first notes
//   setSecondsLeft  the countdown; at 0 the close button takes its place
//   close           off the screen; the notes stop, the interface cues are ready again
//   onClick         adClose closes; "GET THIS SONG" closes and opens the song list at the song, as
//                   the list's artwork places it
//
// The song promoted is one the player does not own, one that can be bought when there is one.
//
// Its taps and its frame step are its own subscriptions, outside the context registry: the game's
// listeners are paused while it shows, and no scene switch or round start may stop it.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "native/HouseAdDisplay.h"
#include "platform/Clip.h"
#include "platform/DisplayObject.h"
#include "platform/TextField.h"

class Shell;

class HouseAd : public kf::DisplayObject, public HouseAdDisplay {
 public:
  struct Hooks {
    std::function<void()> opened;  // the advert is on screen
    std::function<void()> closed;  // it is gone
  };

  // `host` is where the advert is put while it shows, on top of its children.
  HouseAd(kf::DisplayObject& host, Shell& shell, Hooks hooks);
  ~HouseAd() override;

  bool hasAdvert() const override;
  void open(std::string_view network, Format format, int seconds) override;
  void setSecondsLeft(int seconds) override;
  void close() override;
  // The screen changed shape: the header keeps the top, the card the middle.
  void fitScreen(float additionalHeight);

  // --- Parts and state (public, as the tests read them) ---
  int32_t song = -1;
  Format format = Format::Card;
  kf::Clip* disco = nullptr;
  kf::TextField* songTitle = nullptr;
  kf::TextField* songArtist = nullptr;
  kf::TextField* networkLbl = nullptr;
  kf::TextField* seconds = nullptr;
  kf::DisplayObject* songBtn = nullptr;
  kf::DisplayObject* rewardLbl = nullptr;
  kf::DisplayObject* countdown = nullptr;
  kf::DisplayObject* adClose = nullptr;

 private:
  float laidOutFor_ = 0;  // the additional height the advert is laid out for
  void onClick(const kf::Event& e);
  void onFrame(const kf::Event& e);
  void playFirstNotes(double seconds) const;

  kf::DisplayObject& host_;
  Shell& shell_;
  Hooks hooks_;
  kf::Listener click_;
  kf::Listener frame_;
  bool showing_ = false;
};
