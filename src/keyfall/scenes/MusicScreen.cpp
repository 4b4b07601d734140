/*
 * Shows the catalogue through a small pool of reused entry views and turns a tap on an entry's
 * button into playing, buying or a message. The constructor looks up each view's parts once and
 * keeps them in entries_; the scroller then calls setItem to fill a view with a song and
 * handleItemSelection when a button is released. Both find their entry by walking up from the view
 * or button they are given. The frame an entry's button shows is the record of what a tap does, so
 * filling and tapping must agree on the frame numbers. The list takes presses only between the
 * timer of buildScene and destroyScene, or until a song starts.
 */
#include "keyfall/scenes/MusicScreen.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "keyfall/bars/PopUp.h"
#include "keyfall/bars/TopBar.h"
#include "keyfall/music/MMLManager.h"
#include "keyfall/music/Songs.h"
#include "keyfall/scenes/PriceLook.h"
#include "keyfall/shell/Shell.h"
#include "lumen/DynAnimation.h"
#include "lumen/Log.h"
#include "native/Screen.h"
#include "platform/render/Artwork.h"

namespace SI = SharedInterface;

namespace {

constexpr std::string_view kLevelPrefix = "Level ";
constexpr std::string_view kLevelSuffix = " required";

// The smaller of the two sizes, so that an index below it is valid both in the catalogue and in
// the player's progress.
int songCount() {
  return static_cast<int>(std::min(Songs::songInfo.size(), SI::songData.size()));
}

// Room for every text an entry shows, so that filling one never grows a text.
size_t longestText(std::string_view SongRecord::*field) {
  size_t longest = 0;
  for (const SongRecord& song : Songs::songInfo) longest = std::max(longest, (song.*field).size());
  return longest;
}
// The longest number text is "Level " with 6 characters, a 32-bit number with at most 11 and "
// required" with 9, which makes 26.
constexpr size_t kNumberRoom = 32;

// "<prefix><n><suffix>" in a buffer of its own: the text fields copy it.
std::string_view composeNumber(std::string_view prefix, int32_t n, std::string_view suffix = {}) {
  // One buffer serves every call, so a returned view holds only until the next call and must be
  // used before it.
  static std::array<char, kNumberRoom> buffer;
  char* end = std::copy(prefix.begin(), prefix.end(), buffer.data());
  // The number may not run into the suffix's room: with " required" it has to end before position
  // 23 of 32.
  end = std::to_chars(end, buffer.data() + buffer.size() - suffix.size(), n).ptr;
  end = std::copy(suffix.begin(), suffix.end(), end);
  return {buffer.data(), static_cast<size_t>(end - buffer.data())};
}

void setText(kf::TextField* field, std::string_view text) {
  if (field) field->setText(text);
}

// The button's picture for a song not owned, by how it is obtained; 0 for a type the list offers nothing
// for.
int lockedFrame(std::string_view type) {
  if (type == SI::PRICING_TYPE_NOTES) return MusicScreen::NOTES_PRICE;
  if (type == SI::PRICING_TYPE_DIAMONDS) return MusicScreen::DIAMONDS_PRICE;
  if (type == SI::PRICING_TYPE_LEVEL) return MusicScreen::LEVEL_LOCK;
  if (type == SI::PRICING_TYPE_UNLOCK) return MusicScreen::WHEEL_LOCK;
  return 0;
}

}  // namespace

MusicScreen::MusicScreen(Shell& shell) : shell_(shell) {
  name = sceneText(Shell::SONGS_SCENE);
  // On failure the scene stays empty and menu stays null, which is why the other methods test menu
  // before they use it.
  if (auto art = kf::Artwork::loadInto(*this, "songsScene"); !art) {
    Log::debug("ARTWORK: " + art.error().message);
    return;
  }
  const auto lift = static_cast<float>(Screen::getAdditionalHeight());
  laidOutFor_ = lift;
  // The band above the window stands where the window begins.
  if (kf::DisplayObject* frameTop = getChildByName("frameTop")) frameTop->y -= lift;
  kf::DisplayObject* placed = getChildByName("menu");
  menu = placed ? DynScroller::standIn(*placed) : nullptr;
  if (!menu) return;

  menu->y -= lift;
  // This comes before init because setItem looks up its entry in entries_ and hides a view it does
  // not find there.
  for (size_t i = 0; i < menu->itens.size(); ++i) findParts(entries_[i], *menu->itens[i]);
  menu->init(
      songCount() - 1, Screen::originalY + static_cast<int>(lift) - WINDOW_MARGIN,
      [this](kf::DisplayObject& view, int index) { setItem(view, index); },
      [this](kf::DisplayObject& element) { handleItemSelection(element); });
  // A stored position of -1 means that none is remembered, and the list keeps its own start.
  if (SI::musicScreenScrollerPosition != -1)
    menu->setCustomInitialY(static_cast<float>(SI::musicScreenScrollerPosition));
  // A window or an advert above the list takes the touches: none of them is the list's.
  menu->takesPresses = [this] { return !shell_.sceneCovered(); };
  MMLManager::playCachedSongNote();
}

void MusicScreen::fitScreen(float additionalHeight) {
  // Only the difference from the current layout is moved, so repeated calls do not add up: from
  // 100 to 160 the parts rise by 60, and back to 100 they sink by 60.
  const float lift = additionalHeight - laidOutFor_;
  laidOutFor_ = additionalHeight;
  Screen::shiftLaidOut(getChildByName("frameTop"), -lift);
  if (menu) menu->fitWindow(-lift, Screen::originalY + static_cast<int>(additionalHeight) - WINDOW_MARGIN);
}

MusicScreen::~MusicScreen() {
  // The timer's callback holds this scene, so it must not fire after the scene is gone.
  kf::Runtime::clearTimer(myInterval);
}

void MusicScreen::findParts(Entry& entry, kf::DisplayObject& view) {
  // Measured on the first call only, since the catalogue's longest texts are the same for every
  // view.
  static const size_t titleRoom = longestText(&SongRecord::title);
  static const size_t artistRoom = longestText(&SongRecord::artist);
  entry.view = &view;
  entry.songTitle = kf::descendantAs<kf::TextField>(&view, "songTitle");
  entry.songArtist = kf::descendantAs<kf::TextField>(&view, "songArtist");
  entry.numberIcon = kf::descendantAs<kf::Clip>(&view, "numberIcon");
  entry.starHud = view.findByName("starHud");
  entry.button = kf::descendantAs<kf::Clip>(&view, "button");
  if (entry.songTitle) entry.songTitle->reserveText(titleRoom);
  if (entry.songArtist) entry.songArtist->reserveText(artistRoom);
  // The number sits on one picture of the icon, so it is taken from that frame's content,
  // whichever frame is showing.
  if (entry.numberIcon)
    entry.number = kf::descendantAs<kf::TextField>(entry.numberIcon->frameContent(NUMBER_FRAME), "label");
  // Looks for star0 to star4. The composed name is used up within the call, before the next one
  // overwrites the buffer.
  for (int k = 0; k < STAR_SLOTS; ++k)
    entry.stars[static_cast<size_t>(k)] = kf::descendantAs<kf::Clip>(entry.starHud, composeNumber("star", k));
  if (entry.button) {
    // A tap anywhere on the button is a tap on the button.
    entry.button->mouseChildren = false;
    // Fills slots 2 to 4, the pictures whose text is written here. The other slots stay null, and
    // setText passes over a null field.
    for (int frame = NOTES_PRICE; frame <= LEVEL_LOCK; ++frame)
      entry.labels[static_cast<size_t>(frame)] =
          kf::descendantAs<kf::TextField>(entry.button->frameContent(frame), "lbl");
  }
  for (kf::TextField* label : entry.labels) {
    if (label) label->reserveText(kNumberRoom);
  }
  if (entry.number) entry.number->reserveText(kNumberRoom);
}

void MusicScreen::buildScene() {
  // A second build before the delay is over replaces the pending timer, so at most one is waiting.
  kf::Runtime::clearTimer(myInterval);
  myInterval = kf::Runtime::get().timers().setTimeout(ACTIVATION_MILLIS, [this] {
    // The timer has fired, so its id is dropped and later calls to clearTimer do not refer to it.
    myInterval = -1;
    if (menu) menu->activateHorizontalScroll();
  });
}

void MusicScreen::destroyScene() {
  if (menu) {
    // The position is stored before the list is stopped, rounded to a whole number because that is
    // what the player state keeps.
    SI::rememberSongListPosition(static_cast<int32_t>(std::lround(menu->y)));
  }
  kf::Runtime::clearTimer(myInterval);
  if (menu) menu->deactivate();
}

MusicScreen::Entry* MusicScreen::entryShowing(const kf::DisplayObject& part) {
  // Starts at the part itself and climbs through its parents, so a view, its button or anything
  // deeper leads to the same entry. A part outside the pool gives null.
  for (const kf::DisplayObject* node = &part; node; node = node->parent()) {
    for (Entry& entry : entries_) {
      if (entry.view && entry.view == node) return &entry;
    }
  }
  return nullptr;
}

// --- Filling ---

void MusicScreen::setItem(kf::DisplayObject& view, int index) {
  // Views are reused for other songs, so whatever one state changes (alpha, visibility, frame,
  // mouse handling) must be set again for the next. A property changed in one branch only would
  // show up on the wrong song.
  Entry* entry = entryShowing(view);
  if (!entry || entry->view != &view || index < 0 || index >= songCount()) {
    view.visible = false;
    return;
  }
  // A later tap reads the song from here, so it must match what the view shows.
  entry->song = index;
  // An animation begun for the song shown before must not run on over this one.
  DynAnimation::stopAllAnimations(view);
  const SongRecord& song = Songs::songInfo[static_cast<size_t>(index)];
  const SI::SongProgress& progress = SI::songData[static_cast<size_t>(index)];
  setText(entry->songTitle, song.title);
  setText(entry->songArtist, song.artist);
  kf::Clip* button = entry->button;
  // Undoes the level lock, which switches the button off, in case this view showed such a song
  // before.
  if (button) button->mouseEnabled = true;

  if (progress.hasAcquired) {
    if (entry->numberIcon) entry->numberIcon->gotoAndStop(NUMBER_FRAME);
    // The shown number counts from 1: index 0 reads "1".
    setText(entry->number, composeNumber({}, index + 1));
    view.alpha = 1;
    if (button) {
      button->visible = true;
      button->gotoAndStop(PLAY);
    }
    if (entry->starHud) entry->starHud->visible = true;
    for (int k = 0; k < STAR_SLOTS; ++k) {
      // With 3 stars, slots 0 to 2 are filled and slots 3 and 4 are empty.
      if (kf::Clip* star = entry->stars[static_cast<size_t>(k)])
        star->gotoAndStop(k < progress.stars ? STAR_FILLED : STAR_EMPTY);
    }
    return;
  }

  if (entry->starHud) entry->starHud->visible = false;
  if (entry->numberIcon) entry->numberIcon->gotoAndStop(LOCK_FRAME);
  view.alpha = NOT_OWNED_ALPHA;
  if (!button) return;
  const int frame = lockedFrame(song.type);
  // A type that lockedFrame does not know leaves an entry with its lock but no button, so there is
  // nothing to tap.
  button->visible = frame != 0;
  if (frame == 0) return;
  button->gotoAndStop(frame);
  kf::TextField* label = entry->labels[static_cast<size_t>(frame)];
  if (frame == LEVEL_LOCK) {
    // A price field of 12 reads "Level 12 required": for this type it holds a level, not an
    // amount.
    setText(label, composeNumber(kLevelPrefix, song.price, kLevelSuffix));
    button->mouseEnabled = false;
  } else {
    setText(label, composeNumber({}, song.price));
    const int32_t balance = frame == NOTES_PRICE ? SI::notes : SI::diamonds;
    // A balance equal to the price is enough. This sets only the look: a button in the quiet look
    // still takes taps.
    PriceLook::show(button->frameContent(frame), label, balance >= song.price);
  }
}

// --- Taps ---

kf::DisplayObject* MusicScreen::mainButton() {
  if (!menu) return nullptr;
  // Both points are measured in the same space. With initialY 200 and viewHeight 800 the middle is
  // 600; a list at -400 with a view at 900 and an itemHeight of 160 has its centre at 580, so that
  // entry is 20 away.
  const float middle = static_cast<float>(menu->initialY) + static_cast<float>(menu->viewHeight) / 2;
  const Entry* nearest = nullptr;
  float nearestDistance = 0;
  for (const Entry& entry : entries_) {
    if (!entry.view || !entry.view->visible || !entry.button) continue;
    const float centre = menu->y + entry.view->y + static_cast<float>(menu->itemHeight) / 2;
    const float distance = std::abs(centre - middle);
    if (!nearest || distance < nearestDistance) {
      nearest = &entry;
      nearestDistance = distance;
    }
  }
  // The nearest entry is picked first and tested afterwards: when it is a song not owned the
  // answer is null, even if a neighbour could be played.
  return nearest && nearest->button->currentFrame() == PLAY ? nearest->button : nullptr;
}

void MusicScreen::handleItemSelection(kf::DisplayObject& element) {
  Entry* entry = entryShowing(element);
  // Only the button itself counts, not the rest of the entry, and the song is checked again before
  // it is used as an index.
  if (!entry || &element != entry->button || entry->song < 0 || entry->song >= songCount()) return;
  switch (entry->button->currentFrame()) {
    case PLAY:
      play(entry->song);
      break;
    case NOTES_PRICE:
      buy(*entry, PopUp::COINS_WINDOW);
      break;
    case DIAMONDS_PRICE:
      buy(*entry, PopUp::DIAMONDS_WINDOW);
      break;
    case WHEEL_LOCK:
      shell_.showPopUpWindow(PopUp::ALERT_WINDOW, "LOCKED!", "UNLOCK IT ON THE BONUS WHEEL! KEEP TRYING!");
      MMLManager::playCachedSongNote();
      break;
    default:
      break;
  }
}

// Without a heart the top bar opens the hearts window, and the list and the selection stay as they are.
void MusicScreen::play(int index) {
  TopBar* bar = shell_.shownTopBar();
  if (SI::hearts >= 1) {
    // The list stops before the song is selected, so no further tap can change the choice while
    // the bar starts it.
    if (menu) menu->deactivate();
    SI::selectSong(static_cast<int32_t>(index));
  }
  if (bar) bar->dropLifeAndStartSong();
}

void MusicScreen::buy(Entry& entry, int shopWindow) {
  // The purchase is decided here and not by the look of the price, so a balance that changed since
  // the entry was filled is judged as it is now.
  if (SI::granted(SI::buySong(entry.song))) {
    onSongBought(*entry.view, entry.song);
    return;
  }
  shell_.showPopUpWindow(shopWindow);
  MMLManager::playCachedSongNote();
}

// The economy has taken the price and granted the song (stored or not, the player owns it this run).
void MusicScreen::onSongBought(kf::DisplayObject& view, int index) {
  MMLManager::playCachedSequence(Songs::UI_CUE_EARN);
  // The song now counts as acquired, so refilling takes the owned branch and the price gives way
  // to the play button.
  setItem(view, index);
  // The second tap of a double tap on the price must not spend a heart on the song just bought.
  if (menu) menu->lookChanged(view);
}
