/*
 * Runs the key-value store against real SQLite files, with a temporary folder of its own for each
 * test. Where a working store is needed, openOrFail supplies it and get reads values back, so a
 * test body mostly states the expected values. Files that the store would not write itself are
 * built or altered through raw sqlite3 calls or byte edits, and then handed to
 * KeyValueStore::open. Order matters there: a store or raw connection is closed before its file is
 * changed or reopened, except where a held lock is the point of the test.
 */
#include "platform/storage/KeyValueStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "storage/FileDamage.h"
#include "support/TempFolder.h"

namespace kf {
namespace {

using testing::swapText;
using testing::writeFile;
using testsupport::TempFolder;

// Returns null after recording a failure, because gtest's ASSERT macros cannot be used in a
// function that returns a value. Callers therefore assert the pointer before they dereference it.
std::unique_ptr<KeyValueStore> openOrFail(const std::string& path,
                                          JournalMode mode = JournalMode::WriteAheadLog) {
  auto store = KeyValueStore::open(path, {mode});
  EXPECT_TRUE(store) << (store ? "" : store.error().message);
  return store ? store.release_value() : nullptr;
}

// Folds a missing key and a failed read into the text "<absent>"; the failed read also fails the
// test. A stored text of exactly "<absent>" would look the same as a missing key.
Value get(KeyValueStore& store, const char* key) {
  auto value = store.get(key);
  EXPECT_TRUE(value) << (value ? "" : value.error().message);
  return value && value.value() ? *value.value() : Value("<absent>");
}

class KeyValueStoreModes : public ::testing::TestWithParam<JournalMode> {};

TEST_P(KeyValueStoreModes, KeepsValuesAcrossReopening) {
  TempFolder folder;
  const std::string path = folder.file("store.sqlite");
  const Value songs = Value::List{Value::Record{{"title", "A"}, {"best", 3}}, Value::Record{{"title", "B"}}};
  {
    // The block closes this store, so the checks after it read what reached the file and not what
    // one connection remembers.
    auto store = openOrFail(path, GetParam());
    ASSERT_TRUE(store);
    // A missing key is a successful read holding an empty optional, not an error.
    auto absent = store->get("nothing");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent.value().has_value());
    ASSERT_TRUE(store->put("hearts", 20));
    ASSERT_TRUE(store->put("hearts", 19));  // an overwrite, not a second row
    ASSERT_TRUE(store->put("songData", songs));
    ASSERT_TRUE(store->put("lastDate", DateTime{1'798'043'400'000, 60}));
    ASSERT_TRUE(store->put("gone", true));
    ASSERT_TRUE(store->erase("gone"));
  }
  auto store = openOrFail(path, GetParam());
  ASSERT_TRUE(store);
  EXPECT_EQ(get(*store, "hearts"), Value(19));
  EXPECT_EQ(get(*store, "songData"), songs);
  EXPECT_EQ(get(*store, "lastDate"), Value(DateTime{1'798'043'400'000, 60}));
  auto keys = store->keys();
  ASSERT_TRUE(keys);
  // Keys come back sorted, not in the order of writing: songData was put before lastDate. The
  // erased "gone" is not listed.
  EXPECT_EQ(keys.value(), (std::vector<std::string>{"hearts", "lastDate", "songData"}));
  ASSERT_TRUE(store->clear());
  EXPECT_TRUE(store->keys().value().empty());
}

TEST_P(KeyValueStoreModes, AnOpenWriteIsAllOrNothing) {
  TempFolder folder;
  auto store = openOrFail(folder.file("store.sqlite"), GetParam());
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->beginWrite());
  EXPECT_FALSE(store->beginWrite());  // no nesting
  // The refused second begin must leave the first write open: this put still belongs to it, and
  // the rollback takes it away.
  ASSERT_TRUE(store->put("notes", 5));
  store->rollbackWrite();
  EXPECT_EQ(get(*store, "notes"), Value("<absent>"));

  ASSERT_TRUE(store->beginWrite());
  ASSERT_TRUE(store->put("notes", 6));
  ASSERT_TRUE(store->commitWrite());
  // With the write already committed, none is open, and a further commit is an error.
  EXPECT_FALSE(store->commitWrite());
  EXPECT_EQ(get(*store, "notes"), Value(6));
}

// Runs each TEST_P above once per journal mode; without it they would not run at all.
INSTANTIATE_TEST_SUITE_P(Journal, KeyValueStoreModes,
                         ::testing::Values(JournalMode::WriteAheadLog, JournalMode::Rollback));

TEST(KeyValueStore, CopyFromReplacesEverything) {
  TempFolder folder;
  auto source = openOrFail(folder.file("a.sqlite"));
  auto target = openOrFail(folder.file("b.sqlite"));
  ASSERT_TRUE(source && target);
  ASSERT_TRUE(source->put("init", true));
  ASSERT_TRUE(source->put("level", 7));
  ASSERT_TRUE(source->setGeneration(9));
  // A copy that merged would leave this key beside "init" and "level", and the comparison of
  // entries would fail.
  ASSERT_TRUE(target->put("stale", 1));
  ASSERT_TRUE(target->copyFrom(*source));
  EXPECT_EQ(target->entries().value(), source->entries().value());
  EXPECT_EQ(target->generation().value(), 9);
}

TEST(KeyValueStore, AFileOfAnOlderBuildIsGenerationZeroAndKeepsItsValues) {
  TempFolder folder;
  const std::string path = folder.file("old.sqlite");
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // The kv table is all this file has, so no generation was ever stored in it. The text '7' is the
  // encoded form of the integer 7.
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode=WAL; PRAGMA application_id=1262898006; PRAGMA user_version=1;"
                         "CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID;"
                         "INSERT INTO kv VALUES ('level', '7');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  {
    auto store = openOrFail(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->generation().value(), 0);
    EXPECT_EQ(get(*store, "level"), Value(7));
    ASSERT_TRUE(store->setGeneration(5));
  }
  auto store = openOrFail(path);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->generation().value(), 5);
  EXPECT_EQ(get(*store, "level"), Value(7));
}

// --- Damaged files: every case is an Error naming the file, never a crash or a silent empty store ---

// A closed store of several pages, so that a cut lands in its data.
void writeBigStore(const std::string& path) {
  auto store = openOrFail(path);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->beginWrite());
  // 200 values of 500 characters make at least 100,000 bytes, far beyond the offsets at which the
  // cases below cut or overwrite. One open write around the loop turns 200 commits into one.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(store->put("key" + std::to_string(i), std::string(500, 'x')));
  ASSERT_TRUE(store->commitWrite());
}

TEST(KeyValueStore, RefusesDamagedFiles) {
  TempFolder folder;
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below must capture nothing.
    void (*make)(const std::string& path);
  };
  const Case cases[] = {
      {"garbage", [](const std::string& p) { writeFile(p, std::string(8192, '\x5a')); }},
      {"truncated",
       [](const std::string& p) {
         writeBigStore(p);
         // Keeps the first 12,288 bytes, so the file's header is still intact and the loss lies
         // further in.
         std::filesystem::resize_file(p, 4096 * 3);
       }},
      {"zeroed page",
       [](const std::string& p) {
         writeBigStore(p);
         // Opening for both reading and writing keeps the contents; output mode alone would empty
         // the file first.
         std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(4096 * 2);
         const std::string zeros(4096, '\0');
         f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
       }},
      {"foreign database",
       [](const std::string& p) {
         sqlite3* db = nullptr;
         sqlite3_open(p.c_str(), &db);
         // A sound SQLite database, but with another application id and no kv table.
         sqlite3_exec(db, "PRAGMA application_id=42; CREATE TABLE t(x);", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
      // SQLite's quick_check passes this one; a lookup would then miss the row, and an upsert add a
      // second one under the same key.
      {"keys out of order",
       [](const std::string& p) {
         {
           auto store = openOrFail(p);
           ASSERT_TRUE(store);
           ASSERT_TRUE(store->put("level", 12));
           ASSERT_TRUE(store->put("notes", 500));
         }
         // Both keys are five letters long, so one can take the other's place without moving any
         // other byte.
         swapText(p, "level", "notes");
       }},
      {"other table layout",
       [](const std::string& p) {
         sqlite3* db = nullptr;
         sqlite3_open(p.c_str(), &db);
         // The table name is the expected one, but the key and value columns are not there.
         sqlite3_exec(db, "CREATE TABLE kv(a INTEGER);", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
  };
  for (const Case& c : cases) {
    const std::string path = folder.file(std::string(c.name) + ".sqlite");
    c.make(path);
    // Starts at the opposite of the expected result, so an open that fails without setting it is
    // caught.
    OpenFailure failure = OpenFailure::Unavailable;
    auto store = KeyValueStore::open(path, {}, &failure);
    ASSERT_FALSE(store) << c.name;
    EXPECT_NE(store.error().message.find(path), std::string::npos) << store.error().message;
    EXPECT_EQ(failure, OpenFailure::Damaged) << c.name;
  }
}

// Files that may be sound are reported as unavailable, so that nobody sets them aside.
TEST(KeyValueStore, LeavesNewerAndBusyFilesAlone) {
  TempFolder folder;
  const std::string newer = folder.file("newer.sqlite");
  {
    // The returned store is a temporary that closes at the end of this statement, before the raw
    // connection changes the version.
    ASSERT_TRUE(KeyValueStore::open(newer));
    sqlite3* db = nullptr;
    sqlite3_open(newer.c_str(), &db);
    sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  OpenFailure failure = OpenFailure::Damaged;
  auto store = KeyValueStore::open(newer, {}, &failure);
  ASSERT_FALSE(store);
  EXPECT_EQ(failure, OpenFailure::Unavailable);
  EXPECT_NE(store.error().message.find("newer version"), std::string::npos) << store.error().message;

  const std::string busy = folder.file("busy.sqlite");
  ASSERT_TRUE(KeyValueStore::open(busy, {JournalMode::Rollback}));
  sqlite3* holder = nullptr;
  sqlite3_open(busy.c_str(), &holder);
  // In rollback mode an exclusive transaction also shuts out readers; in write-ahead mode they
  // could still get in, hence the mode chosen above.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Reset because the newer file already left it at Unavailable, which would let the check below
  // pass unearned.
  failure = OpenFailure::Damaged;
  EXPECT_FALSE(KeyValueStore::open(busy, {JournalMode::Rollback}, &failure));
  EXPECT_EQ(failure, OpenFailure::Unavailable);
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
}

TEST(KeyValueStore, AnUndecodableValueIsAnErrorForThatKeyOnly) {
  TempFolder folder;
  const std::string path = folder.file("store.sqlite");
  {
    auto store = openOrFail(path);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->put("good", 1));
  }
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // The value lacks its closing brace, so it is not valid JSON. Raw SQL gets it in without passing
  // through the store's encoder.
  sqlite3_exec(db, "INSERT INTO kv VALUES('bad', '{\"$date\": 12')", nullptr, nullptr, nullptr);
  sqlite3_close(db);

  // Opening must still succeed: one bad value does not condemn the file, and the error appears
  // when that key is read.
  auto store = openOrFail(path);
  ASSERT_TRUE(store);
  EXPECT_EQ(get(*store, "good"), Value(1));
  auto bad = store->get("bad");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("\"bad\""), std::string::npos) << bad.error().message;
}

TEST(KeyValueStore, AMissingFolderIsAnError) {
  TempFolder folder;
  // Opening does not create missing parent folders.
  auto store = KeyValueStore::open(folder.file("no/such/folder/store.sqlite"));
  ASSERT_FALSE(store);
  EXPECT_NE(store.error().message.find("cannot open"), std::string::npos) << store.error().message;
}

}  // namespace
}  // namespace kf
