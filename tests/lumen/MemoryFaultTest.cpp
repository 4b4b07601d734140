// A disk that is full, read-only, not ours to write or failing costs no progress: the files stay exactly
// as they are, the game reads what they hold, keeps what it changes meanwhile, tells the player once,
// and stores all of it when the disk takes writes again. Faults come from the test disk (TestDisk.h), and
// from a real small file system where the machine lets the test mount one.
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "lumen/MemoryFixture.h"
#include "storage/TestDisk.h"
#include "support/Files.h"
#include "support/SmallDisk.h"

namespace {

namespace fs = std::filesystem;
using kf::Value;
using kf::testing::TestDisk;

const Value kSongs = Value::List{
    Value::Record{{"title", "Ode to Joy"}, {"hasAcquired", true}, {"best", 41}, {"stars", 2}},
};

class MemoryFaultTest : public MemoryFixture {
 protected:
  void SetUp() override {
    MemoryFixture::SetUp();
    Memory::unsavedCallback = [this](const std::string& why, const std::string& where) {
      told.push_back(why);
      toldFolder = where;
    };
  }
  void TearDown() override {
    TestDisk::heal();
    MemoryFixture::TearDown();
    Memory::unsavedCallback = {};
  }

  // A player with progress, the store closed as at the end of a run.
  void saveProgress() {
    Memory::closeObject();
    for (const auto& entry : fs::directory_iterator(folder().path())) fs::remove_all(entry.path());
    Memory::initObject(STORE);
    Memory::setProperty("level", 12);
    Memory::setProperty("songData", kSongs);
    Memory::closeObject();
    errors = 0;
    told.clear();
  }

  int setAsideCount() const {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder().path()))
      if (entry.path().filename().string().find(".damaged-") != std::string::npos) ++n;
    return n;
  }

  std::vector<std::string> told;
  std::string toldFolder;
};

// One run on a faulty disk: the values read, a grant and a group held, both files untouched, the player
// told once with the reason; then the disk heals, and the next write stores all of it.
TEST_F(MemoryFaultTest, AFaultAtAnyMomentLosesNothingAndIsToldOnce) {
  struct Fault {
    int error;
    const char* why;
  };
  const Fault faults[] = {
      {ENOSPC, "The disk is full"},
      {EIO, "The disk reports an error"},
      {EROFS, "The save folder is read-only"},
      {EACCES, "The game is not allowed to write in the save folder"},
  };
  struct Moment {
    const char* name;
    TestDisk::Moment moment;
    bool fromTheStart;  // else armed once the store is open
    bool mainOnly;      // the mirror's commit lands, the main store's does not
  };
  const Moment moments[] = {
      {"open", TestDisk::Moment::Open, true, false},
      {"write", TestDisk::Moment::Write, true, false},
      {"sync", TestDisk::Moment::Sync, true, false},
      {"commit", TestDisk::Moment::Write, false, true},
  };
  for (const Fault& fault : faults) {
    for (const Moment& m : moments) {
      const std::string what = std::string(m.name) + " / " + fault.why;
      saveProgress();
      const std::string mainBytes = testsupport::slurp(mainPath());
      const std::string mirrorBytes = testsupport::slurp(mirrorPath());
      const std::string file = m.mainOnly ? mainPath() : std::string();
      if (m.fromTheStart) TestDisk::fail(fault.error, m.moment, file);

      EXPECT_TRUE(Memory::initObject(STORE)) << what;  // the save is there: never a first start
      EXPECT_EQ(Memory::getProperty("level"), Value(12)) << what;
      EXPECT_EQ(Memory::getProperty("songData"), kSongs) << what;
      if (!m.fromTheStart) TestDisk::fail(fault.error, m.moment, file);
      Memory::setProperty("notes", 270);
      {
        Memory::Batch levelUp;
        Memory::setProperty("level", 13);
        Memory::setProperty("diamonds", 1);
      }
      Memory::setProperty("notes", 280);
      EXPECT_EQ(Memory::getProperty("notes"), Value(280)) << what;
      EXPECT_EQ(Memory::getProperty("level"), Value(13)) << what;
      EXPECT_EQ(told, std::vector<std::string>{fault.why}) << what;
      EXPECT_EQ(toldFolder, folder().path().string()) << what;
      EXPECT_TRUE(testsupport::slurp(mainPath()) == mainBytes) << what;
      if (!m.mainOnly) {
        EXPECT_TRUE(testsupport::slurp(mirrorPath()) == mirrorBytes) << what;
      }
      EXPECT_EQ(setAsideCount(), 0) << what;

      TestDisk::heal();
      changes.clear();
      Memory::storeUnsaved();  // the game's next try, between frames
      EXPECT_EQ(changes, (std::vector<std::string>{"notes", "level", "diamonds", "notes"})) << what;
      Memory::setProperty("xp", 5);
      EXPECT_TRUE(restart()) << what;
      const std::vector<std::pair<std::string, Value>> all{
          {"diamonds", 1}, {"init", true}, {"level", 13}, {"notes", 280}, {"songData", kSongs}, {"xp", 5}};
      Memory::closeObject();
      EXPECT_EQ(contents(mainPath()), all) << what;
      EXPECT_EQ(contents(mirrorPath()), all) << what;
      EXPECT_EQ(told.size(), 1U) << what;
    }
  }
}

// What the disk never took by the end of the run is named in the log, and the files are as they were.
TEST_F(MemoryFaultTest, WhatIsNeverStoredIsNamedAtTheEndOfTheRun) {
  saveProgress();
  const std::string mainBytes = testsupport::slurp(mainPath());
  TestDisk::fail(ENOSPC, TestDisk::Moment::Write);
  EXPECT_TRUE(Memory::initObject(STORE));
  Memory::setProperty("notes", 270);
  Memory::setProperty("hearts", 19);
  Memory::closeObject();
  EXPECT_NE(Memory::lastError().find("not stored, lost with this run: notes, hearts"), std::string::npos)
      << Memory::lastError();
  TestDisk::heal();
  EXPECT_TRUE(testsupport::slurp(mainPath()) == mainBytes);
  EXPECT_TRUE(restart());
  EXPECT_EQ(Memory::getProperty("level"), Value(12));
  EXPECT_TRUE(Memory::getProperty("notes").isNone());
}

// A first start where nothing can be written runs on first-start values, and makes the store once the
// disk has room; a save that lies there but cannot be read at all is never written over.
TEST_F(MemoryFaultTest, NoSaveMeansAFirstStartAndAnUnreadableSaveIsNeverWrittenOver) {
  // A read-only folder, and a full disk on which the files are made but stay empty.
  struct Case {
    int error;
    TestDisk::Moment moment;
    const char* why;
  };
  for (const Case& c : {Case{EROFS, TestDisk::Moment::Open, "The save folder is read-only"},
                        Case{ENOSPC, TestDisk::Moment::Write, "The disk is full"}}) {
    Memory::closeObject();
    for (const auto& entry : fs::directory_iterator(folder().path())) fs::remove_all(entry.path());
    told.clear();
    TestDisk::fail(c.error, c.moment);
    EXPECT_FALSE(Memory::initObject(STORE)) << c.why;
    Memory::setProperty("hearts", 20);
    EXPECT_EQ(told, std::vector<std::string>{c.why});
    TestDisk::heal();
    Memory::setProperty("notes", 5);
    EXPECT_TRUE(restart()) << c.why;
    EXPECT_EQ(Memory::getProperty("hearts"), Value(20)) << c.why;
    EXPECT_EQ(Memory::getProperty("notes"), Value(5)) << c.why;
  }

  // Commits the file itself does not hold, in a journal nothing can replay now.
  saveProgress();
  Memory::initObject(STORE);
  Memory::setProperty("level", 14);
  const fs::path copy = folder().path() / "copy";
  fs::create_directories(copy);
  for (const char* name : {"GameDataSecret.sqlite", "GameDataSecret.sqlite-wal",
                           "GameDataSecretmirror.sqlite", "GameDataSecretmirror.sqlite-wal"})
    fs::copy_file(folder().path() / name, copy / name);
  Memory::closeObject();
  kf::Runtime::get().device().dataDir = copy.string();
  const std::string mainBytes = testsupport::slurp(copy / "GameDataSecret.sqlite");
  TestDisk::fail(EIO, TestDisk::Moment::Open);
  EXPECT_FALSE(Memory::initObject(STORE));
  TestDisk::heal();
  Memory::setProperty("level", 1);  // the disk works again, yet this run does not know what the save holds
  Memory::closeObject();
  EXPECT_TRUE(testsupport::slurp(copy / "GameDataSecret.sqlite") == mainBytes);
  EXPECT_TRUE(Memory::initObject(STORE));
  EXPECT_EQ(Memory::getProperty("level"), Value(14));
}

// A pair set aside by mistake (a full disk made older builds do that) comes back when it is newer than
// the live pair, or the live pair is missing; a damaged or older set-aside copy stays where it is.
TEST_F(MemoryFaultTest, ASetAsideCopyWithLaterCommitsComesBack) {
  saveProgress();
  Memory::initObject(STORE);
  Memory::setProperty("notes", 900);
  Memory::closeObject();
  for (const std::string& live : {mainPath(), mirrorPath()})
    fs::copy_file(live, live + ".damaged-20270101T100000");
  std::ofstream(mainPath() + ".damaged-20270102T100000") << std::string(4096, 'x');

  // What an older build then did: a first start on fresh files, one commit.
  for (const std::string& live : {mainPath(), mirrorPath()}) {
    fs::remove(live);
    auto fresh = kf::KeyValueStore::open(live);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(fresh.value()->put("init", true) && fresh.value()->put("level", 1));
    ASSERT_TRUE(fresh.value()->setGeneration(1));
  }
  EXPECT_TRUE(Memory::initObject(STORE));
  EXPECT_EQ(Memory::getProperty("level"), Value(12));
  EXPECT_EQ(Memory::getProperty("notes"), Value(900));
  EXPECT_EQ(Memory::getProperty("songData"), kSongs);
  Memory::setProperty("notes", 901);
  EXPECT_TRUE(restart());  // the live pair is now the newer: the copies stay set aside
  EXPECT_EQ(Memory::getProperty("notes"), Value(901));
  Memory::closeObject();
  EXPECT_EQ(contents(mainPath()), contents(mirrorPath()));

  // The live pair gone altogether.
  fs::remove(mainPath());
  fs::remove(mirrorPath());
  EXPECT_TRUE(Memory::initObject(STORE));
  EXPECT_EQ(Memory::getProperty("notes"), Value(900));
  EXPECT_EQ(setAsideCount(), 3);
}

// --- A real small file system ---

TEST_F(MemoryFaultTest, AFullAndAReadOnlyRealDiskLoseNothing) {
  const testsupport::SmallDisk disk(folder().path() / "disk", "256k");
  if (!disk.mounted()) GTEST_SKIP() << "this machine does not let the test mount a file system";
  const fs::path data = folder().path() / "disk" / "keyfall";
  kf::Runtime::get().device().dataDir = data.string();
  const std::string mainFile = (data / "GameDataSecret.sqlite").string();
  Memory::initObject(STORE);
  Memory::setProperty("level", 12);
  Memory::setProperty("songData", kSongs);
  Memory::closeObject();

  struct Case {
    const char* name;
    const char* why;
  };
  for (const Case& c :
       {Case{"full", "The disk is full"}, Case{"read-only", "The save folder is read-only"}}) {
    const bool full = std::string(c.name) == "full";
    const int64_t level = Memory::getProperty("level").asInteger();
    Memory::closeObject();
    told.clear();
    if (full) {
      disk.fill();
    } else {
      ASSERT_TRUE(disk.remount(true));
    }
    const std::string bytes = testsupport::slurp(mainFile);

    EXPECT_TRUE(Memory::initObject(STORE)) << c.name;
    EXPECT_EQ(Memory::getProperty("songData"), kSongs) << c.name;
    Memory::setProperty("level", level + 1);
    Memory::setProperty("notes", 270);
    EXPECT_EQ(told, std::vector<std::string>{c.why}) << c.name;
    EXPECT_TRUE(testsupport::slurp(mainFile) == bytes) << c.name;

    if (full) {
      disk.free();
    } else {
      ASSERT_TRUE(disk.remount(false));
    }
    Memory::setProperty("xp", 5);
    EXPECT_TRUE(restart()) << c.name;
    EXPECT_EQ(Memory::getProperty("level"), Value(level + 1)) << c.name;
    EXPECT_EQ(Memory::getProperty("notes"), Value(270)) << c.name;
    EXPECT_EQ(Memory::getProperty("xp"), Value(5)) << c.name;
    EXPECT_EQ(Memory::getProperty("songData"), kSongs) << c.name;
  }
  Memory::closeObject();

  // A save folder that cannot even be made on the read-only disk is named for what it is.
  ASSERT_TRUE(disk.remount(true));
  kf::Runtime::get().device().dataDir = (data / "not-made-yet").string();
  told.clear();
  Memory::initObject(STORE);
  EXPECT_EQ(told, std::vector<std::string>{"The save folder is read-only"});
  Memory::closeObject();
  ASSERT_TRUE(disk.remount(false));
}

}  // namespace
