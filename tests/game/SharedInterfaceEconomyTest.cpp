// The economy rules: items, experience and levels, unlocking, random picks, the inbox.
#include "game/SharedInterfaceFixture.h"
#include "keyfall/music/Songs.h"
#include "keyfall/player/SharedInterfaceWritable.h"
#include "support/SongQuery.h"

namespace {

namespace SI = SharedInterface;
using kf::Value;

// Runs the economy rules against a freshly reset and loaded player state. Most tests set the
// player up by writing through SI::writable, which changes memory only, call a rule, then compare
// the public variables. Where a rule must also save, the test compares Memory's stored property
// with the value in memory, so a change that never reaches the store fails too.
class SharedInterfaceEconomyTest : public SharedInterfaceFixture {
 protected:
  void SetUp() override {
    SharedInterfaceFixture::SetUp();
    // The order matters: the base SetUp() puts every variable at its start value and leaves the
    // store closed, and only then can init() load from the test's own folder.
    SI::init();
  }
};

TEST_F(SharedInterfaceEconomyTest, GettingAndLosingItemsKeepsTheLimits) {
  struct Case {
    const char* op;
    std::string item;
    int32_t before, amount;
    bool result;
    int32_t after;
  };
  // Hearts refuse a gain at 99 but may pass it once, from 98. Coins and diamonds take the gain and
  // cut the sum instead: 999990 + 20 = 1000010 becomes 999999, and a gain at the cap still returns
  // true. A loss needs the full amount: 4 - 5 is refused, 5 - 5 leaves 0.
  const Case cases[] = {
      {"get", SI::ITEM_HEARTS, 98, 5, true, 103},  // the limit is checked before adding
      {"get", SI::ITEM_HEARTS, 99, 1, false, 99},
      {"get", SI::ITEM_COINS, 999990, 20, true, 999999},
      {"get", SI::ITEM_DIAMONDS, 999999, 1, true, 999999},
      {"get", SI::ITEM_COINS, 10, 2'000'000'000, true, 999999},
      {"lose", SI::ITEM_DIAMONDS, 4, 5, false, 4},
      {"lose", SI::ITEM_DIAMONDS, 5, 5, true, 0},
      {"lose", SI::ITEM_HEARTS, 1, 1, true, 0},
      {"lose", SI::ITEM_COINS, 10, -5, false, 10},  // a negative price is no gain
  };
  for (const Case& c : cases) {
    // The optional is dereferenced unchecked, so each row must name a known item.
    const SI::Item item = *SI::itemFromName(c.item);
    // Coins are counted in notes, and an item that is neither hearts nor notes falls through to
    // diamonds, so a further item would need its own arm here.
    int32_t& counter = item == SI::Item::Hearts  ? SI::writable::hearts
                       : item == SI::Item::Notes ? SI::writable::notes
                                                 : SI::writable::diamonds;
    counter = c.before;
    const bool result =
        std::string(c.op) == "get" ? SI::getItem(c.item, c.amount) : SI::loseItem(c.item, c.amount);
    EXPECT_EQ(result, c.result) << c.op << " " << c.amount << " " << c.item << " at " << c.before;
    EXPECT_EQ(counter, c.after) << c.op << " " << c.amount << " " << c.item << " at " << c.before;
    // The starting count was written to memory only, so after a refusal the store may still hold
    // an earlier row's value: 103 hearts when the row at 99 is refused.
    if (c.result) {
      EXPECT_EQ(Memory::getProperty(c.item), Value(c.after)) << "stored";
    }
  }
  // Names must match whole. An unknown one yields no item, and both gain and loss then return
  // false.
  EXPECT_FALSE(SI::getItem("coins", 5));
  EXPECT_FALSE(SI::loseItem("", 5));
  EXPECT_FALSE(SI::itemFromName("heart"));
  EXPECT_FALSE(SI::itemFromName("notesx"));
}

TEST_F(SharedInterfaceEconomyTest, TheExperienceCurve) {
  // Each level needs 100 * 1.2^(level - 1), with the fraction dropped only at the end: level 5
  // gives 207.36, so 207, whereas growing the already cut 172 of level 4 would give 206. Level 200
  // is far beyond int32_t and stops at INT32_MAX.
  const std::pair<int32_t, int32_t> table[] = {
      {1, 100},   {2, 120},    {3, 144},         {4, 172},       {5, 207},  {6, 248},
      {7, 298},   {8, 358},    {9, 429},         {10, 515},      {11, 619}, {12, 743},
      {20, 3194}, {30, 19781}, {200, INT32_MAX}, {INT32_MIN, 0},  // never stored or set, but no level
                                                                  // overflows the curve
  };
  for (const auto& [lvl, needed] : table) {
    SI::writable::level = lvl;
    EXPECT_EQ(SI::getXPToNextLevel(), needed) << "level " << lvl;
  }
  SI::writable::level = 1;
  SI::writable::xp = 25;
  // The result is a fraction, not a number out of 100: 25 of the 100 points level 1 needs.
  EXPECT_DOUBLE_EQ(SI::getXPPercentage(), 0.25);
}

TEST_F(SharedInterfaceEconomyTest, ExperienceRaisesAtMostOneLevelPerCall) {
  struct Case {
    int32_t level, xp, gain;
    int32_t levelAfter, xpAfter;
  };
  // The points needed for the old level are taken off and the rest carries over: 90 + 30 - 100 =
  // 20. For a gain of 500, 400 would remain, but level 2 needs only 120, so it is cut to 110 and
  // no second level follows.
  const Case cases[] = {
      {1, 90, 30, 2, 20},  {1, 0, 500, 2, 110},  // surplus cut to 10 below the next level
      {1, 0, 99, 1, 99},   {1, 0, 100, 2, 0},
      {5, 0, 455, 6, 238},  // 455 - 207 = 248 reaches level 7's 248 exactly: cut
      {5, 0, 454, 6, 247},
  };
  for (const Case& c : cases) {
    // Set through the storing call, not SI::writable, because the stored level is compared below
    // even for a gain that raises no level; otherwise the level 2 of an earlier row could still be
    // in the store.
    ASSERT_TRUE(SI::setSharedVariable(SI::Variable::level, c.level));
    ASSERT_TRUE(SI::setSharedVariable(SI::Variable::xp, c.xp));
    SI::getXP(c.gain);
    EXPECT_EQ(SI::level, c.levelAfter) << c.level << "/" << c.xp << " + " << c.gain;
    EXPECT_EQ(SI::xp, c.xpAfter) << c.level << "/" << c.xp << " + " << c.gain;
    EXPECT_EQ(Memory::getProperty("xp"), Value(c.xpAfter));
    EXPECT_EQ(Memory::getProperty("level"), Value(c.levelAfter));
  }
}

TEST_F(SharedInterfaceEconomyTest, ALevelUpGrantsItsRewards) {
  SI::writable::xp = 99;
  SI::getXP(1);
  EXPECT_EQ(SI::level, 2);
  // Reaching level 2 pays 2 * 135 = 270 notes and one diamond, the number of the level just left.
  // A new player has none of either, so the totals are the rewards themselves.
  EXPECT_EQ(SI::notes, 270);
  EXPECT_EQ(SI::diamonds, 1);
  EXPECT_TRUE(SI::songData[static_cast<size_t>(testsupport::firstSongPricedIn(SI::PRICING_TYPE_LEVEL, 2))]
                  .hasAcquired);
  // Four songs are owned from the start; the level song is the fifth.
  EXPECT_EQ(SI::getAmountOfUnlockedSongs(), 5);
  EXPECT_EQ(Memory::getProperty("songData"), SI::sharedVariableValue(SI::Variable::songData));
}

TEST_F(SharedInterfaceEconomyTest, LevelRewardsUnlockOneSongPerLevelUpTo29) {
  // The level song of each level from 2 to 29, by catalogue position.
  const int32_t songOfLevel[30] = {-1, -1, 4,  5,  9,  10, 14, 15, 19, 23, 27, 28, 32, 33, 38,
                                   41, 42, 48, 49, 52, 57, 58, 61, 63, 64, 65, 68, 69, 73, 77};
  // The rewards are those of the level after the current one, so from 28 reads entry 29, the last
  // in the table. Going on to 40 checks that later levels still pay coins and diamonds but give -1
  // for the song; the condition below also keeps the index inside the table.
  for (int32_t from = 1; from <= 40; ++from) {
    SI::writable::level = from;
    const LevelRewards rewards = SI::fetchLevelUpRewardsInfo();
    EXPECT_EQ(rewards.songID, from + 1 <= 29 ? songOfLevel[from + 1] : -1) << "from level " << from;
    EXPECT_EQ(rewards.coins, (from + 1) * 135);
    EXPECT_EQ(rewards.diamonds, from);
  }
}

TEST_F(SharedInterfaceEconomyTest, TheInboxAcceptsOnlyRisingIds) {
  // messageCount is the highest id accepted, not the number of messages. Starting at 3, id 5 is
  // taken although 4 was skipped, and a 4 that comes later is dropped.
  SI::writable::messageCount = 3;
  (void)SI::receiveMessage("A", "a", 5, SI::ITEM_COINS, 100);
  EXPECT_EQ(SI::messageCount, 5);
  (void)SI::receiveMessage("B", "b", 4);  // not above 5: dropped
  (void)SI::receiveMessage("C", "c", 5);  // equal: dropped
  (void)SI::receiveMessage("D", "d");     // -1: always taken, the count stays
  (void)SI::receiveMessage("E", "e", 6, SI::ITEM_DIAMONDS, 2);
  (void)SI::receiveMessage("F", "f", -1, "stars", 9);
  (void)SI::receiveMessage("G", "g", 7, SI::ITEM_HEARTS, 5);
  EXPECT_EQ(SI::messageCount, 7);
  EXPECT_EQ(Memory::getProperty("messageCount"), Value(7));
  EXPECT_EQ(Memory::getProperty("messages"), SI::sharedVariableValue(SI::Variable::messages));

  // Opening in the shell's order: read, award, delete. Frames: 2 notes, 1 none, 3 diamonds, 1 unknown, 1
  // hearts.
  const std::pair<std::string, int32_t> opened[] = {{"A", 2}, {"D", 1}, {"E", 3}, {"F", 1}, {"G", 1}};
  // Awarding leaves the message in the inbox, so deletion must come last; deleting first would pay
  // out the next message's prize. Messages come out in the order they arrived, without the dropped
  // B and C.
  for (const auto& [title, frame] : opened) {
    ASSERT_TRUE(SI::getOldestMessageMetadata());
    EXPECT_EQ(SI::getOldestMessageMetadata()->title, title);
    EXPECT_EQ(SI::awardMessageBonus(), frame) << title;
    SI::deleteOldestMessage();
  }
  EXPECT_FALSE(SI::getOldestMessageMetadata());
  SI::deleteOldestMessage();  // an empty inbox stays empty
  // A paid 100 notes, E 2 diamonds, and G raised the 20 starting hearts to 25. F's unknown item
  // paid nothing.
  EXPECT_EQ(SI::notes, 100);
  EXPECT_EQ(SI::diamonds, 2);
  EXPECT_EQ(SI::hearts, 25);
  EXPECT_EQ(Memory::getProperty("messages"), Value(Value::List{}));
}

TEST_F(SharedInterfaceEconomyTest, OnlyAHigherScoreIsANewBest) {
  // reportScore() takes no song: it writes to the one at lastSelectedIndex.
  SI::writable::lastSelectedIndex = 2;
  SI::reportScore(40, 1);
  EXPECT_EQ(SI::songData[2].best, 40);
  EXPECT_EQ(SI::songData[2].stars, 1);
  SI::reportScore(40, 3);  // equal score, more stars: nothing
  SI::reportScore(39, 5);
  EXPECT_EQ(SI::songData[2].best, 40);
  EXPECT_EQ(SI::songData[2].stars, 1);
  // Stars belong to the best score and are not a maximum of their own, so a better score with
  // fewer stars lowers them from 1 to 0.
  SI::reportScore(41, 0);
  EXPECT_EQ(SI::songData[2].stars, 0);
  EXPECT_EQ(Memory::getProperty("songData"), SI::sharedVariableValue(SI::Variable::songData));
}

TEST_F(SharedInterfaceEconomyTest, RoulettePicksAreNotOwnedAndMinusOneWhenNoneIsLeft) {
  int unlockSongs = 0;
  // Each pick is unlocked at once, so the pool shrinks until -1 ends the loop. The bound of 40 is
  // well above the 10 songs expected and stops the test if the pool never empties.
  for (int round = 0; round < 40; ++round) {
    const int32_t song = SI::getRandomSongForRoullete();
    if (song == -1) break;
    EXPECT_EQ(Songs::songInfo[static_cast<size_t>(song)].type, SI::PRICING_TYPE_UNLOCK);
    EXPECT_FALSE(SI::songData[static_cast<size_t>(song)].hasAcquired);
    SI::unlockSong(song);
    ++unlockSongs;
  }
  EXPECT_EQ(unlockSongs, 10);
  EXPECT_EQ(SI::getRandomSongForRoullete(), -1);

  int instruments = 0;
  for (int32_t pick = SI::getRandomInstrumentForRoullete(); pick != -1;
       pick = SI::getRandomInstrumentForRoullete()) {
    // This loop has no bound of its own; the assertion leaves the test if an instrument is picked
    // again after being unlocked.
    ASSERT_FALSE(SI::instrumentData[static_cast<size_t>(pick)]);
    SI::unlockInstrument(pick);
    ++instruments;
  }
  // One instrument is owned from the start, which makes 20 with these 19.
  EXPECT_EQ(instruments, 19);
  EXPECT_EQ(SI::getAmountOfUnlockedInstruments(), 20);
}

TEST_F(SharedInterfaceEconomyTest, ARandomSongIsAlwaysOwned) {
  // Song 109 is the last in the catalogue. Owning it lets the count below show that the draw can
  // reach the final index, which an upper bound one too low would miss.
  SI::unlockSong(50);
  SI::unlockSong(109);
  std::vector<int> picked(SI::songData.size(), 0);
  for (int i = 0; i < 60; ++i) {
    SI::pickRandomSong();
    ASSERT_TRUE(SI::songData[static_cast<size_t>(SI::lastSelectedIndex)].hasAcquired)
        << SI::lastSelectedIndex;
    ++picked[static_cast<size_t>(SI::lastSelectedIndex)];
  }
  EXPECT_GT(picked[109], 0);
  EXPECT_EQ(Memory::getProperty("lastSelectedIndex"), Value(SI::lastSelectedIndex));
}

TEST_F(SharedInterfaceEconomyTest, SmallLookups) {
  // Level, unlock and video pricing share frame 1.
  const std::pair<std::string, int32_t> frames[] = {
      {SI::PRICING_TYPE_FREE, 5},     {SI::PRICING_TYPE_LEVEL, 1},  {SI::PRICING_TYPE_NOTES, 3},
      {SI::PRICING_TYPE_DIAMONDS, 4}, {SI::PRICING_TYPE_UNLOCK, 1}, {SI::PRICING_TYPE_VIDEO, 1},
  };
  for (const auto& [type, frame] : frames) EXPECT_EQ(SI::getPricingIconFrame(type), frame) << type;

  SI::writable::selectedInstrumentIndex = 16;
  EXPECT_EQ(SI::getSelectedInstrumentString(), "gm.strings1");
  // 110 and 20 are one past the last song and instrument. The count below stays at the four
  // starting songs.
  SI::unlockSong(-1);  // out of range: ignored
  SI::unlockSong(110);
  SI::unlockInstrument(20);
  EXPECT_EQ(SI::getAmountOfUnlockedSongs(), 4);

  SI::switchHasSound();
  EXPECT_FALSE(SI::hasSound);
  SI::switchHasSound();
  EXPECT_TRUE(SI::hasSound);
}

}  // namespace
