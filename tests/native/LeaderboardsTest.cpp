/*
 * Checks the leaderboard service by the marks it leaves: captured log lines, callbacks and public
 * fields. Construction already authenticates, so a test that needs the unauthenticated state
 * clears isAuthenticated by hand afterwards. Where log lines are compared after such a change,
 * take() first empties the capture, so the lines of the setup do not mix with those of the call
 * under test. The achievement tests follow the reset values out through achievementStore, first
 * into a recording lambda and then into Memory.
 */
#include "native/Leaderboards.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lumen/Memory.h"
#include "platform/Runtime.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

using testsupport::LogCapture;

namespace {

const std::vector<std::string> kBoards = {"grp.KeyfallDuo.Level", "grp.KeyfallDuo.Stars",
                                          "grp.KeyfallDuo.Songs", "grp.KeyfallDuo.GamesPlayed"};

}  // namespace

TEST(Leaderboards, AuthenticatesInsideTheConstructorWithAnEmptyId) {
  LogCapture log;
  std::vector<std::string> ids;
  // The last argument is the authentication callback. Comparing ids with a list of one empty
  // string tells a single call with an empty id from no call at all.
  Leaderboards boards(nullptr, kBoards, {""}, {}, {}, [&](const std::string& id) { ids.push_back(id); });
  EXPECT_TRUE(boards.isAuthenticated);
  EXPECT_EQ(boards.playerID, "");
  EXPECT_EQ(ids, std::vector<std::string>{""});
  EXPECT_EQ(log.take(), (std::vector<std::string>{"LEADERBOARDS LAUNCHED.", "LEADERBOARDS AUTHENTICATED."}));
  EXPECT_EQ(boards.data, kBoards);
  EXPECT_EQ(boards.achievements, std::vector<std::string>{""});
  // The score setter and getter are not kept; nothing fills the other slots either.
  EXPECT_FALSE(boards.setFunc);
  EXPECT_FALSE(boards.getFunc);
  EXPECT_FALSE(boards.closeFunc);
}

TEST(Leaderboards, AuthCallbackRunsBeforeTheFlagIsSet) {
  Leaderboards boards(nullptr, kBoards, {});
  boards.isAuthenticated = false;
  // Starts as true so that a callback that never runs fails the test as well; only a call made
  // while the flag is still false can clear it.
  bool flagDuringCallback = true;
  boards.authFunc = [&](const std::string&) { flagDuringCallback = boards.isAuthenticated; };
  boards.onAuth();
  EXPECT_FALSE(flagDuringCallback);
  EXPECT_TRUE(boards.isAuthenticated);
}

TEST(Leaderboards, ReportsAreDroppedUntilAuthenticated) {
  LogCapture log;
  Leaderboards boards(nullptr, kBoards, {"first", "second"});
  boards.isAuthenticated = false;
  boards.onFailAuth();
  EXPECT_FALSE(boards.isAuthenticated);

  // Pairs each call with the one line it must log. The lambdas hold boards by reference, so the
  // same list runs twice, first dropped and then carried out.
  const std::vector<std::pair<std::function<void()>, std::string>> operations = {
      {[&] { boards.reportScore(boards.boardId(0), 5); }, "SCORE REPORTED: grp.KeyfallDuo.Level,5"},
      {[&] { boards.reportScore("grp.KeyfallDuo.Song110", -3); },
       "SCORE REPORTED: grp.KeyfallDuo.Song110,-3"},
      {[&] { boards.show(); }, "SHOW SCORE!"},
      {[&] { boards.showAchievements(); }, "SHOW ACHIEVEMENTS!"},
      {[&] { boards.reportAchievement(18); }, "ACHIEVEMENT REPORTED: 18"},
      {[&] {
         boards.onScoresLoaded({1, 2});
       },
       "LOADED SCORES..."},
  };
  // Drops what construction and onFailAuth logged; otherwise the emptiness check below would see
  // those lines.
  log.take();
  for (const auto& [run, line] : operations) run();
  EXPECT_TRUE(log.take().empty());

  boards.onAuth();
  // Whatever onAuth logs is cleared too, so each operation is compared with its own line alone.
  log.take();
  for (const auto& [run, line] : operations) {
    run();
    EXPECT_EQ(log.take(), std::vector<std::string>{line});
  }
}

TEST(Leaderboards, LoadBoardLogsEvenUnauthenticated) {
  LogCapture log;
  Leaderboards boards(nullptr, {}, {});
  boards.isAuthenticated = false;
  log.take();
  boards.loadBoard("grp.KeyfallDuo.Stars");
  EXPECT_EQ(log.take(), std::vector<std::string>{"LOAD BOARD!!!!!"});
}

TEST(Leaderboards, BoardIdPastTheEndIsEmpty) {
  // Two boards with empty ids: index 1 is valid and gives the stored empty string, while 3 and -1
  // lie outside the list and give the same answer instead of failing.
  Leaderboards android(nullptr, {"", ""}, std::vector<std::string>(19));
  EXPECT_EQ(android.boardId(1), "");
  EXPECT_EQ(android.boardId(3), "");
  EXPECT_EQ(android.boardId(-1), "");
  Leaderboards ios(nullptr, kBoards, {""});
  // With four boards index 3 is the last valid one, so the result depends on the size of the list
  // and not on a fixed limit.
  EXPECT_EQ(ios.boardId(3), "grp.KeyfallDuo.GamesPlayed");
}

TEST(Leaderboards, InitAllAchievementsStoresFalseUnderEveryId) {
  Leaderboards boards(nullptr, kBoards, {"a", "b", "c"});
  boards.achievementStore = nullptr;
  boards.initAllAchievements();  // no store: nothing to write to, nothing fails
  std::vector<std::pair<std::string, bool>> written;
  // Records each write in order. The comparison below therefore also fails on a missing, doubled
  // or reordered id.
  boards.achievementStore = [&](const std::string& key, bool value) { written.emplace_back(key, value); };
  boards.initAllAchievements();
  EXPECT_EQ(written, (std::vector<std::pair<std::string, bool>>{{"a", false}, {"b", false}, {"c", false}}));
}

TEST(Leaderboards, AchievementsGoToTheLocalStoreByDefault) {
  const testsupport::TempFolder dir;
  kf::Runtime::Options options;
  options.device.dataDir = dir.path().string();
  kf::Runtime runtime(options);
  ASSERT_FALSE(Memory::initObject("LeaderboardsTest"));
  // Set to true beforehand so that the false read later must come from initAllAchievements. The
  // second id is left unset, which shows that missing entries are created as well.
  Memory::setProperty("ach.first", true);
  Leaderboards boards(nullptr, kBoards, {"ach.first", "ach.second"});
  boards.initAllAchievements();
  EXPECT_TRUE(Memory::getProperty("ach.first").isFlag());
  EXPECT_FALSE(Memory::getProperty("ach.first").asFlag());
  EXPECT_TRUE(Memory::getProperty("ach.second").isFlag());
  // Closes the object while the runtime and its data folder still exist; the locals are destroyed
  // in reverse order only after this line.
  Memory::closeObject();
}
