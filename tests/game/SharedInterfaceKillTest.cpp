// A real kill at every disk sync (and every start of a commit) of a first start and of the grants
// (a game-over level-up, a message opened, a shop purchase). A child process runs the shell on its own data
// folder and sends itself SIGKILL at its n-th kill point (n = 1, 2, ... until a run gets through;
// TestDisk.h); after each kill the parent starts the player state on the files left behind, as the next
// start of the game would. Whatever n: no message twice, no reward without its level.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/TopBarFixture.h"
#include "keyfall/music/Songs.h"
#include "keyfall/player/SharedInterfaceWritable.h"
#include "keyfall/round/Game.h"
#include "keyfall/scenes/GameOverScreen.h"
#include "keyfall/scenes/MusicScreen.h"
#include "storage/TestDisk.h"
#include "support/SongQuery.h"

namespace topbartest {
namespace {

namespace fs = std::filesystem;
using kf::testing::TestDisk;
using nlohmann::json;

// The shell as the top bar's tests start it, driven by hand in the child.
class ChildShell : public TopBarFixture {
 public:
  using TopBarFixture::frames;
  using TopBarFixture::reachHome;
  using TopBarFixture::SetUp;
  using TopBarFixture::shell;
  using TopBarFixture::tap;
  using TopBarFixture::TearDown;

 private:
  void TestBody() override {}
};

// The variables the grants touch, in a compact form: owned songs and instruments as strings of 0 and 1,
// the inbox as its titles, and whether a heart-refill span has been stamped.
json progress() {
  std::string songs;
  int64_t bests = 0;
  for (const SI::SongProgress& song : SI::songData) {
    songs += song.hasAcquired ? '1' : '0';
    bests += song.best;
  }
  std::string instruments;
  for (const bool owned : SI::instrumentData) instruments += owned ? '1' : '0';
  json titles = json::array();
  for (const SI::Message& message : SI::messages) titles.push_back(message.title);
  return {{"hearts", SI::hearts},
          {"notes", SI::notes},
          {"diamonds", SI::diamonds},
          {"xp", SI::xp},
          {"level", SI::level},
          {"songs", songs},
          {"bests", bests},
          {"instruments", instruments},
          {"messages", titles},
          {"messageCount", SI::messageCount},
          {"totalGamesPlayed", SI::totalGamesPlayed},
          {"refillStamped", SI::lastLifeDate.has_value()}};
}

// What every start offers, as the shell does at load time.
void offerWelcome() {
  (void)SI::receiveMessage("WELCOME!", "Welcome!", 1, SI::ITEM_HEARTS, 5);
}

struct ChildRun {
  bool killed = false;
  std::vector<json> reports;  // what the child wrote, one JSON text a line
  std::string dataDir;        // the shell's data folder
};

// Runs `body` in a child whose temporary folder is `tmp`, so that its shell's data folder lands there.
// `report` hands a JSON text to the parent. The child ends with _exit(0) when `body` returns.
ChildRun runChild(const fs::path& tmp,
                  const std::function<void(const std::function<void(const json&)>&)>& body) {
  fs::remove_all(tmp);
  fs::create_directories(tmp);
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    TestDisk::install();
    body([fd = fds[1]](const json& value) {
      const std::string line = value.dump() + "\n";
      if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(3);
    });
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);

  ChildRun run;
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  EXPECT_TRUE(run.killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "child status " << status;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    run.reports.push_back(json::parse(text.substr(start, end - start)));
  for (const auto& entry : fs::directory_iterator(tmp))
    if (entry.is_directory()) run.dataDir = entry.path().string();
  return run;
}

// The next start of the game on the files a child left: the player state loaded (or, when the store is
// new, a first start), before and after the welcome offer.
struct Restart {
  json loaded;
  json welcomed;
};

Restart restartOn(const std::string& dataDir) {
  kf::Runtime::Options o;
  o.device.dataDir = dataDir;
  o.clockAtStart = kClockAtStart;
  kf::Runtime runtime(o);
  Memory::closeObject();
  SI::setFirstStartValues();
  SI::init();
  Restart r{progress(), {}};
  offerWelcome();
  r.welcomed = progress();
  Memory::closeObject();
  return r;
}

json firstStartProgress() {
  SI::setFirstStartValues();
  json p = progress();
  p["messages"] = json::array({"WELCOME!"});
  p["messageCount"] = 1;
  return p;
}

class SharedInterfaceKillTest : public ::testing::Test {
 protected:
  // One shell run to the home scene and taken down here first, so that every child starts with what
  // a first shell loads once (pictures, compiled cues) and each run costs only its own work.
  void SetUp() override {
    {
      ChildShell warmUp;
      warmUp.SetUp();
      warmUp.reachHome();
      warmUp.TearDown();
    }
    testsupport::resetGameState();
  }
  void TearDown() override { testsupport::resetGameState(); }
  // Each child run empties it first.
  testsupport::TempFolder folder_;
  fs::path tmp_ = folder_.path();
};

TEST_F(SharedInterfaceKillTest, AFirstStartKilledAnywhereIsWholeOrNotAtAll) {
  const json expected = firstStartProgress();
  int welcomedBefore = 0;  // restarts that found the welcome message stored
  int point = 1;
  for (;; ++point) {
    const ChildRun run = runChild(tmp_, [&](const auto&) {
      ChildShell& child = *new ChildShell;  // never taken down: the child ends with _exit
      TestDisk::arm(point);
      child.SetUp();
      child.reachHome();
      child.frames(5);  // the first date and its heart refill
    });
    ASSERT_FALSE(run.dataDir.empty()) << "point " << point;
    const Restart restart = restartOn(run.dataDir);
    // The welcome message and its id were stored together or not at all.
    EXPECT_EQ(restart.loaded["messages"].size(), restart.loaded["messageCount"].get<size_t>())
        << "killed at point " << point << ": " << restart.loaded.dump();
    welcomedBefore += restart.loaded["messageCount"] == 1;
    // The first date's heart and the stamp of the next span were stored together or not at all.
    json welcomed = restart.welcomed;
    EXPECT_EQ(welcomed["hearts"] == 21, welcomed["refillStamped"] == true)
        << "killed at point " << point << ": " << welcomed.dump();
    welcomed["hearts"] = 20;
    welcomed["refillStamped"] = false;
    EXPECT_EQ(welcomed, expected) << "killed at point " << point;
    if (!run.killed) break;
  }
  // Kills both before and after the welcome message was stored.
  EXPECT_GT(welcomedBefore, 0);
  EXPECT_LT(welcomedBefore, point - 1);
  RecordProperty("killPoints", point - 1);
}

// A grant made at home, after the first start and its first date: what is stored before it is
// `before`, what it leaves is `after`; a kill anywhere in it must leave one or the other.
struct Grant {
  const char* name;
  void (*prepare)(ChildShell&);  // stored before the kill points count
  void (*act)(ChildShell&);      // the grant, under the kill points
  void (*check)(const json& before, const json& after);
};

// The window's part item0, then its part btnBuy, pressed.
void buyFirstOffer(ChildShell& child) {
  kf::DisplayObject* offer = child.shell->popUpWindow->container->getChildByName("item0");
  child.tap(offer ? offer->findByName("btnBuy") : nullptr);
}

// The first song sold for 50 notes, bought with them.
int boughtSong() {
  return testsupport::firstSongPricedIn(SI::PRICING_TYPE_NOTES, 50);
}

void openListAtBoughtSong(ChildShell& child) {
  if (!SI::setSharedVariable(SI::Variable::notes, kf::Value(50)))
    ::_exit(4);  // the parent sees a refused set-up in the exit status
  child.shell->switchScene(Main::SONGS_SCENE);
  auto* list = dynamic_cast<MusicScreen*>(child.shell->currentScreen.get());
  if (!list || !list->menu) ::_exit(5);
  list->menu->setCustomInitialY(
      static_cast<float>(list->menu->initialY - list->menu->itemSpacing * boughtSong()));
  child.frames(7);
}

void tapBoughtSongsPrice(ChildShell& child) {
  auto* list = dynamic_cast<MusicScreen*>(child.shell->currentScreen.get());
  for (kf::DisplayObject* view : list ? list->menu->itens : std::vector<kf::DisplayObject*>{}) {
    auto* title = dynamic_cast<kf::TextField*>(view->findByName("songTitle"));
    if (view->visible && title && title->text() == Songs::songInfo[static_cast<size_t>(boughtSong())].title)
      child.tap(view->findByName("button"));
  }
}

const Grant kGrants[] = {
    // A round lost on song 0 with 100 points and 3 coins, 5 experience points short of level 2,
    // with a best the round cannot beat: 13 notes and 5 experience points, which raise the level
    // (270 notes, a diamond, song 4).
    {"game-over level-up",
     [](ChildShell&) {
       if (!SI::setSharedVariable(SI::Variable::xp, kf::Value(SI::getXPToNextLevel() - 5)))
         ::_exit(4);  // the parent sees a refused set-up in the exit status
       SI::writable::songData[0].best = 1000000;
       SI::saveSharedVariable(SI::Variable::songData);
     },
     [](ChildShell& child) {
       SI::writable::lastSelectedIndex = 0;
       Game::lastGamePlayedMeta = GameResult{100, 0, 3};
       child.shell->switchScene(Main::GAME_OVER_SCENE);
       auto* screen = dynamic_cast<GameOverScreen*>(child.shell->currentScreen.get());
       for (int i = 0; screen && !screen->granted() && i < 3000; ++i) child.frames(1);
     },
     [](const json& before, const json& after) {
       EXPECT_EQ(after["level"], 2);
       EXPECT_EQ(after["notes"], before["notes"].get<int>() + 13 + 270);
       EXPECT_EQ(after["diamonds"], before["diamonds"].get<int>() + 1);
     }},
    // The welcome message opened: its 5 hearts, and the message gone.
    {"message opened", [](ChildShell&) {}, [](ChildShell& child) { child.shell->onMessageButton(); },
     [](const json& before, const json& after) {
       EXPECT_EQ(after["hearts"], before["hearts"].get<int>() + 5);
       EXPECT_EQ(after["messages"], json::array());
     }},
    // Two hearts bought for 20 notes.
    {"hearts bought",
     [](ChildShell& child) {
       if (!SI::setSharedVariable(SI::Variable::notes, kf::Value(100)))
         ::_exit(4);  // the parent sees a refused set-up in the exit status
       child.shell->showPopUpWindow(PopUp::HEARTS_WINDOW);
       child.frames(15);
     },
     buyFirstOffer,
     [](const json& before, const json& after) {
       EXPECT_EQ(after["hearts"], before["hearts"].get<int>() + 2);
       EXPECT_EQ(after["notes"], 80);
     }},
    // A song of the list bought with all the player's notes.
    {"song bought", openListAtBoughtSong, tapBoughtSongsPrice,
     [](const json& before, const json& after) {
       EXPECT_EQ(after["notes"], 0);
       std::string songs = before["songs"];
       songs[static_cast<size_t>(boughtSong())] = '1';
       EXPECT_EQ(after["songs"], songs);
     }},
};

TEST_F(SharedInterfaceKillTest, AGrantKilledAnywhereIsWholeOrNotAtAll) {
  for (const Grant& grant : kGrants) {
    SCOPED_TRACE(grant.name);
    auto run = [&grant](int killAt) {
      return [&grant, killAt](const auto& report) {
        ChildShell& child = *new ChildShell;  // never taken down: the child ends with _exit
        child.SetUp();
        child.reachHome();
        child.frames(5);  // the first date and its heart refill
        grant.prepare(child);
        report(progress());
        TestDisk::arm(killAt);
        grant.act(child);
        child.frames(5);
        report(progress());
        report(json(TestDisk::points()));
      };
    };
    const ChildRun whole = runChild(tmp_, run(0));
    ASSERT_FALSE(whole.killed);
    ASSERT_EQ(whole.reports.size(), 3u);
    const json& before = whole.reports[0];
    const json& after = whole.reports[1];
    const int points = whole.reports[2].get<int>();
    grant.check(before, after);

    int granted = 0;
    for (int point = 1; point <= points; ++point) {
      const ChildRun killed = runChild(tmp_, run(point));
      ASSERT_TRUE(killed.killed) << "point " << point;
      ASSERT_EQ(killed.reports.size(), 1u);
      ASSERT_EQ(killed.reports[0], before) << "the set-up differs between runs";
      const Restart restart = restartOn(killed.dataDir);
      EXPECT_TRUE(restart.loaded == before || restart.loaded == after)
          << "killed at point " << point << " of " << points << ":\n"
          << restart.loaded.dump() << "\nbefore:\n"
          << before.dump() << "\nafter:\n"
          << after.dump();
      granted += restart.loaded == after;
      EXPECT_LE(restart.welcomed["messages"].size(), 1u) << "killed at point " << point;
    }
    // Kills both before and after the grant.
    EXPECT_GT(granted, 0);
    EXPECT_LT(granted, points);
    RecordProperty(std::string("killPoints ") + grant.name, points);
  }
}

}  // namespace
}  // namespace topbartest
