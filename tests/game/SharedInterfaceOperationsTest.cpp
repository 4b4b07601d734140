// The player's operations: each change the screens ask for is one group of the store, and says what
// became of it.
#include <functional>
#include <limits>
#include <string_view>

#include "game/SharedInterfaceFixture.h"
#include "keyfall/music/Songs.h"
#include "keyfall/player/SharedInterfaceOperations.h"
#include "keyfall/player/SharedInterfaceWritable.h"
#include "lumen/DateGetter.h"
#include "lumen/Memory.h"
#include "support/SongQuery.h"
#include "support/StoreLock.h"

namespace {

namespace SI = SharedInterface;
using SI::Outcome;

using testsupport::firstSongPricedIn;

// The first instrument a new player does not own.
int32_t firstInstrumentForSale() {
  // Lists what is owned in the loaded state, so it must run after init(); the lowest unowned index
  // wins.
  for (size_t i = 0; i < SI::instrumentData.size(); ++i)
    if (!SI::instrumentData[i]) return static_cast<int32_t>(i);
  // ADD_FAILURE records the failure and carries on, since the fatal ASSERT macros cannot be used
  // in a function that returns a value.
  ADD_FAILURE() << "every instrument is owned";
  return -1;
}

// Returns a reference into the writable state, so tests can both set and read a balance through
// it. Assigning to it changes memory only; the new value reaches the store when an operation saves
// it. Whatever is neither hearts nor notes counts as diamonds.
int32_t& counter(SI::Item item) {
  return item == SI::Item::Hearts  ? SI::writable::hearts
         : item == SI::Item::Notes ? SI::writable::notes
                                   : SI::writable::diamonds;
}

// Each test calls an operation, checks its Outcome and the variables in memory, and in most cases
// calls restart(). That throws the memory away and loads again, so what is still there afterwards
// was really stored.
class SharedInterfaceOperationsTest : public SharedInterfaceFixture {
 protected:
  void SetUp() override {
    SharedInterfaceFixture::SetUp();
    SI::init();
  }
};

TEST_F(SharedInterfaceOperationsTest, APurchaseTakesThePriceAndGrantsTogetherOrChangesNothing) {
  const int32_t notesSong = firstSongPricedIn(SI::PRICING_TYPE_NOTES);
  const int32_t diamondsSong = firstSongPricedIn(SI::PRICING_TYPE_DIAMONDS);
  const int32_t instrument = firstInstrumentForSale();
  const SI::ShopOffer heartsOffer = SI::shopInfoData[0][0];
  // The purchase and its check are functions because ownership has to be read anew at each stage:
  // after the refusal, after the sale and after the restart. They capture the locals above by
  // reference, which outlive the table.
  struct Case {
    const char* what;
    SI::Item currency;
    int32_t price;
    std::function<Outcome()> buy;
    std::function<bool()> granted;
  };
  const Case cases[] = {
      {"a song for notes", SI::Item::Notes, Songs::songInfo[static_cast<size_t>(notesSong)].price,
       [&] { return SI::buySong(notesSong); },
       [&] { return SI::songData[static_cast<size_t>(notesSong)].hasAcquired; }},
      {"a song for diamonds", SI::Item::Diamonds, Songs::songInfo[static_cast<size_t>(diamondsSong)].price,
       [&] { return SI::buySong(diamondsSong); },
       [&] { return SI::songData[static_cast<size_t>(diamondsSong)].hasAcquired; }},
      {"an instrument", SI::Item::Notes, Songs::instruments[static_cast<size_t>(instrument)].price,
       [&] { return SI::buyInstrument(instrument); },
       [&] { return SI::instrumentData[static_cast<size_t>(instrument)]; }},
      {"hearts in the shop", SI::Item::Notes, heartsOffer.price,
       [&] { return SI::buyShopOffer(SI::Item::Hearts, heartsOffer); },
       [&] { return SI::hearts == 20 + heartsOffer.amount; }},
  };
  for (const Case& c : cases) {
    restart();
    // A price of 0 would make the balance one short of it negative and the refusal below
    // meaningless.
    ASSERT_GT(c.price, 0) << c.what;
    // One short of the price is the closest refusal: for a song priced 50, 49 notes must stay 49
    // and grant nothing.
    counter(c.currency) = c.price - 1;
    EXPECT_EQ(c.buy(), Outcome::NotEnough) << c.what;
    EXPECT_EQ(counter(c.currency), c.price - 1) << c.what;
    EXPECT_FALSE(c.granted()) << c.what;

    // The 5 left over shows that exactly the price was taken: 55 - 50 = 5. A purchase that emptied
    // the balance or took nothing would fail.
    counter(c.currency) = c.price + 5;
    EXPECT_EQ(c.buy(), Outcome::Done) << c.what;
    EXPECT_EQ(counter(c.currency), 5) << c.what;
    EXPECT_TRUE(c.granted()) << c.what;
    // The balance was set in memory only, so finding 5 after loading means the purchase itself
    // stored what remained, along with the product.
    restart();
    EXPECT_EQ(counter(c.currency), 5) << c.what << ", after a restart";
    EXPECT_TRUE(c.granted()) << c.what << ", after a restart";
  }
}

TEST_F(SharedInterfaceOperationsTest, AProductTheRulesRefuseIsNotPaidFor) {
  // The player can pay but is at the heart limit, so the gain is refused. The price must then stay
  // with the player: still 100 notes.
  SI::writable::hearts = SI::MAX_HEARTS_TO_GAIN;
  SI::writable::notes = 100;
  EXPECT_EQ(SI::buyShopOffer(SI::Item::Hearts, SI::shopInfoData[0][0]), Outcome::Refused);
  EXPECT_EQ(SI::notes, 100);
  EXPECT_EQ(SI::hearts, SI::MAX_HEARTS_TO_GAIN);
  // Nothing is sold for a pricing it does not have.
  EXPECT_EQ(SI::buyShopOffer(SI::Item::Diamonds, SI::shopInfoData[2][0]), Outcome::Refused);
  EXPECT_EQ(SI::buySong(firstSongPricedIn(SI::PRICING_TYPE_FREE)), Outcome::Refused);
  EXPECT_EQ(SI::buySong(-1), Outcome::Refused);
  // The size is one past the last valid index.
  EXPECT_EQ(SI::buyInstrument(static_cast<int32_t>(Songs::instruments.size())), Outcome::Refused);
}

// A store that refuses the write (another process holds the file): the player has the song for the run,
// the answer says it is not stored yet, and it reaches the files whole, price and song, once they take it.
TEST_F(SharedInterfaceOperationsTest, APurchaseTheStoreCannotTakeSaysSoAndIsStoredWholeLater) {
  const int32_t song = firstSongPricedIn(SI::PRICING_TYPE_NOTES);
  // Stored before the lock is taken, so the purchase is the only change the store has to turn
  // away.
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::notes, kf::Value(1000)));
  {
    // The lock lasts only for this block. It must be released before restart(), or the waiting
    // purchase could not reach the files.
    testsupport::WriteLockHolder holder(Memory::storePath(SI::STORE_NAME));
    EXPECT_EQ(SI::buySong(song), Outcome::NotStored);
  }
  EXPECT_TRUE(SI::songData[static_cast<size_t>(song)].hasAcquired);
  // This is the balance left after paying, not the price. Finding the same balance and the song
  // after the restart shows that neither was stored without the other.
  const int32_t paid = SI::notes;
  EXPECT_LT(paid, 1000);
  restart();
  EXPECT_EQ(SI::notes, paid);
  EXPECT_TRUE(SI::songData[static_cast<size_t>(song)].hasAcquired);
}

TEST_F(SharedInterfaceOperationsTest, ARoundCostsAHeartAndCountsAGame) {
  struct Case {
    int32_t hearts, played;
    Outcome outcome;
    int32_t heartsAfter, playedAfter;
  };
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // The heart and the game count move together: without a heart neither changes, and at the
  // largest count the heart is still spent while the count stays instead of overflowing.
  const Case cases[] = {
      {0, 4, Outcome::NotEnough, 0, 4},
      {1, 4, Outcome::Done, 0, 5},
      {3, kMax, Outcome::Done, 2, kMax},  // the count stops at its largest value
  };
  for (const Case& c : cases) {
    SI::writable::hearts = c.hearts;
    SI::writable::totalGamesPlayed = c.played;
    EXPECT_EQ(SI::spendHeartForRound(), c.outcome) << c.hearts << " hearts";
    EXPECT_EQ(SI::hearts, c.heartsAfter) << c.hearts << " hearts";
    EXPECT_EQ(SI::totalGamesPlayed, c.playedAfter) << c.hearts << " hearts";
  }
  // Only the last row's state is left to load: 3 - 1 = 2 hearts and the count at its maximum.
  restart();
  EXPECT_EQ(SI::hearts, 2);
  EXPECT_EQ(SI::totalGamesPlayed, kMax);
}

TEST_F(SharedInterfaceOperationsTest, TheWheelIsDueOnceAnHourAndAnExtraSpinNeedsTheFlagAndAVideo) {
  const kf::DateTime now{1'798'043'400'000, 60};
  struct Case {
    const char* what;
    bool dateKnown;
    std::optional<kf::DateTime> stamp;
    bool due;
  };
  // A spin is due when the date is known and either no stamp exists or more than an hour has
  // passed. Ten minutes is 600,000 ms, short of the hour's 3,600,000; the last row is 1,000 ms
  // beyond it.
  const Case cases[] = {
      {"no network date", false, std::nullopt, false},
      {"never spun", true, std::nullopt, true},
      {"spun ten minutes ago", true, now.plusMillis(-10 * 60'000), false},
      {"spun an hour and a second ago", true, now.plusMillis(-3'601'000), true},
  };
  // Sets the fetched date by hand, so the stamps above lie at exact distances from it.
  DateGetter::state.lastFetchedDate = now;
  for (const Case& c : cases) {
    SI::writable::lastBonusDate = c.stamp;
    EXPECT_EQ(SI::wheelSpinDue(c.dateKnown), c.due) << c.what;
  }
  // Both conditions are needed: without a video the flag makes no difference, and with one the
  // flag alone decides.
  for (const bool flag : {false, true}) {
    SI::writable::hasExtraSpin = flag;
    EXPECT_FALSE(SI::extraSpinOffered(false)) << "no video ready";
    EXPECT_EQ(SI::extraSpinOffered(true), flag);
  }
  // A spin stamps the wheel at the current date and turns the flag, both stored.
  SI::writable::lastDate = now;
  // Starts at false so that the true found after the restart can only come from the spin.
  SI::writable::hasExtraSpin = false;
  EXPECT_EQ(SI::stampWheelSpin(), Outcome::Done);
  // The stamp equals the current date, so no time has passed and the next spin is not due.
  EXPECT_FALSE(SI::wheelSpinDue(true));
  restart();
  EXPECT_EQ(SI::lastBonusDate, now);
  EXPECT_TRUE(SI::hasExtraSpin);
}

TEST_F(SharedInterfaceOperationsTest, OpeningAMessageGrantsItsPrizeAndRemovesItTogether) {
  EXPECT_EQ(SI::receiveMessage("Notes for you", "Enjoy", 3, SI::ITEM_COINS, 30), Outcome::Done);
  // Id 3 was just accepted, so a second message with it is refused and cannot bring another prize.
  EXPECT_EQ(SI::receiveMessage("Again", "Seen before", 3), Outcome::Refused);
  const SI::OpenedMessage opened = SI::openOldestMessage();
  EXPECT_EQ(opened.outcome, Outcome::Done);
  // Stops here if no message came back, because the next line dereferences it.
  ASSERT_TRUE(opened.message);
  EXPECT_EQ(opened.message->title, "Notes for you");
  EXPECT_EQ(opened.icon, 2);
  // Both halves must survive loading: the 30 notes and the empty inbox. Notes without the removal
  // would let the same message pay again.
  restart();
  EXPECT_EQ(SI::notes, 30);
  EXPECT_TRUE(SI::messages.empty());
  EXPECT_EQ(SI::openOldestMessage().outcome, Outcome::Refused) << "an empty inbox";
}

TEST_F(SharedInterfaceOperationsTest, TheFreeDiamondsComeOnceUntilTheirStampIsForgotten) {
  DateGetter::state.lastFetchedDate = kf::DateTime{1'798'043'400'000, 60};
  EXPECT_EQ(SI::takeFreeDiamonds(), Outcome::Done);
  // The first take left a stamp, and while it stands a second is refused.
  EXPECT_EQ(SI::takeFreeDiamonds(), Outcome::Refused);
  EXPECT_EQ(SI::diamonds, SI::FREE_DIAMONDS);
  EXPECT_EQ(SI::lastDiamondBonusDate, DateGetter::state.lastFetchedDate);
  // Clears the stamp, so the next take succeeds although the date has not moved.
  SI::endFreeDiamondsCountdown();
  EXPECT_EQ(SI::takeFreeDiamonds(), Outcome::Done);
  restart();
  // Three calls but two grants: the refused one added nothing.
  EXPECT_EQ(SI::diamonds, 2 * SI::FREE_DIAMONDS);
}

}  // namespace
