// The player state's start, its round trip through the local store, and its JSON forms.
#include <set>

#include "game/SharedInterfaceFixture.h"
#include "keyfall/music/Songs.h"
#include "keyfall/player/SharedInterfaceWritable.h"

namespace {

namespace SI = SharedInterface;
using kf::DateTime;
using kf::Value;
using nlohmann::json;

// Shared by the offer and the later check, so the message must come back with its line break and
// font markup unchanged.
const std::string kWelcomeBody =
    "Welcome to Keyfall!\n You have received <font color = '#00AA00'>5 extra lifes!</font>";

// init() itself adds no message, so a test that wants the welcome calls this after it. The result
// is dropped because the tests judge by SI::messages.
void offerWelcome() {
  (void)SI::receiveMessage("WELCOME!", kWelcomeBody, 1, SI::ITEM_HEARTS, 5);
}

using SharedInterfaceStoreTest = SharedInterfaceFixture;

// Checks each start value once by name, then repeats the start and compares the whole state as
// text, so a value that the second start changes shows up even if it is not checked by name.
TEST_F(SharedInterfaceStoreTest, AFirstStartGivesTheFirstStartValuesAndOneWelcome) {
  // Set to the opposite of the expected value, so that the check below proves init() switches the
  // sound on.
  SI::writable::hasSound = false;
  SI::init();
  offerWelcome();
  EXPECT_TRUE(SI::didInitialize);
  EXPECT_TRUE(SI::hasSound);
  EXPECT_EQ(SI::hearts, 20);
  EXPECT_EQ(SI::notes, 0);
  EXPECT_EQ(SI::diamonds, 0);
  EXPECT_EQ(SI::level, 1);
  EXPECT_EQ(SI::xp, 0);
  ASSERT_EQ(SI::songData.size(), Songs::songInfo.size());
  // Songs and catalogue entries pair up by position. A song starts acquired only if its catalogue
  // entry has the free pricing type, and its title is copied from there.
  for (size_t i = 0; i < SI::songData.size(); ++i) {
    EXPECT_EQ(SI::songData[i].hasAcquired, Songs::songInfo[i].type == SI::PRICING_TYPE_FREE) << "song " << i;
    EXPECT_EQ(SI::songData[i].title, Songs::songInfo[i].title);
    EXPECT_EQ(SI::songData[i].best, 0);
  }
  std::vector<bool> firstInstrumentOnly(20, false);
  firstInstrumentOnly[0] = true;
  EXPECT_EQ(SI::instrumentData, firstInstrumentOnly);
  // The chain is false only if all four optional dates are empty.
  EXPECT_FALSE(SI::lastDate || SI::lastDiamondBonusDate || SI::lastBonusDate || SI::lastLifeDate);
  EXPECT_EQ(SI::musicScreenScrollerPosition, -1);
  EXPECT_EQ(SI::instrumentScreenScrollerPosition, -1);
  EXPECT_TRUE(SI::gameCenterID.empty());
  ASSERT_EQ(SI::messages.size(), 1u);
  // The item passed as ITEM_HEARTS stands in the message as the text "hearts", with the amount 5
  // beside it.
  EXPECT_EQ(SI::messages[0], (SI::Message{"WELCOME!", kWelcomeBody, "hearts", 5}));
  EXPECT_EQ(SI::messageCount, 1);
  // The store holds every variable, so that a second start finds them all.
  for (const std::string& name : SI::sharedVariables)
    EXPECT_EQ(Memory::getProperty(name), SI::sharedVariableValue(*SI::variableFromName(name))) << name;

  // Taken after the welcome, so the text includes that message and the raised messageCount.
  const std::string firstStart = SI::stringifyData();
  restart();
  offerWelcome();  // every load offers it; id 1 is no longer above messageCount
  EXPECT_EQ(SI::stringifyData(), firstStart);
  EXPECT_EQ(SI::messages.size(), 1u);
}

// Gives the variables values mostly unlike those of a first start, so one that is not written or
// not read back falls to its start value and breaks the snapshot comparison.
TEST_F(SharedInterfaceStoreTest, EveryVariableReadsBackWholeAfterARestart) {
  SI::init();
  SI::writable::hearts = 3;
  SI::writable::notes = 123456;
  SI::writable::diamonds = 42;
  SI::writable::xp = 77;
  SI::writable::level = 9;
  // Only the title stays as it was. The song becomes acquired, with a best of 310 and 4 stars.
  SI::writable::songData[5] = {SI::writable::songData[5].title, true, 310, 4};
  SI::writable::lastDate = DateTime{1'798'043'400'000, 60};
  // The 123 milliseconds and the negative offset, in minutes, show whether either is lost or
  // rounded on the way through the store.
  SI::writable::lastDiamondBonusDate = DateTime{1'798'043'400'123, -330};
  SI::writable::lastBonusDate.reset();
  // A date at moment zero is still a date. It must not read back as empty, which is what
  // lastBonusDate above stands for.
  SI::writable::lastLifeDate = DateTime{0, 0};
  SI::writable::lastSelectedIndex = 5;
  SI::writable::selectedInstrumentIndex = 3;
  SI::writable::instrumentData[3] = true;
  SI::writable::musicScreenScrollerPosition = 480;
  SI::writable::instrumentScreenScrollerPosition = 0;
  // One message has an empty prize type and the amount -1, the other a real prize. Both forms, and
  // the markup, must survive.
  SI::writable::messages = {{"HI", "<font color = '#FF0000'>red</font>", "", -1},
                            {"GIFT", "100 notes", "notes", 100}};
  SI::writable::messageCount = 7;
  SI::writable::totalGamesPlayed = 12;
  // The colon and both kinds of quotation mark would show faulty escaping in the store.
  SI::writable::gameCenterID = "G:1'2\"3";
  SI::writable::hasExtraSpin = true;
  // The save has to come before restart(), which fills the state from the store again.
  SI::saveSharedVariables();
  const json before = SI::playerSnapshot();

  restart();
  EXPECT_EQ(SI::playerSnapshot(), before);
  EXPECT_EQ(SI::lastDiamondBonusDate, (DateTime{1'798'043'400'123, -330}));  // moment and offset
}

TEST_F(SharedInterfaceStoreTest, AStartCutShortBeforeTheFirstSaveStillGivesAWholeState) {
  // Killed right after the store was marked: only "init" is there.
  ASSERT_FALSE(Memory::initObject(SI::STORE_NAME));
  // init() now meets a store that already exists but holds none of the variables, so each must
  // fall back to its start value.
  restart();
  EXPECT_EQ(SI::hearts, 20);
  EXPECT_EQ(SI::level, 1);
  ASSERT_EQ(SI::songData.size(), Songs::songInfo.size());
  // The free songs of the catalogue number four. The single unlocked instrument below is the one
  // at position 0.
  EXPECT_EQ(SI::getAmountOfUnlockedSongs(), 4);
  EXPECT_EQ(SI::instrumentData.size(), 20u);
  EXPECT_EQ(SI::getAmountOfUnlockedInstruments(), 1);
  EXPECT_TRUE(SI::messages.empty());
}

// Each stored value is judged by itself: a bad one gives way to its start value, while the good
// ones beside it are kept.
TEST_F(SharedInterfaceStoreTest, AStoredValueOfTheWrongKindKeepsTheStartValue) {
  SI::init();
  // The control value: 50 notes are properly stored and must survive the restart among the bad
  // entries.
  SI::getItem(SI::Item::Notes, 50);
  Memory::setProperty("hearts", "lots");
  // The record has a title but lacks hasAcquired, best and stars, so the whole list is refused and
  // the catalogue's start list stands.
  Memory::setProperty("songData", Value::List{Value::Record{{"title", "x"}}});
  // The right kind but past the end of the song list. As an index it would read outside songData,
  // so it falls back to 0.
  Memory::setProperty("lastSelectedIndex", 5000);
  // Out of range, as the economy never leaves them.
  Memory::setProperty("level", INT32_MIN);
  Memory::setProperty("diamonds", -3);
  Memory::setProperty("messageCount", -1);
  restart();
  EXPECT_EQ(SI::hearts, 20);
  EXPECT_EQ(SI::notes, 50);
  EXPECT_EQ(SI::songData.size(), Songs::songInfo.size());
  EXPECT_EQ(SI::lastSelectedIndex, 0);
  EXPECT_EQ(SI::level, 1);
  // The need is worked out from the level, so 100 shows that the stored INT32_MIN did not reach
  // that sum.
  EXPECT_EQ(SI::getXPToNextLevel(), 100);
  EXPECT_EQ(SI::diamonds, 0);
  EXPECT_EQ(SI::messageCount, 0);
}

// Pins the form of the save text: member names, empty dates as null, and lists and records as JSON
// arrays and objects.
TEST_F(SharedInterfaceStoreTest, TheCloudSaveTextOfAFirstStart) {
  SI::init();
  const json save = json::parse(SI::stringifyData());
  ASSERT_TRUE(save.is_object());
  std::set<std::string> members;
  for (const auto& [name, value] : save.items()) members.insert(name);
  // Comparing whole sets catches a missing member as well as one too many.
  EXPECT_EQ(members, std::set<std::string>(SI::sharedVariables.begin(), SI::sharedVariables.end()));
  for (const char* date : {"lastDate", "lastDiamondBonusDate", "lastBonusDate", "lastLifeDate"})
    EXPECT_TRUE(save[date].is_null()) << date;
  EXPECT_EQ(save["hearts"], 20);
  EXPECT_EQ(save["musicScreenScrollerPosition"], -1);
  EXPECT_EQ(save["gameCenterID"], "");
  EXPECT_EQ(save["hasExtraSpin"], false);
  EXPECT_EQ(save["messages"], json::array());
  ASSERT_EQ(save["songData"].size(), Songs::songInfo.size());
  EXPECT_EQ(save["songData"][0],
            (json{{"title", Songs::songInfo[0].title}, {"hasAcquired", true}, {"best", 0}, {"stars", 0}}));
  ASSERT_EQ(save["instrumentData"].size(), 20u);
  EXPECT_EQ(save["instrumentData"][0], true);
  EXPECT_EQ(save["instrumentData"][1], false);

  // A date is written with its offset and reads back as the same moment.
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::lastBonusDate, DateTime{1'798'043'400'000, 60}));
  const json later = json::parse(SI::stringifyData());
  // The moment is 16:30 UTC. With the offset of 60 minutes it is written as 17:30 with +01:00,
  // always with milliseconds.
  EXPECT_EQ(later["lastBonusDate"], "2026-12-23T17:30:00.000+01:00");
  EXPECT_EQ(DateTime::parseIso8601(later["lastBonusDate"].get<std::string>()),
            (DateTime{1'798'043'400'000, 60}));
}

// Runs accepted and refused values through the JSON setter by name. A refusal must name the
// variable and leave the state alone.
TEST_F(SharedInterfaceStoreTest, SetFromJsonTakesRightValuesAndRefusesTheRest) {
  SI::init();
  struct Case {
    const char* name;
    json value;
    bool accepted;
  };
  // The rows run in order on one state and accepted values stay, so the checks after the loop see
  // the last accepted value of each name. Moving a row can change them.
  const Case cases[] = {
      {"hearts", 5, true},
      {"hearts", 7.9, true},  // an integer field truncates toward zero: 7
      {"lastDate", "2026-12-23T17:30:00+01:00", true},
      {"lastBonusDate", nullptr, true},
      {"hasExtraSpin", true, true},
      {"gameCenterID", "G:42", true},
      {"messages",
       json::array({{{"title", "T"}, {"body", "B"}, {"prizeType", "notes"}, {"prizeAmount", 10}}}), true},
      {"lastSelectedIndex", 4, true},
      {"hearts", "5", false},
      {"hearts", 1e12, false},
      {"noSuchVariable", 1, false},
      {"lastDate", "tomorrow", false},
      {"lastDate", 1234, false},
      {"hasExtraSpin", 1, false},
      {"songData", json::array({{{"title", "T"}, {"best", 1}}}), false},  // members missing
      {"instrumentData", json::array({true, "no"}), false},
      {"lastSelectedIndex", 500, false},  // not a song position
      {"selectedInstrumentIndex", -1, false},
      // Outside what the economy can reach.
      {"level", 0, false},
      {"level", INT32_MIN, false},
      {"hearts", -1, false},
      {"notes", SI::MAX_COUNT + 1, false},
      {"diamonds", -5, false},
      {"xp", -1, false},
      {"messageCount", -2, false},
      {"totalGamesPlayed", -1, false},
      {"notes", SI::MAX_COUNT, true},
      {"musicScreenScrollerPosition", -2400, true},  // a coordinate: any value is one
  };
  for (const Case& c : cases) {
    const json before = SI::playerSnapshot();
    auto result = SI::setSharedVariableFromJson(c.name, c.value);
    EXPECT_EQ(result.ok(), c.accepted) << c.name << " " << c.value.dump();
    if (!c.accepted) {
      // The message has to contain the variable's name, so that the caller can tell which member
      // was refused.
      EXPECT_NE(result.error().message.find(c.name), std::string::npos) << result.error().message;
      EXPECT_EQ(SI::playerSnapshot(), before) << c.name;  // a refusal changes nothing
    }
  }
  // 5 was accepted first, then 7.9 cut to 7. The refused hearts values after it left the 7 in
  // place.
  EXPECT_EQ(SI::hearts, 7);
  // An accepted value is also in the store, without a separate save.
  EXPECT_EQ(Memory::getProperty("hearts"), Value(7));
  EXPECT_EQ(SI::lastDate, (DateTime{1'798'043'400'000, 60}));
  EXPECT_EQ(Memory::getProperty("gameCenterID"), Value("G:42"));
  ASSERT_EQ(SI::messages.size(), 1u);
  EXPECT_EQ(SI::messages[0].prizeAmount, 10);

  // A shorter list is completed to one entry per catalogue position.
  ASSERT_TRUE(SI::setSharedVariableFromJson("instrumentData", json::array({true, true})));
  // Two entries were given and eighteen were added. The count of 2 below shows that the added ones
  // are locked.
  EXPECT_EQ(SI::instrumentData.size(), 20u);
  EXPECT_EQ(SI::getAmountOfUnlockedInstruments(), 2);
}

TEST_F(SharedInterfaceStoreTest, TheSnapshotCarriesThePlayerAndTheSoundSwitch) {
  SI::init();
  SI::writable::hasSound = false;
  const json player = SI::playerSnapshot();
  // The twenty variables set in the restart test, plus hasSound, make 21. A new variable changes
  // this number.
  EXPECT_EQ(player.size(), 21u);
  EXPECT_EQ(player["hasSound"], false);
  EXPECT_EQ(player["level"], 1);
  EXPECT_TRUE(player["lastDate"].is_null());
}

}  // namespace
