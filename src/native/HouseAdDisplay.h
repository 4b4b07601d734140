#pragma once
// Where the house network's adverts appear: the game's own promotion of its songs, drawn by the game
// (it knows the catalogue, the player's songs and the note player). The shell installs one
// (HouseNetwork::setDisplay); the networks call it, one advert at a time.
//
//   Format          a card (interstitials, the more-apps page) or a video (rewarded videos)
//   hasAdvert       whether there is anything to promote
//   open            puts the advert on screen, closable after `seconds`
//   setSecondsLeft  the whole seconds until it can be closed; 0 shows its close button
//   close           takes it off the screen
#include <cstdint>
#include <string_view>

class HouseAdDisplay {
 public:
  enum class Format : uint8_t { Card, Video };

  virtual ~HouseAdDisplay() = default;
  virtual bool hasAdvert() const = 0;
  virtual void open(std::string_view network, Format format, int seconds) = 0;
  virtual void setSecondsLeft(int seconds) = 0;
  virtual void close() = 0;
};
