#include "platform/storage/KeyValueStore.h"

#include <sqlite3.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/storage/DurableWrites.h"
#include "platform/storage/StatementScope.h"
#include "platform/storage/ValueCodec.h"

namespace kf {
namespace {

// Marks our files ("KFKV") so that a foreign SQLite file dropped under a store's name is refused rather
// than written into.
constexpr int kApplicationId = 0x4B464B56;
// The version of the table layout and of the value encoding.
constexpr int kFormatVersion = 1;
// Another process holding the file (a second copy of the game) gets this long before a write fails.
constexpr int kBusyTimeoutMs = 250;

std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  const int bytes = sqlite3_column_bytes(statement, column);
  return text ? std::string(text, static_cast<size_t>(bytes)) : std::string();
}

int bindText(sqlite3_stmt* statement, int index, std::string_view text) {
  return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The operating system's error decides where SQLite saw one (a full disk shows as an I/O error of the
// shared-memory index, a read-only disk as a file that cannot be opened); else SQLite's own code.
StoreFault faultOf(int code, int systemError) {
  const int primary = code & 0xFF;
  if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL ||
      primary == SQLITE_READONLY || primary == SQLITE_PERM) {
    switch (systemError) {
      case ENOSPC:
      case EDQUOT:
        return StoreFault::DiskFull;
      case EROFS:
        return StoreFault::ReadOnly;
      case EACCES:
      case EPERM:
        return StoreFault::NoAccess;
      case EIO:
        return StoreFault::DiskError;
      default:
        break;
    }
  }
  switch (primary) {
    case SQLITE_FULL:
      return StoreFault::DiskFull;
    case SQLITE_READONLY:
      return StoreFault::ReadOnly;
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return StoreFault::NoAccess;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
      return StoreFault::DiskError;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return StoreFault::Busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return StoreFault::Damaged;
    default:
      return StoreFault::Other;
  }
}

bool isDiskFault(StoreFault fault) {
  return fault == StoreFault::DiskFull || fault == StoreFault::ReadOnly || fault == StoreFault::NoAccess ||
         fault == StoreFault::DiskError;
}

// A folder on a file system mounted read-only: SQLite reports only that a file could not be opened. The
// folder itself may be missing (it could not be made there), so the nearest folder that exists tells.
bool onReadOnlyFileSystem(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  for (;;) {
    if (folder.empty()) folder = ".";
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) == 0) return (info.f_flag & ST_RDONLY) != 0;
    if (errno != ENOENT || folder == "." || !folder.has_relative_path()) return false;
    folder = folder.parent_path();
  }
}

// Whether a journal beside the file holds anything: commits in a write-ahead log, or a rollback journal
// of a write cut short. Either is missed by a read that takes the file as it lies.
bool hasJournalContent(const std::string& path) {
  std::error_code ec;
  for (const char* suffix : {"-wal", "-journal"}) {
    const auto size = std::filesystem::file_size(path + suffix, ec);
    if (!ec && size > 0) return true;
  }
  return false;
}

// A URI for sqlite3_open_v2 naming the file as it lies: read-only and immutable, so no lock is taken and
// no journal or shared-memory file is made.
std::string immutableUri(const std::string& path) {
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[static_cast<unsigned char>(c) >> 4];
      uri += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

KeyValueStore::KeyValueStore(sqlite3* db, std::string path, bool readOnly)
    : db_(db), path_(std::move(path)), readOnly_(readOnly) {}

KeyValueStore::~KeyValueStore() {
  rollbackWrite();
  sqlite3_finalize(get_);
  sqlite3_finalize(put_);
  sqlite3_finalize(erase_);
  sqlite3_finalize(all_);
  sqlite3_finalize(getGeneration_);
  sqlite3_finalize(putGeneration_);
  sqlite3_close_v2(db_);
}

StoreFault KeyValueStore::noteFault() {
  if (!db_) return lastFault_ = StoreFault::Other;
  const int code = sqlite3_extended_errcode(db_);
  int systemError = sqlite3_system_errno(db_);
  // A commit that fails does not always pass the system's error on: the file's own last one tells.
  if (systemError == 0) sqlite3_file_control(db_, "main", SQLITE_FCNTL_LAST_ERRNO, &systemError);
  lastFault_ = faultOf(code, systemError);
  if (lastFault_ == StoreFault::DiskError && onReadOnlyFileSystem(path_)) lastFault_ = StoreFault::ReadOnly;
  return lastFault_;
}

Error KeyValueStore::fail(std::string_view what) {
  noteFault();
  std::string message = path_ + ": " + std::string(what);
  if (db_) message += ": " + std::string(sqlite3_errmsg(db_));
  return Error{std::move(message)};
}

ErrorOr<void> KeyValueStore::exec(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  noteFault();
  std::string text = path_ + ": " + (message ? message : sqlite3_errstr(rc));
  sqlite3_free(message);
  return Error{std::move(text)};
}

ErrorOr<std::unique_ptr<KeyValueStore>> KeyValueStore::open(const std::string& path, Options options,
                                                            OpenFailure* failure, StoreFault* fault) {
  if (options.readOnly && hasJournalContent(path)) {
    if (failure) *failure = OpenFailure::Unavailable;
    if (fault) *fault = StoreFault::Other;
    return Error{path + ": cannot be read as it lies: its journal holds commits"};
  }
  sqlite3* db = nullptr;
  const int rc =
      options.readOnly
          ? sqlite3_open_v2(immutableUri(path).c_str(), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr)
          : sqlite3_open_v2(path.c_str(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<KeyValueStore> store(new KeyValueStore(db, path, options.readOnly));
  // Only what the file itself shows is damage: a file that cannot be read or written because of the disk
  // or the folder is left exactly as it is, as is one another process holds.
  auto refuse = [&](Error error, std::optional<OpenFailure> kind = std::nullopt) {
    const StoreFault seen = store->noteFault();
    if (!kind) {
      kind = isDiskFault(seen)          ? OpenFailure::Fault
             : seen == StoreFault::Busy ? OpenFailure::Unavailable
                                        : OpenFailure::Damaged;
    }
    if (failure) *failure = *kind;
    if (fault) *fault = *kind == OpenFailure::Damaged ? StoreFault::Damaged : seen;
    return error;
  };
  if (rc != SQLITE_OK) return refuse(store->fail("cannot open"));
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);

  if (!options.readOnly) {
    // The journal mode is the first read of the file, so a file that is not a database fails here.
    const char* journal = options.journal == JournalMode::WriteAheadLog ? "PRAGMA journal_mode=WAL"
                                                                        : "PRAGMA journal_mode=DELETE";
    if (auto r = store->exec(journal); !r) return refuse(r.error());
    // FULL: a commit has reached the device when it returns, in either journal mode.
    if (auto r = store->exec("PRAGMA synchronous=FULL"); !r) return refuse(r.error());
  }

  // A whole-file check: the files are a few pages, so this costs well under a millisecond. The full
  // check, not quick_check: only it finds keys out of order, with which a lookup misses a stored row
  // and an upsert adds a second one.
  {
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) != SQLITE_OK)
      return refuse(store->fail("cannot check"));
    std::string verdict;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(check)) == SQLITE_ROW) {
      if (!verdict.empty()) verdict += "; ";
      verdict += columnText(check, 0);
    }
    sqlite3_finalize(check);
    if (step != SQLITE_DONE) return refuse(store->fail("damaged"));
    if (verdict != "ok") return refuse(Error{path + ": damaged: " + verdict}, OpenFailure::Damaged);
  }

  int applicationId = 0;
  int version = 0;
  bool hasGeneration = false;
  {
    sqlite3_stmt* header = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT *, (SELECT count(*) FROM sqlite_schema WHERE name = 'generation') "
                           "FROM pragma_application_id, pragma_user_version",
                           -1, &header, nullptr) != SQLITE_OK)
      return refuse(store->fail("cannot read the header"));
    if (sqlite3_step(header) == SQLITE_ROW) {
      applicationId = sqlite3_column_int(header, 0);
      version = sqlite3_column_int(header, 1);
      hasGeneration = sqlite3_column_int(header, 2) != 0;
    }
    sqlite3_finalize(header);
  }
  if (applicationId != 0 && applicationId != kApplicationId)
    return refuse(Error{path + ": not a Keyfall store"}, OpenFailure::Damaged);
  // A newer game's file is kept as it is, so that going back to an older build loses nothing.
  if (version > kFormatVersion)
    return refuse(
        Error{path + ": written by a newer version of the game (format " + std::to_string(version) + ")"},
        OpenFailure::Unavailable);

  // A file of an older build gains the generation table here; the format version stays, since older
  // builds read and write the file as before and leave the table alone.
  if (applicationId == 0 || version == 0 || !hasGeneration) {
    if (options.readOnly)
      return refuse(Error{path + ": of an older build: it cannot be read without writing it"},
                    OpenFailure::Unavailable);
    const std::string setup =
        "BEGIN IMMEDIATE;"
        "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID;"
        "CREATE TABLE IF NOT EXISTS generation (id INTEGER PRIMARY KEY CHECK (id = 1), n INTEGER NOT NULL);"
        "PRAGMA application_id=" +
        std::to_string(kApplicationId) + ";PRAGMA user_version=" + std::to_string(kFormatVersion) +
        ";COMMIT;";
    if (auto r = store->exec(setup.c_str()); !r) {
      Error error = refuse(r.error());
      (void)store->exec("ROLLBACK");  // the failed setup is the error to report
      return error;
    }
  }
  if (auto r = store->prepare(); !r) return refuse(r.error());
  return store;
}

ErrorOr<void> KeyValueStore::prepare() {
  struct Statement {
    const char* sql;
    sqlite3_stmt** slot;
  };
  const Statement statements[] = {
      {"SELECT value FROM kv WHERE key = ?1", &get_},
      {"INSERT INTO kv (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value "
       "WHERE value IS NOT excluded.value",
       &put_},
      {"DELETE FROM kv WHERE key = ?1", &erase_},
      {"SELECT key, value FROM kv ORDER BY key", &all_},
      {"SELECT n FROM generation WHERE id = 1", &getGeneration_},
      {"INSERT INTO generation (id, n) VALUES (1, ?1) ON CONFLICT(id) DO UPDATE SET n = excluded.n",
       &putGeneration_},
  };
  for (const Statement& s : statements)
    if (sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.slot, nullptr) != SQLITE_OK)
      return fail("unexpected table layout");
  return {};
}

ErrorOr<std::optional<Value>> KeyValueStore::get(std::string_view key) {
  StatementScope scope(get_);
  if (bindText(get_, 1, key) != SQLITE_OK) return fail("cannot read");
  const int rc = sqlite3_step(get_);
  if (rc == SQLITE_DONE) return std::optional<Value>();
  if (rc != SQLITE_ROW) return fail("cannot read \"" + std::string(key) + "\"");
  ErrorOr<Value> value = decodeValue(columnText(get_, 0));
  if (!value) return Error{path_ + ": value of \"" + std::string(key) + "\": " + value.error().message};
  return std::optional<Value>(value.release_value());
}

ErrorOr<void> KeyValueStore::put(std::string_view key, const Value& value) {
  return putEncoded(key, encodeValue(value));
}

ErrorOr<void> KeyValueStore::putEncoded(std::string_view key, std::string_view encoded) {
  StatementScope scope(put_);
  if (bindText(put_, 1, key) != SQLITE_OK || bindText(put_, 2, encoded) != SQLITE_OK)
    return fail("cannot write");
  if (sqlite3_step(put_) != SQLITE_DONE) return fail("cannot write \"" + std::string(key) + "\"");
  committedOutsideWrite();
  return {};
}

ErrorOr<void> KeyValueStore::erase(std::string_view key) {
  StatementScope scope(erase_);
  if (bindText(erase_, 1, key) != SQLITE_OK) return fail("cannot erase");
  if (sqlite3_step(erase_) != SQLITE_DONE) return fail("cannot erase \"" + std::string(key) + "\"");
  committedOutsideWrite();
  return {};
}

ErrorOr<void> KeyValueStore::clear() {
  auto r = exec("DELETE FROM kv");
  if (r) committedOutsideWrite();
  return r;
}

void KeyValueStore::committedOutsideWrite() const {
  if (!writeOpen_) durableWriteDone();
}

ErrorOr<std::vector<std::string>> KeyValueStore::keys() {
  StatementScope scope(all_);
  std::vector<std::string> result;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(all_)) == SQLITE_ROW) result.push_back(columnText(all_, 0));
  if (rc != SQLITE_DONE) return fail("cannot list the keys");
  return result;
}

ErrorOr<std::vector<std::pair<std::string, Value>>> KeyValueStore::entries() {
  StatementScope scope(all_);
  std::vector<std::pair<std::string, Value>> result;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(all_)) == SQLITE_ROW) {
    std::string key = columnText(all_, 0);
    ErrorOr<Value> value = decodeValue(columnText(all_, 1));
    if (!value) return Error{path_ + ": value of \"" + key + "\": " + value.error().message};
    result.emplace_back(std::move(key), value.release_value());
  }
  if (rc != SQLITE_DONE) return fail("cannot list the values");
  return result;
}

int64_t KeyValueStore::totalChanges() const {
  return sqlite3_total_changes64(db_);
}

ErrorOr<int64_t> KeyValueStore::generation() {
  StatementScope scope(getGeneration_);
  const int rc = sqlite3_step(getGeneration_);
  if (rc == SQLITE_DONE) return int64_t{0};
  if (rc != SQLITE_ROW) return fail("cannot read the generation");
  return static_cast<int64_t>(sqlite3_column_int64(getGeneration_, 0));
}

ErrorOr<void> KeyValueStore::setGeneration(int64_t generation) {
  StatementScope scope(putGeneration_);
  if (sqlite3_bind_int64(putGeneration_, 1, generation) != SQLITE_OK ||
      sqlite3_step(putGeneration_) != SQLITE_DONE)
    return fail("cannot write the generation");
  return {};
}

ErrorOr<void> KeyValueStore::beginWrite() {
  if (writeOpen_) return Error{path_ + ": a write is already open"};
  if (auto r = exec("BEGIN IMMEDIATE"); !r) return r;
  writeOpen_ = true;
  changesAtBegin_ = totalChanges();
  return {};
}

ErrorOr<void> KeyValueStore::commitWrite() {
  if (!writeOpen_) return Error{path_ + ": no write is open"};
  auto r = exec("COMMIT");
  // A commit that failed leaves nothing half-open; the commit's error is the one to report.
  if (!r && !sqlite3_get_autocommit(db_)) (void)exec("ROLLBACK");
  writeOpen_ = false;
  if (r) durableWriteDone();
  return r;
}

void KeyValueStore::rollbackWrite() {
  if (!writeOpen_) return;
  // The owner has given the write up already; a connection on which even ROLLBACK fails fails its next
  // statement too, and that one is reported.
  if (!sqlite3_get_autocommit(db_)) (void)exec("ROLLBACK");
  writeOpen_ = false;
}

ErrorOr<void> KeyValueStore::copyFrom(KeyValueStore& source) {
  // The raw texts are copied, so a value this build cannot decode still survives the rebuild.
  const int64_t generation = TRY(source.generation());
  std::vector<std::pair<std::string, std::string>> rows;
  {
    StatementScope scope(source.all_);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(source.all_)) == SQLITE_ROW)
      rows.emplace_back(columnText(source.all_, 0), columnText(source.all_, 1));
    if (rc != SQLITE_DONE) return source.fail("cannot read");
  }
  if (auto r = beginWrite(); !r) return r;
  if (auto r = clear(); !r) {
    rollbackWrite();
    return r;
  }
  for (const auto& [key, text] : rows) {
    StatementScope scope(put_);
    if (bindText(put_, 1, key) != SQLITE_OK || bindText(put_, 2, text) != SQLITE_OK ||
        sqlite3_step(put_) != SQLITE_DONE) {
      Error error = fail("cannot write \"" + key + "\"");
      rollbackWrite();
      return error;
    }
  }
  if (auto r = setGeneration(generation); !r) {
    rollbackWrite();
    return r;
  }
  return commitWrite();
}

}  // namespace kf
