#pragma once
// A durable key-value store in one SQLite file: text keys, structured values (Value), every commit
// synced to the device before it returns.
//
//   JournalMode      write-ahead log (the default) or rollback journal
//   open             opens or creates the file and checks that it is whole (an Error when it is not);
//                    Options::readOnly reads a file where nothing can be written (a full or read-only disk)
//   OpenFailure      why open failed: the file is damaged, it is fine but not ours to touch now, or the
//                    disk or folder refused (full, read-only, not allowed, failing)
//   StoreFault       what kind of trouble a failed call met, for telling the player why nothing is saved
//   lastFault        the fault of the last call that failed
//   get / put        one value; put commits at once unless a write is open
//   erase / clear    one key / every key
//   keys / entries   everything stored, in key order (entries as decoded values)
//   beginWrite       opens a write; commitWrite makes it durable, rollbackWrite drops it
//   writeChanged     whether the open write has changed anything yet
//   generation       a number the owner stores with its writes to tell which of two copies is newer
//   copyFrom         replaces the whole content with another store's, generation included
//   path             the file
//
// Errors are values: nothing here throws, and a damaged file never crashes the caller. The file holds
// the table kv(key TEXT PRIMARY KEY, value TEXT) with values in the form of ValueCodec.h, and the
// one-row table generation(n); a file without that row (older builds) is generation 0.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ErrorOr.h"
#include "platform/storage/Value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kf {

enum class JournalMode : uint8_t { WriteAheadLog, Rollback };

// Damaged: not a database, structurally broken, truncated, failing its integrity check, or another
// program's file. Unavailable: the file may be sound but must be left as it is (another process holds it,
// or a newer version of the game wrote it). Fault: the disk or the folder refused (full, read-only, not
// allowed, an I/O error): the file says nothing about its own state and must be left exactly as it is.
enum class OpenFailure : uint8_t { Damaged, Unavailable, Fault };

enum class StoreFault : uint8_t { None, DiskFull, ReadOnly, NoAccess, DiskError, Busy, Damaged, Other };

class KeyValueStore {
 public:
  struct Options {
    JournalMode journal = JournalMode::WriteAheadLog;
    // Reads the file as it lies, taking no lock and writing nothing (no journal, no shared-memory index):
    // for a disk that cannot take a byte. Refused when a journal beside it holds commits the file itself
    // does not, since those would be missed. Every write fails.
    bool readOnly = false;
  };

  // `failure` and `fault`, when given, receive why an open failed.
  static ErrorOr<std::unique_ptr<KeyValueStore>> open(const std::string& path, Options options,
                                                      OpenFailure* failure = nullptr,
                                                      StoreFault* fault = nullptr);
  static ErrorOr<std::unique_ptr<KeyValueStore>> open(const std::string& path) {
    return open(path, Options{});
  }
  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  // The value under `key`, nullopt when absent; an Error when it cannot be read or decoded.
  ErrorOr<std::optional<Value>> get(std::string_view key);
  ErrorOr<void> put(std::string_view key, const Value& value);
  // put of a value already in its text form (encodeValue), for writing one value to several stores.
  // Putting the value a key already holds changes nothing, so it leaves no page to sync.
  ErrorOr<void> putEncoded(std::string_view key, std::string_view encoded);
  ErrorOr<void> erase(std::string_view key);
  ErrorOr<void> clear();
  ErrorOr<std::vector<std::string>> keys();
  ErrorOr<std::vector<std::pair<std::string, Value>>> entries();

  ErrorOr<void> beginWrite();
  ErrorOr<void> commitWrite();
  void rollbackWrite();  // a no-op when no write is open
  bool writeOpen() const { return writeOpen_; }
  bool writeChanged() const { return writeOpen_ && totalChanges() != changesAtBegin_; }

  ErrorOr<int64_t> generation();
  ErrorOr<void> setGeneration(int64_t generation);

  ErrorOr<void> copyFrom(KeyValueStore& source);

  const std::string& path() const { return path_; }
  bool readOnly() const { return readOnly_; }
  StoreFault lastFault() const { return lastFault_; }

 private:
  // A put, erase or clear outside an open write is a commit of its own.
  void committedOutsideWrite() const;
  KeyValueStore(sqlite3* db, std::string path, bool readOnly);
  ErrorOr<void> prepare();
  ErrorOr<void> exec(const char* sql);
  Error fail(std::string_view what);
  StoreFault noteFault();
  int64_t totalChanges() const;

  sqlite3* db_ = nullptr;
  std::string path_;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* erase_ = nullptr;
  sqlite3_stmt* all_ = nullptr;
  sqlite3_stmt* getGeneration_ = nullptr;
  sqlite3_stmt* putGeneration_ = nullptr;
  bool writeOpen_ = false;
  bool readOnly_ = false;
  int64_t changesAtBegin_ = 0;
  StoreFault lastFault_ = StoreFault::None;
};

}  // namespace kf
