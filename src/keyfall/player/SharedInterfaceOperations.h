#pragma once
// What the screens may change of the player: each change is one named operation here, so that the
// player layer is the only writer of the player state. Part of SharedInterface; the screens read the
// state (SharedInterface.h) and call these, never setSharedVariable or the store.
//
//   economy        buySong, buyInstrument, buyShopOffer (one purchase rule: enough funds, then the
//                  grant and the price as one group), spendHeartForRound, grantWheelPrize,
//                  grantGameOverPrizes, openOldestMessage, takeFreeDiamonds, grantVideoDiamond,
//                  grantExtraSpin, refillHeart
//   the wheel      wheelSpinDue, extraSpinOffered, stampWheelSpin
//   the clock      currentDate, advanceClock, takeNetworkDate, end…Countdown
//   bookkeeping    selectSong, selectInstrument, the lists' remembered positions, setGameCenterID
//
// Every economy operation is one group of the store (Memory::Batch): kept all or nothing. It answers
// with an Outcome; NotEnough and Refused change nothing. Bookkeeping is a write of its own; a failure
// of it is the store's to report (a scroll position lost costs the player nothing).
#include <cstdint>
#include <optional>
#include <string>

#include "keyfall/player/Outcome.h"
#include "keyfall/player/SharedInterface.h"
#include "platform/DateTime.h"

namespace SharedInterface {

inline constexpr int32_t FREE_DIAMONDS = 2;         // the shop's hourly gift
inline constexpr int WHEEL_SPIN_HOURS = 1;          // one free spin an hour
inline constexpr int64_t CLOCK_STEP_MILLIS = 1000;  // advanceClock's step

// --- Economy ---
// The song at `position` for its price in notes or diamonds. Refused for a song not sold that way.
Outcome buySong(int32_t position);
// The instrument at `position` for its price in notes.
Outcome buyInstrument(int32_t position);
// `offer.amount` of `product` for its price (in notes or diamonds). Refused when the product cannot be
// given (hearts from 99 on): then nothing is paid either.
Outcome buyShopOffer(Item product, const ShopOffer& offer);
// A heart for a round, and the round counted. NotEnough without a heart.
Outcome spendHeartForRound();

// The wheel's prize kinds, numbered as the slots' pictures are.
enum class WheelPrize : uint8_t { Hearts = 1, Notes, Diamonds, Xp, Song, Instrument };
// The prize of a spin: `amount` of a counter or of experience, or the song or instrument at `position`.
// Hearts from 99 on give nothing (Refused); the spin still counts.
Outcome grantWheelPrize(WheelPrize prize, int32_t amount, int32_t position);
// The round's notes and experience (with the level-up they may bring).
Outcome grantGameOverPrizes(int32_t notes, int32_t experience);

struct OpenedMessage {
  Outcome outcome = Outcome::Refused;  // Refused: the inbox is empty
  std::optional<Message> message;      // the message opened
  int icon = 1;                        // the message window's icon frame (awardMessageBonus)
};
// The oldest message's prize granted and the message removed, as one group.
[[nodiscard]] OpenedMessage openOldestMessage();
// FREE_DIAMONDS and the stamp that holds the next gift back an hour. Refused while the stamp stands.
Outcome takeFreeDiamonds();
// The diamond a watched video gives.
Outcome grantVideoDiamond();
// The spin a watched video gives: the wheel's stamp forgotten.
Outcome grantExtraSpin();
// The heart of a finished refill span, and the start of the next span at the current date.
Outcome refillHeart();

// --- The wheel ---
// A free spin is due: the network date is known and no spin was made in the last WHEEL_SPIN_HOURS.
bool wheelSpinDue(bool dateKnown);
// An extra spin may be offered: a rewarded video is ready and the stored extra-spin flag is set.
bool extraSpinOffered(bool videoReady);
// A spin begins: its stamp at the current date, and the extra-spin flag turned, as one group.
Outcome stampWheelSpin();

// --- The clock ---
// The trusted "now" of every countdown: lastDate, else the last fetched network date; none without.
std::optional<kf::DateTime> currentDate();
// One CLOCK_STEP_MILLIS on both dates, in memory only (the countdowns' second).
void advanceClock();
// The network date just fetched becomes lastDate (stored); a turn of the year forgets it, and without
// a date every timed item is available again.
void takeNetworkDate();
void endHeartCountdown();         // lastLifeDate forgotten
void endWheelCountdown();         // lastBonusDate forgotten
void endFreeDiamondsCountdown();  // lastDiamondBonusDate forgotten

// --- Bookkeeping ---
void selectSong(int32_t position);
void selectInstrument(int32_t position);
void rememberSongListPosition(int32_t y);
void rememberInstrumentListPosition(int32_t y);
void rememberHomeListPosition(int32_t y);      // this run only
void rememberSettingsListPosition(int32_t y);  // this run only
void setGameCenterID(const std::string& id);

}  // namespace SharedInterface
