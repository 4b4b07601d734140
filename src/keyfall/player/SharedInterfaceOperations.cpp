#include "keyfall/player/SharedInterfaceOperations.h"

#include <limits>

#include "keyfall/music/Songs.h"
#include "keyfall/player/SharedInterfaceWritable.h"
#include "lumen/DateGetter.h"
#include "lumen/Memory.h"

namespace SharedInterface {

namespace {

int32_t held(Item item) {
  switch (item) {
    case Item::Hearts:
      return hearts;
    case Item::Notes:
      return notes;
    case Item::Diamonds:
      return diamonds;
  }
  return 0;
}

Outcome ended(Memory::Batch& group) {
  return group.commit() ? Outcome::Done : Outcome::NotStored;
}

// The one purchase rule: enough of the currency, then the grant and the price in one group. A grant
// the rules refuse is not paid for.
template <class Grant>
Outcome purchase(Item currency, int32_t price, Grant grant) {
  if (price < 0 || held(currency) < price) return Outcome::NotEnough;
  Memory::Batch group;
  if (!grant()) return Outcome::Refused;
  (void)loseItem(currency, price);  // held >= price, checked above
  return ended(group);
}

bool isSongPosition(int32_t position) {
  return position >= 0 && position < static_cast<int32_t>(songData.size()) &&
         position < static_cast<int32_t>(Songs::songInfo.size());
}

void forget(std::optional<kf::DateTime>& stamp, Variable variable) {
  stamp.reset();
  saveSharedVariable(variable);
}

}  // namespace

// --- Economy ---

Outcome buySong(int32_t position) {
  if (!isSongPosition(position)) return Outcome::Refused;
  const SongRecord& song = Songs::songInfo[static_cast<size_t>(position)];
  std::optional<Item> currency;
  if (song.type == PRICING_TYPE_NOTES) currency = Item::Notes;
  if (song.type == PRICING_TYPE_DIAMONDS) currency = Item::Diamonds;
  if (!currency) return Outcome::Refused;
  return purchase(*currency, song.price, [position] {
    unlockSong(position);
    return true;
  });
}

Outcome buyInstrument(int32_t position) {
  if (position < 0 || position >= static_cast<int32_t>(instrumentData.size()) ||
      position >= static_cast<int32_t>(Songs::instruments.size()))
    return Outcome::Refused;
  return purchase(Item::Notes, Songs::instruments[static_cast<size_t>(position)].price, [position] {
    unlockInstrument(position);
    return true;
  });
}

Outcome buyShopOffer(Item product, const ShopOffer& offer) {
  std::optional<Item> currency;
  if (offer.type == PRICING_TYPE_NOTES) currency = Item::Notes;
  if (offer.type == PRICING_TYPE_DIAMONDS) currency = Item::Diamonds;
  if (!currency) return Outcome::Refused;
  return purchase(*currency, offer.price, [&] { return getItem(product, offer.amount); });
}

Outcome spendHeartForRound() {
  if (hearts < 1) return Outcome::NotEnough;
  Memory::Batch group;
  (void)loseItem(Item::Hearts, 1);  // at least one, checked above
  if (totalGamesPlayed < std::numeric_limits<int32_t>::max()) ++writable::totalGamesPlayed;
  saveSharedVariable(Variable::totalGamesPlayed);
  return ended(group);
}

Outcome grantWheelPrize(WheelPrize prize, int32_t amount, int32_t position) {
  // A level the prize reaches, or a song and its leaderboard count, come with it.
  Memory::Batch group;
  bool given = true;
  switch (prize) {
    case WheelPrize::Notes:
      given = getItem(Item::Notes, amount);
      break;
    case WheelPrize::Diamonds:
      given = getItem(Item::Diamonds, amount);
      break;
    case WheelPrize::Hearts:
      given = getItem(Item::Hearts, amount);
      break;
    case WheelPrize::Xp:
      getXP(amount);
      break;
    case WheelPrize::Song:
      unlockSong(position);
      break;
    case WheelPrize::Instrument:
      unlockInstrument(position);
      break;
  }
  const Outcome outcome = ended(group);
  return given ? outcome : Outcome::Refused;
}

Outcome grantGameOverPrizes(int32_t notesEarned, int32_t experience) {
  Memory::Batch group;
  (void)getItem(Item::Notes, notesEarned);  // notes are never refused
  getXP(experience);
  return ended(group);
}

OpenedMessage openOldestMessage() {
  OpenedMessage opened;
  opened.message = getOldestMessageMetadata();
  if (!opened.message) return opened;
  // The prize and the removal in one group, or a restart would award the prize again.
  Memory::Batch group;
  opened.icon = awardMessageBonus();
  deleteOldestMessage();
  opened.outcome = ended(group);
  return opened;
}

Outcome takeFreeDiamonds() {
  if (lastDiamondBonusDate) return Outcome::Refused;
  // The diamonds and the stamp that holds the next ones back are one grant; the stamp is a copy of the
  // current date, never the date itself.
  Memory::Batch group;
  (void)getItem(Item::Diamonds, FREE_DIAMONDS);  // diamonds are never refused
  writable::lastDiamondBonusDate = currentDate();
  saveSharedVariable(Variable::lastDiamondBonusDate);
  return ended(group);
}

Outcome grantVideoDiamond() {
  Memory::Batch group;
  (void)getItem(Item::Diamonds, 1);  // diamonds are never refused
  return ended(group);
}

Outcome grantExtraSpin() {
  Memory::Batch group;
  forget(writable::lastBonusDate, Variable::lastBonusDate);
  return ended(group);
}

Outcome refillHeart() {
  const std::optional<kf::DateTime> now = currentDate();
  // The heart and the start of the next span are one grant, or a restart would grant it again.
  Memory::Batch group;
  const bool given = getItem(Item::Hearts, 1);
  if (now) {
    writable::lastLifeDate = now;
    saveSharedVariable(Variable::lastLifeDate);
  }
  const Outcome outcome = ended(group);
  return given ? outcome : Outcome::Refused;
}

// --- The wheel ---

bool wheelSpinDue(bool dateKnown) {
  return dateKnown && !getTimeDifference(lastBonusDate, WHEEL_SPIN_HOURS, 0);
}

bool extraSpinOffered(bool videoReady) {
  return videoReady && hasExtraSpin;
}

Outcome stampWheelSpin() {
  Memory::Batch group;
  writable::hasExtraSpin = !hasExtraSpin;
  saveSharedVariable(Variable::hasExtraSpin);
  writable::lastBonusDate = lastDate;
  saveSharedVariable(Variable::lastBonusDate);
  return ended(group);
}

// --- The clock ---

std::optional<kf::DateTime> currentDate() {
  return lastDate ? lastDate : DateGetter::state.lastFetchedDate;
}

// lastDate and the fetched date are one value, the current moment of every countdown: a step moves both.
void advanceClock() {
  if (lastDate) writable::lastDate = lastDate->plusMillis(CLOCK_STEP_MILLIS);
  if (DateGetter::state.lastFetchedDate)
    DateGetter::state.lastFetchedDate = DateGetter::state.lastFetchedDate->plusMillis(CLOCK_STEP_MILLIS);
}

void takeNetworkDate() {
  writable::lastDate = DateGetter::state.lastFetchedDate;
  saveSharedVariable(Variable::lastDate);
  checkCurrentDateGot();
  if (!lastDate) setAllDatesAsNull();
}

void endHeartCountdown() {
  forget(writable::lastLifeDate, Variable::lastLifeDate);
}

void endWheelCountdown() {
  forget(writable::lastBonusDate, Variable::lastBonusDate);
}

void endFreeDiamondsCountdown() {
  forget(writable::lastDiamondBonusDate, Variable::lastDiamondBonusDate);
}

// --- Bookkeeping ---
// Each value is checked against what its variable can hold; a refusal is logged by setSharedVariable.

void selectSong(int32_t position) {
  (void)setSharedVariable(Variable::lastSelectedIndex, kf::Value(position));
}

void selectInstrument(int32_t position) {
  (void)setSharedVariable(Variable::selectedInstrumentIndex, kf::Value(position));
}

void rememberSongListPosition(int32_t y) {
  (void)setSharedVariable(Variable::musicScreenScrollerPosition, kf::Value(y));
}

void rememberInstrumentListPosition(int32_t y) {
  (void)setSharedVariable(Variable::instrumentScreenScrollerPosition, kf::Value(y));
}

void rememberHomeListPosition(int32_t y) {
  writable::homeScreenScrollerPosition = y;
}

void rememberSettingsListPosition(int32_t y) {
  writable::settingsScreenScrollerPosition = y;
}

void setGameCenterID(const std::string& id) {
  (void)setSharedVariable(Variable::gameCenterID, kf::Value(id));
}

}  // namespace SharedInterface
