/*
 * Drives the static Memory calls against real SQLite files in a temporary folder and checks the
 * outcome from two sides: getProperty shows what the game reads, while contents opens a connection
 * of its own and sees what has been committed. The first half covers plain writes, refused commits
 * and groups; the second damages or ages the files, reopens the store and checks where the data
 * came from. Memory is shared static state, so order counts: a store is closed before its files
 * are touched, and errors and changes keep counting until a test resets them.
 */
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "lumen/MemoryFixture.h"
#include "storage/FileDamage.h"
#include "support/StoreLock.h"

namespace {

namespace fs = std::filesystem;
using kf::Value;

// Nested and of mixed types, so a round trip that flattens a level or turns a boolean into a
// number is noticed.
const Value kSongs = Value::List{
    Value::Record{{"title", "Ode to Joy"}, {"hasAcquired", true}, {"best", 41}, {"stars", 2}},
    Value::Record{{"title", "Canon"}, {"hasAcquired", false}, {"best", 0}, {"stars", 0}},
};

using MemoryTest = MemoryFixture;

// The result of initObject tells whether the store was there before the call: false for the one
// that creates it, true for a repeat and after a restart. The init marker is the whole content at
// that point, in both files.
TEST_F(MemoryTest, ANewStoreIsMarkedAndKnownAtTheNextStart) {
  EXPECT_FALSE(Memory::didCreateObject(STORE));
  EXPECT_FALSE(Memory::initObject(STORE));
  EXPECT_TRUE(Memory::initObject(STORE));  // the same start asking again
  EXPECT_TRUE(Memory::didCreateObject(STORE));
  EXPECT_TRUE(restart());
  const std::vector<std::pair<std::string, Value>> marker{{"init", true}};
  EXPECT_EQ(contents(mainPath()), marker);
  EXPECT_EQ(contents(mirrorPath()), marker);
  // Asking about a name must only look. Opening a SQLite file to find out could create it, so the
  // next check wants no file left behind.
  EXPECT_FALSE(Memory::didCreateObject("SomethingElse"));
  EXPECT_FALSE(fs::exists(folder().file("SomethingElse.sqlite")));
  EXPECT_EQ(errors, 0);
}

TEST_F(MemoryTest, ValuesReadBackWholeAfterARestart) {
  Memory::initObject(STORE);
  // The harder cases are a date with a negative second part, a null, and text with single quotes,
  // which would end an SQL literal early if it were pasted into the statement.
  const std::pair<const char*, Value> writes[] = {
      {"hearts", 17},
      {"songData", kSongs},
      {"instrumentData", Value::List{true, false, true}},
      {"lastDate", kf::DateTime{1'798'043'400'000, -330}},
      {"lastBonusDate", nullptr},
      {"gameCenterID", "G:1234 'quoted'"},
      {"ratio", 0.25},
  };
  for (const auto& [key, value] : writes) Memory::setProperty(key, value);
  EXPECT_TRUE(restart());
  for (const auto& [key, value] : writes) EXPECT_EQ(Memory::getProperty(key), value) << key;
  EXPECT_TRUE(Memory::getProperty("neverWritten").isNone());
  EXPECT_EQ(errors, 0);
}

TEST_F(MemoryTest, TheMirrorEqualsTheMainStoreAfterEveryWrite) {
  Memory::initObject(STORE);
  // Drops whatever opening the store reported, so the list compared at the end holds just the
  // writes made below.
  changes.clear();
  const std::pair<const char*, Value> writes[] = {
      {"hearts", 20}, {"songData", kSongs}, {"hearts", 19}, {"messages", Value::List{}}, {"hasRated", true},
  };
  // The comparison runs while the store is still open, so a mirror brought up to date only on
  // closing would fail in the first round. The second write of hearts covers replacing a value as
  // well as adding one.
  for (const auto& [key, value] : writes) {
    Memory::setProperty(key, value);
    EXPECT_EQ(contents(mirrorPath()), contents(mainPath())) << "after " << key;
  }
  EXPECT_EQ(changes, (std::vector<std::string>{"hearts", "songData", "hearts", "messages", "hasRated"}));
  // Both files lose the init marker along with everything else, and the restart below then answers
  // false, as on a first start.
  Memory::cleanObject();
  EXPECT_TRUE(contents(mainPath()).empty());
  EXPECT_TRUE(contents(mirrorPath()).empty());
  EXPECT_FALSE(restart());  // a cleaned store is new again
}

using testsupport::WriteLockHolder;

// A write the disk or another process refuses changes neither file, and is not lost: the game reads its
// own value, and the next commit that works stores it.
TEST_F(MemoryTest, AFailedWriteChangesNeitherFileAndIsStoredByTheNextCommit) {
  Memory::initObject(STORE);
  Memory::setProperty("notes", 5);
  changes.clear();
  const auto before = contents(mainPath());
  {
    // Keeps the main file locked until the block ends, so the commit of 6 is refused inside it.
    // The lock has to be gone before level is written further down.
    WriteLockHolder holder(mainPath());
    Memory::setProperty("notes", 6);
  }

  EXPECT_EQ(errors, 1);
  EXPECT_NE(Memory::lastError().find(mainPath()), std::string::npos) << Memory::lastError();
  // Listeners hear of a change when it is stored, not when it is set. That is why notes turns up
  // in the list later, ahead of level, once the commit with both has worked.
  EXPECT_TRUE(changes.empty());
  // Memory and the files differ at this point: the game reads 6 while both files still hold 5.
  EXPECT_EQ(Memory::getProperty("notes"), Value(6));
  EXPECT_EQ(contents(mainPath()), before);
  EXPECT_EQ(contents(mirrorPath()), before);
  Memory::setProperty("level", 7);  // the store works again: the held write goes with this one
  EXPECT_EQ(changes, (std::vector<std::string>{"notes", "level"}));
  EXPECT_TRUE(restart());
  EXPECT_EQ(Memory::getProperty("notes"), Value(6));
  EXPECT_EQ(Memory::getProperty("level"), Value(7));
}

// Reads the commit count kept in a store file, through a separate connection. A file that can't be
// opened or read gives -1, which matches no count expected here.
int64_t generationOf(const std::string& path) {
  auto store = kf::KeyValueStore::open(path);
  if (!store) return -1;
  auto generation = store.value()->generation();
  return generation ? generation.value() : -1;
}

TEST_F(MemoryTest, AGroupOfWritesReachesTheFilesWholeWhenItEnds) {
  Memory::initObject(STORE);
  changes.clear();
  const auto marker = contents(mainPath());
  {
    // The group ends when this object is destroyed at the closing brace, and that is when the
    // files change.
    Memory::Batch grant;
    Memory::setProperty("notes", 270);
    {
      // The end of the inner group commits nothing: diamonds is still absent from both files in
      // the checks after it.
      Memory::Batch inner;  // joins the outer group
      Memory::setProperty("diamonds", 1);
    }
    Memory::setProperty("level", 2);
    EXPECT_EQ(Memory::getProperty("level"), Value(2));  // this process sees its own group
    EXPECT_EQ(contents(mainPath()), marker);            // another connection sees none of it yet
    EXPECT_EQ(contents(mirrorPath()), marker);
    EXPECT_TRUE(changes.empty());
  }
  EXPECT_EQ(changes, (std::vector<std::string>{"notes", "diamonds", "level"}));
  // Rows come back in key order, not in the order of writing, so this list is alphabetical while
  // changes starts with notes.
  const std::vector<std::pair<std::string, Value>> all{
      {"diamonds", 1}, {"init", true}, {"level", 2}, {"notes", 270}};
  EXPECT_EQ(contents(mainPath()), all);
  EXPECT_EQ(contents(mirrorPath()), all);
  // One commit for the marker, one for the group; a write of what is stored already commits nothing.
  EXPECT_EQ(generationOf(mainPath()), 2);
  Memory::setProperty("level", 2);
  EXPECT_EQ(generationOf(mainPath()), 2);
  EXPECT_EQ(generationOf(mirrorPath()), 2);
  EXPECT_EQ(errors, 0);
}

TEST_F(MemoryTest, AGroupThatFailsLeavesNoPartOfItInEitherFileAndIsStoredWholeLater) {
  Memory::initObject(STORE);
  Memory::setProperty("notes", 5);
  changes.clear();
  const auto before = contents(mainPath());
  {
    // Has to be declared before the group. Locals are destroyed in reverse order, so the group
    // ends, and tries to commit, while the lock is still held; the other way round the lock would
    // be gone by then and the commit would work.
    WriteLockHolder holder(mainPath());
    Memory::Batch grant;
    Memory::setProperty("notes", 6);
    Memory::setProperty("level", 2);
  }  // the main file is held while the group ends: its commit fails
  // One failed commit is one error, although the group holds two writes.
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(contents(mainPath()), before);
  EXPECT_EQ(contents(mirrorPath()), before);
  EXPECT_EQ(Memory::getProperty("notes"), Value(6));
  EXPECT_EQ(Memory::getProperty("level"), Value(2));
  Memory::setProperty("xp", 1);  // the next commit stores the held group whole, with its own write
  const std::vector<std::pair<std::string, Value>> all{{"init", true}, {"level", 2}, {"notes", 6}, {"xp", 1}};
  EXPECT_EQ(contents(mainPath()), all);
  EXPECT_EQ(contents(mirrorPath()), all);
  EXPECT_EQ(changes, (std::vector<std::string>{"notes", "level", "xp"}));
}

TEST_F(MemoryTest, AGroupSaysWhetherAllOfItWasStored) {
  Memory::initObject(STORE);
  {
    Memory::Batch grant;
    Memory::setProperty("notes", 6);
    {
      Memory::Batch inner;
      Memory::setProperty("level", 2);
      // An inner group can't tell whether the file will take the writes; that answer comes from
      // the commit of the outer one.
      EXPECT_TRUE(inner.commit());  // a store is there to take it
    }
    EXPECT_TRUE(grant.commit());
    EXPECT_TRUE(grant.commit());  // asked again: the same answer, nothing committed twice
  }
  EXPECT_EQ(Memory::getProperty("level"), Value(2));
  {
    Memory::Batch grant;
    Memory::setProperty("notes", 7);
    Memory::setProperty("level", 3);
    // Taken after the writes, so the explicit commit is what meets the lock and returns false.
    WriteLockHolder holder(mainPath());
    EXPECT_FALSE(grant.commit()) << "the file refused it: only held here";
  }
  EXPECT_EQ(Memory::getProperty("notes"), Value(7));
  {
    Memory::Batch next;
    Memory::setProperty("hearts", 1);
    // True has to cover the held writes too: the file must then show level 3 and notes 7 from the
    // refused group beside hearts 1.
    EXPECT_TRUE(next.commit()) << "stored, and what was held with it";
  }
  EXPECT_EQ(contents(mainPath()), (std::vector<std::pair<std::string, Value>>{
                                      {"hearts", 1}, {"init", true}, {"level", 3}, {"notes", 7}}));
  Memory::closeObject();
  Memory::Batch unopened;
  Memory::setProperty("notes", 9);
  EXPECT_FALSE(unopened.commit()) << "no store is open";
}

// --- Damaged files ---

void spoil(const std::string& path, const std::string& how) {
  // The side files go first, because SQLite could replay a leftover write-ahead log and bring old
  // content back. Call this with the store closed.
  fs::remove(path + "-wal");
  fs::remove(path + "-shm");
  if (how == "deleted") {
    fs::remove(path);
  } else if (how == "emptied") {
    // To SQLite a file of zero bytes is a valid, empty database, so this case opens without
    // complaint and has to be recognised by what it lacks.
    fs::resize_file(path, 0);
  } else {
    // One block of a repeated byte has no SQLite header, so the file is refused as not being a
    // database.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(4096, '\x42');
  }
}

// Counts files kept under a name with ".damaged-" in it, looking at the folder's own level and not
// below it.
int setAsideCount(const fs::path& folder) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".damaged-") != std::string::npos) ++n;
  return n;
}

TEST_F(MemoryTest, AnUnusableMainStoreIsRebuiltFromTheMirror) {
  for (const char* how : {"garbage", "emptied", "deleted"}) {
    // A file set aside in the garbage round would spoil the counts of the later rounds, so each
    // begins with an empty folder.
    fs::remove_all(folder().path());
    fs::create_directories(folder().path());
    Memory::closeObject();
    Memory::initObject(STORE);
    Memory::setProperty("level", 12);
    Memory::setProperty("songData", kSongs);
    Memory::closeObject();
    spoil(mainPath(), how);
    errors = 0;

    EXPECT_TRUE(Memory::initObject(STORE)) << how;  // not a first start: the progress is still there
    EXPECT_EQ(Memory::getProperty("level"), Value(12)) << how;
    EXPECT_EQ(Memory::getProperty("songData"), kSongs) << how;
    EXPECT_GE(errors, 1) << how;
    Memory::closeObject();
    EXPECT_EQ(contents(mainPath()), contents(mirrorPath())) << how;
    // Just the garbage file has content worth keeping, so it is set aside; an emptied or deleted
    // one leaves nothing to keep.
    EXPECT_EQ(setAsideCount(folder().path()), std::string(how) == "garbage" ? 1 : 0) << how;
  }
}

// A copy that went back to an earlier state (its journal lost, an old file restored over it) loses to
// the one with the later commits, whichever of the two it is.
TEST_F(MemoryTest, TheCopyWithTheLaterCommitsWinsAndRebuildsTheOther) {
  for (const bool mainIsOlder : {true, false}) {
    fs::remove_all(folder().path());
    fs::create_directories(folder().path());
    const std::string older = mainIsOlder ? mainPath() : mirrorPath();
    Memory::closeObject();
    Memory::initObject(STORE);
    Memory::setProperty("level", 3);
    Memory::closeObject();
    // Copied while the store is closed, so this one file holds the full state: the marker and
    // level 3. The two commits that follow, level 4 and notes 9, are what it lacks when it is put
    // back.
    fs::copy_file(older, older + ".old");
    Memory::initObject(STORE);
    Memory::setProperty("level", 4);
    Memory::setProperty("notes", 9);
    Memory::closeObject();
    fs::copy_file(older + ".old", older, fs::copy_options::overwrite_existing);
    errors = 0;

    EXPECT_TRUE(Memory::initObject(STORE));
    EXPECT_EQ(Memory::getProperty("level"), Value(4)) << "main older: " << mainIsOlder;
    EXPECT_EQ(Memory::getProperty("notes"), Value(9)) << "main older: " << mainIsOlder;
    EXPECT_EQ(errors, 1) << Memory::lastError();  // two commits behind: reported
    EXPECT_NE(Memory::lastError().find("rebuilt from"), std::string::npos) << Memory::lastError();
    Memory::closeObject();
    EXPECT_EQ(contents(mainPath()), contents(mirrorPath()));
  }
}

// Keys out of order pass SQLite's quick check, yet a lookup then misses its row and an upsert adds a
// second one under the same key.
TEST_F(MemoryTest, AMainStoreWithKeysOutOfOrderIsSetAsideAndRebuilt) {
  Memory::initObject(STORE);
  Memory::setProperty("level", 12);
  Memory::setProperty("notes", 500);
  Memory::closeObject();
  // Both keys have five letters, so exchanging them in the file leaves the record lengths intact
  // and upsets just the order.
  kf::testing::swapText(mainPath(), "level", "notes");

  EXPECT_TRUE(Memory::initObject(STORE));
  EXPECT_EQ(Memory::getProperty("level"), Value(12));
  EXPECT_EQ(Memory::getProperty("notes"), Value(500));
  EXPECT_EQ(setAsideCount(folder().path()), 1);
  // With two rows under one key, a read after the restart could still find 500; getting 501 shows
  // that the rebuilt file looks up and replaces properly.
  Memory::setProperty("notes", 501);
  EXPECT_TRUE(restart());
  EXPECT_EQ(Memory::getProperty("notes"), Value(501));
  Memory::closeObject();
  EXPECT_EQ(contents(mainPath()), contents(mirrorPath()));
}

TEST_F(MemoryTest, AnUnusableMirrorIsRebuiltFromTheMainStore) {
  Memory::initObject(STORE);
  Memory::setProperty("xp", 90);
  Memory::closeObject();
  spoil(mirrorPath(), "garbage");
  EXPECT_TRUE(Memory::initObject(STORE));
  EXPECT_EQ(Memory::getProperty("xp"), Value(90));
  // The rebuilt mirror must also take new writes, which the comparison after closing shows.
  Memory::setProperty("xp", 91);
  Memory::closeObject();
  EXPECT_EQ(contents(mirrorPath()), contents(mainPath()));
  EXPECT_EQ(setAsideCount(folder().path()), 1);
}

TEST_F(MemoryTest, BothCopiesDamagedStartsFreshAndKeepsTheFiles) {
  Memory::initObject(STORE);
  Memory::setProperty("xp", 90);
  Memory::closeObject();
  spoil(mainPath(), "garbage");
  spoil(mirrorPath(), "garbage");
  // With no readable copy left there is nothing to recover, so this counts as a first start, and
  // both bad files are kept.
  EXPECT_FALSE(Memory::initObject(STORE));
  EXPECT_GE(errors, 2);
  EXPECT_EQ(setAsideCount(folder().path()), 2);
  Memory::setProperty("xp", 1);  // the fresh pair works
  EXPECT_EQ(Memory::getProperty("xp"), Value(1));
}

TEST_F(MemoryTest, AnUnreadableValueIsTakenFromTheMirror) {
  Memory::initObject(STORE);
  Memory::setProperty("hearts", 33);
  Memory::closeObject();
  sqlite3* db = nullptr;
  sqlite3_open(mainPath().c_str(), &db);
  // Cuts the stored text off in the middle. The database itself stays sound, so the damage shows
  // when the value is parsed, and one key is taken from the mirror instead of the whole file being
  // rebuilt.
  sqlite3_exec(db, "UPDATE kv SET value = '{\"$date\":' WHERE key = 'hearts'", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_TRUE(Memory::initObject(STORE));
  EXPECT_EQ(Memory::getProperty("hearts"), Value(33));
  EXPECT_EQ(errors, 1);
  EXPECT_NE(Memory::lastError().find("\"hearts\""), std::string::npos) << Memory::lastError();
}

TEST_F(MemoryTest, AStoreNameIsAFileNameNeverAPath) {
  for (const char* name : {"", "../GameDataSecret", "a/b", "/tmp/x", ".hidden", "name with space"}) {
    errors = 0;
    EXPECT_FALSE(Memory::initObject(name)) << name;
    EXPECT_EQ(errors, 1) << name;
    EXPECT_TRUE(Memory::getProperty("x").isNone());
    Memory::setProperty("x", 1);  // no store is open: reported, never a crash
    // The refused open made one error; the read and the write without a store bring it to three.
    EXPECT_EQ(errors, 3) << name;
  }
  EXPECT_TRUE(fs::is_empty(folder().path()));
}

TEST_F(MemoryTest, MakesTheDataFolderAndTestsThatItCanWrite) {
  // Neither level of this path exists yet, so both have to be made. The change is picked up by the
  // calls below without a new runtime.
  kf::Runtime::get().device().dataDir = folder().file("nested/keyfall");
  EXPECT_TRUE(Memory::testAvailability());
  EXPECT_FALSE(Memory::initObject(STORE));
  EXPECT_TRUE(fs::exists(folder().file("nested/keyfall/GameDataSecret.sqlite")));

  Memory::closeObject();
  std::ofstream(folder().file("plainfile")) << "x";
  // A plain file stands where the folder should be, so no directory can be made there and both
  // calls must fail with a report.
  kf::Runtime::get().device().dataDir = folder().file("plainfile");  // a folder that cannot exist
  EXPECT_FALSE(Memory::testAvailability());
  EXPECT_FALSE(Memory::initObject(STORE));
  EXPECT_GE(errors, 2);
}

}  // namespace
