#include "keyfall/bars/HouseAd.h"

#include <array>
#include <cmath>
#include <memory>
#include <optional>

#include "keyfall/music/MMLManager.h"
#include "keyfall/music/Songs.h"
#include "keyfall/player/SharedInterfaceOperations.h"
#include "keyfall/shell/Shell.h"
#include "lumen/Log.h"
#include "native/HouseNetwork.h"
#include "native/Screen.h"
#include "platform/Runtime.h"
#include "platform/audio/MmlCompiler.h"
#include "platform/render/Artwork.h"

namespace SI = SharedInterface;

namespace {

// A video's notes end this long before its countdown, so the close button comes in silence.
constexpr double kQuietEnd = 0.5;
constexpr int kMidiKeys = 128;
constexpr float kRecordTurn = 1.5f;  // degrees a frame while a video plays

size_t songCount() {
  return std::min(Songs::songInfo.size(), SI::songData.size());
}

bool notOwned(size_t song) {
  return song < songCount() && !SI::songData[song].hasAcquired;
}

// Songs bought with notes or diamonds: the song list sells them, so the card's button leads somewhere.
bool forSale(size_t song) {
  const std::string_view type = Songs::songInfo[song].type;
  return notOwned(song) && (type == SI::PRICING_TYPE_NOTES || type == SI::PRICING_TYPE_DIAMONDS);
}

// One of the songs that pass `accept`, drawn uniformly; -1 when none does.
template <class Accept>
int32_t drawSong(Accept accept) {
  int count = 0;
  for (size_t i = 0; i < songCount(); ++i) count += accept(i) ? 1 : 0;
  if (count == 0) return -1;
  int n = kf::Runtime::get().random().nextInt(0, count);
  for (size_t i = 0; i < songCount(); ++i) {
    if (accept(i) && n-- == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

// The song's compiled events up to `seconds`; every note still sounding then ends there.
kf::SequenceHandle firstNotes(std::string_view mml, double seconds) {
  const kf::SequenceHandle whole = kf::compileMml(mml);
  auto cut = std::make_shared<kf::Sequence>();
  cut->text = whole->text;
  cut->seconds = seconds;
  std::array<int, kMidiKeys> sounding{};
  for (const kf::SequenceEvent& e : whole->events) {
    if (e.seconds >= seconds) break;
    cut->events.push_back(e);
    if (e.kind == kf::EventKind::NoteOn) {
      ++sounding[e.key];
      ++cut->notes;
    } else if (e.kind == kf::EventKind::NoteOff && sounding[e.key] > 0) {
      --sounding[e.key];
    }
  }
  for (size_t key = 0; key < sounding.size(); ++key) {
    for (int n = 0; n < sounding[key]; ++n) {
      kf::SequenceEvent off;
      off.seconds = seconds;
      off.kind = kf::EventKind::NoteOff;
      off.key = static_cast<uint8_t>(key);
      cut->events.push_back(off);
    }
  }
  return cut;
}

// A song the player does not own, one for sale when there is one; -1 when every song is theirs.
int32_t pickSong() {
  const int32_t forSaleSong = drawSong(forSale);
  return forSaleSong >= 0 ? forSaleSong : drawSong(notOwned);
}

// The song list opens with the entry of `song` at its top when it stands this far up: its set-up place
// (lifted by the screen's additional height, as the list lifts itself) less one entry spacing per song.
std::optional<int32_t> songListPosition(int32_t songIndex) {
  auto art = kf::Artwork::load("songsScene");
  if (!art) return std::nullopt;
  const kf::DisplayObject* menu = art.value()->findByName("menu");
  const kf::DisplayObject* first = menu ? menu->findByName("item0") : nullptr;
  const kf::DisplayObject* second = menu ? menu->findByName("item1") : nullptr;
  if (!first || !second) return std::nullopt;
  const float spacing = std::fabs(second->y - first->y);
  const float top = menu->y - static_cast<float>(Screen::getAdditionalHeight());
  return static_cast<int32_t>(top - spacing * static_cast<float>(songIndex));
}

}  // namespace

HouseAd::HouseAd(kf::DisplayObject& host, Shell& shell, Hooks hooks)
    : host_(host), shell_(shell), hooks_(std::move(hooks)) {
  name = "houseAd";
  click_ = kf::Listener::of<&HouseAd::onClick>(this);
  frame_ = kf::Listener::of<&HouseAd::onFrame>(this);
  // The artwork's root is the advert itself: the sky is its picture, so every touch lands on it.
  if (auto art = kf::Artwork::loadInto(*this, "houseAd"); !art) {
    Log::debug(art.error().message);
    return;
  }
  disco = kf::descendantAs<kf::Clip>(this, "disco");
  songTitle = kf::descendantAs<kf::TextField>(this, "songTitle");
  songArtist = kf::descendantAs<kf::TextField>(this, "songArtist");
  networkLbl = kf::descendantAs<kf::TextField>(this, "networkLbl");
  seconds = kf::descendantAs<kf::TextField>(this, "seconds");
  songBtn = findByName("songBtn");
  rewardLbl = findByName("rewardLbl");
  countdown = findByName("countdown");
  adClose = findByName("adClose");
  for (kf::DisplayObject* button : {songBtn, adClose}) {
    if (button) button->mouseChildren = false;
  }
  // A tall screen shows more sky above the design: the header goes to its top, the card to its middle.
  laidOutFor_ = 0;
  fitScreen(Screen::getAdditionalHeight());
}

void HouseAd::fitScreen(float additionalHeight) {
  const float lift = additionalHeight - laidOutFor_;
  laidOutFor_ = additionalHeight;
  Screen::shiftLaidOut(getChildByName("header"), -lift);
  Screen::shiftLaidOut(getChildByName("card"), -lift / 2);
}

HouseAd::~HouseAd() {
  if (showing_) {
    removeEventListener(kf::EventType::Click, click_);
    removeEventListener(kf::EventType::EnterFrame, frame_);
  }
}

bool HouseAd::hasAdvert() const {
  for (size_t i = 0; i < songCount(); ++i) {
    if (notOwned(i)) return true;
  }
  return false;
}

void HouseAd::open(std::string_view network, Format shownFormat, int secondsToClose) {
  format = shownFormat;
  song = pickSong();
  // Every song became the player's since the advert loaded: it promotes one of theirs.
  if (song < 0 && songCount() > 0) song = drawSong([](size_t) { return true; });
  if (song >= 0) {
    const SongRecord& record = Songs::songInfo[static_cast<size_t>(song)];
    if (disco) disco->gotoAndStop(record.artist);
    if (songTitle) songTitle->setText(std::string(record.title));
    if (songArtist) songArtist->setText(std::string(record.artist));
  }
  if (networkLbl) networkLbl->setText(std::string(network));
  if (disco) disco->rotation = 0;
  if (songBtn) songBtn->visible = format == Format::Card;
  if (rewardLbl) rewardLbl->visible = format == Format::Video;
  setSecondsLeft(secondsToClose);

  host_.addChild(self());
  if (!showing_) {
    addEventListener(kf::EventType::Click, click_);
    addEventListener(kf::EventType::EnterFrame, frame_);
  }
  showing_ = true;
  if (hooks_.opened) hooks_.opened();
  // The game's own sound stops; a video's notes take its place.
  MMLManager::killPlayingSounds();
  if (format == Format::Video) playFirstNotes(secondsToClose - kQuietEnd);
}

void HouseAd::playFirstNotes(double length) const {
  if (song < 0 || !SI::hasSound) return;
  MMLManager::onDriverSequenceOn(firstNotes(Songs::songInfo[static_cast<size_t>(song)].mml, length),
                                 MMLManager::CUE_TRACK);
}

void HouseAd::setSecondsLeft(int secondsLeft) {
  if (seconds) seconds->setText(std::to_string(secondsLeft));
  if (countdown) countdown->visible = secondsLeft > 0;
  if (adClose) adClose->visible = secondsLeft <= 0;
}

void HouseAd::close() {
  if (!showing_) return;
  showing_ = false;
  removeEventListener(kf::EventType::Click, click_);
  removeEventListener(kf::EventType::EnterFrame, frame_);
  removeFromParent();
  // Whatever the advert still played ends here; the interface cues are ready again, the feedback
  // melody where it was.
  MMLManager::killPlayingSounds();
  if (hooks_.closed) hooks_.closed();
}

void HouseAd::onClick(const kf::Event& e) {
  if (!e.target) return;
  if (e.target == adClose) {
    HouseNetwork::pressClose();
    return;
  }
  if (e.target != songBtn) return;
  const int32_t chosen = song;
  HouseNetwork::pressAdvert();
  if (chosen < 0) return;
  if (const std::optional<int32_t> position = songListPosition(chosen))
    SI::rememberSongListPosition(*position);
  shell_.switchScene(Shell::SONGS_SCENE);
}

// Whatever was added above it since (a window opened by a service) goes beneath it again. A video's
// record turns while its notes play.
void HouseAd::onFrame(const kf::Event&) {
  if (kf::DisplayObject* owner = parent(); owner && owner->childIndex(this) != owner->numChildren() - 1)
    owner->setChildIndex(this, owner->numChildren() - 1);
  if (disco && format == Format::Video && countdown && countdown->visible) disco->rotation += kRecordTurn;
}
