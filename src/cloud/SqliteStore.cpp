/*
 * Stores the records in one SQLite file in WAL mode, so reads can go on while a write commits. A
 * read runs on the calling thread with a leased connection; inserts and updates become jobs in a
 * queue, which a single writer thread empties group by group, one transaction to a group, before
 * it calls the jobs' callbacks. A further thread checkpoints the log once a commit reports it long
 * enough. One mutex guards the queue and the flags that wake or stop the two threads. Opening
 * checks and prepares the file first, then hands its connection to the store, whose constructor
 * starts both threads.
 */
#include "cloud/SqliteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <thread>
#include <unordered_map>

#include "cloud/ConnectionPool.h"
#include "cloud/FailureLog.h"
#include "cloud/SqlText.h"
#include "platform/storage/StatementScope.h"

namespace cloud {
namespace {

constexpr int kApplicationId = 0x4B46434C;  // "KFCL": marks our files, so a foreign database is refused
constexpr int kBusyTimeoutMs = 5000;        // another process (the message command) holding the file
// A condition's shape is part of the statement text, so the number of different texts has no limit
// of its own; this caps what one connection keeps.
constexpr size_t kCachedStatements = 64;
constexpr int kCheckpointPages = 1000;  // SQLite's own default threshold
constexpr size_t kColumnOverhead = 8;   // a column's quotes, colon and comma in the reply

// Owns the database handle and the statements prepared on it. One thread at a time may use it,
// because it is opened without SQLite's own locking. Copying is off, as two owners would finalize
// the same statements twice.
struct Connection {
  sqlite3* db = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    for (auto& [sql, statement] : statements) sqlite3_finalize(statement);
    // Also reached after a failed open, where SQLite may still have handed out a handle that must
    // be closed; a null handle is a no-op.
    sqlite3_close_v2(db);
  }

  // The message belongs to the latest call on this connection, so take it before running anything
  // else, a ROLLBACK included.
  kf::Error error(const char* what) const { return kf::Error{std::string(what) + ": " + sqlite3_errmsg(db)}; }

  bool exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

  // A prepared statement for this text, kept for the next request of the same form.
  sqlite3_stmt* prepare(const std::string& sql) {
    if (auto it = statements.find(sql); it != statements.end()) return it->second;
    // A full cache is emptied whole, which finalizes statements returned earlier. No caller may
    // therefore hold a statement across another `prepare` on the same connection.
    if (statements.size() >= kCachedStatements) {
      for (auto& [text, statement] : statements) sqlite3_finalize(statement);
      statements.clear();
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &statement, nullptr) != SQLITE_OK) {
      return nullptr;
    }
    statements.emplace(sql, statement);
    return statement;
  }
};

kf::ErrorOr<std::unique_ptr<Connection>> openConnection(const std::string& path) {
  auto c = std::make_unique<Connection>();
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &c->db, flags, nullptr) != SQLITE_OK) return c->error(path.c_str());
  sqlite3_busy_timeout(c->db, kBusyTimeoutMs);
  // With FULL the log is synced at each commit, which is what lets a callback after COMMIT promise
  // durability. The setting belongs to the connection, not the file, so it is made at every open.
  if (!c->exec("PRAGMA synchronous = FULL")) return c->error(path.c_str());
  return c;
}

void bindLiteral(sqlite3_stmt* statement, int index, const Literal& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    // SQLITE_STATIC makes SQLite keep the pointer without copying the text, so the literal must
    // stay alive and unchanged until the statement has been stepped.
    sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
  } else {
    sqlite3_bind_double(statement, index, std::get<double>(value));
  }
}

// A value whose JSON type does not fit its column is bound as NULL: the string "5" in a Number
// column is stored as NULL, the integer 5 as 5.0. In a NOT NULL column that makes the statement
// fail. Text is not copied, so the record must outlive the step.
void bindValue(sqlite3_stmt* statement, int index, ColumnType type, const nlohmann::json& value) {
  if (type == ColumnType::Text && value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  } else if (type == ColumnType::Number && value.is_number()) {
    sqlite3_bind_double(statement, index, value.get<double>());
  } else if (type == ColumnType::Flag && value.is_boolean()) {
    sqlite3_bind_int(statement, index, value.get<bool>() ? 1 : 0);
  } else if (type == ColumnType::Time && value.is_number_integer()) {
    sqlite3_bind_int64(statement, index, value.get<int64_t>());
  } else {
    sqlite3_bind_null(statement, index);
  }
}

Record readRow(sqlite3_stmt* statement, const Table& table) {
  Record record = Record::object();
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const Column& column = table.columns[i];
    const int at = static_cast<int>(i);
    // Indexing creates the key with a null value, so a record read back has every column of its
    // table and the later `at` lookups find them.
    nlohmann::json& value = record[std::string(column.name)];
    if (sqlite3_column_type(statement, at) == SQLITE_NULL) continue;  // stays null
    switch (column.type) {
      case ColumnType::Text:
        // The explicit length keeps text that contains a zero byte whole.
        value = std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, at)),
                            static_cast<size_t>(sqlite3_column_bytes(statement, at)));
        break;
      case ColumnType::Number:
        value = numberValue(sqlite3_column_double(statement, at));
        break;
      case ColumnType::Flag:
        value = sqlite3_column_int(statement, at) != 0;
        break;
      case ColumnType::Time:
        value = static_cast<int64_t>(sqlite3_column_int64(statement, at));
        break;
    }
  }
  return record;
}

// After construction the writer connection belongs to the writer thread alone, and the statement
// map is only read, so neither needs the mutex. The map is keyed by the table's address: callers
// must pass the objects that `gameData()` and `messages()` return, since `at` throws for a copy.
class SqliteStore final : public Store {
 public:
  SqliteStore(std::string path, std::unique_ptr<Connection> writer)
      : path_(std::move(path)),
        writer_(std::move(writer)),
        readers_([this] { return openConnection(path_); }),
        statements_{{&gameData(), statementsFor(gameData(), Dialect::Sqlite)},
                    {&messages(), statementsFor(messages(), Dialect::Sqlite)}} {
    sqlite3_wal_hook(writer_->db, &SqliteStore::afterCommit, this);  // in place of the automatic checkpoint
    // Both threads use the members at once, so they start last, and the hook is in place before
    // the writer's first commit.
    writerThread_ = std::thread([this] { writeLoop(); });
    checkpointThread_ = std::thread([this] { checkpointLoop(); });
  }

  // Writes already queued are still carried out: the writer leaves its loop only when stopping
  // with an empty queue. Both threads are joined before the members they use are destroyed.
  ~SqliteStore() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    checkpointWake_.notify_one();
    writerThread_.join();
    checkpointThread_.join();
  }

  kf::ErrorOr<std::vector<Record>> read(const Table& table, const Condition& where) override {
    auto lease = TRY(readers_.lease());
    Connection& c = *lease;
    std::vector<Literal> params;
    sqlite3_stmt* statement = c.prepare(selectWhere(table, where, Dialect::Sqlite, params));
    if (!statement) return c.error("read");
    kf::StatementScope bound(statement);
    for (size_t i = 0; i < params.size(); ++i) bindLiteral(statement, static_cast<int>(i + 1), params[i]);
    std::vector<Record> records;
    size_t bytes = 0;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      for (size_t i = 0; i < table.columns.size(); ++i) {
        bytes += table.columns[i].name.size() + kColumnOverhead +
                 static_cast<size_t>(sqlite3_column_bytes(statement, static_cast<int>(i)));
      }
      // The sum estimates the reply's size: a column named "owner" holding 10 bytes of text counts
      // 5 + 8 + 10 = 23. The record that crosses the limit is dropped with all older ones, so a
      // too large newest record gives an empty result. Setting `step` to SQLITE_DONE tells this
      // stop from a failed step below.
      if (bytes > kMaxReplyBytes) {
        step = SQLITE_DONE;
        break;
      }
      records.push_back(readRow(statement, table));
    }
    if (step != SQLITE_DONE) return c.error("read");
    std::reverse(records.begin(), records.end());  // read newest first
    return records;
  }

  kf::ErrorOr<InsertOutcome> insert(const Table& table, const Record& record) override {
    return waitFor<InsertOutcome>([&](const InsertDone& done) { insertThen(table, record, done); });
  }
  kf::ErrorOr<UpdateOutcome> update(const Table& table, const std::string& objectId,
                                    const Edit& edit) override {
    return waitFor<UpdateOutcome>([&](const UpdateDone& done) { updateThen(table, objectId, edit, done); });
  }

  // The request's worker does not wait for the commit: the writer thread calls `done` after it, so
  // every write that arrives while one commit syncs joins the next, however few workers there are.
  void insertThen(const Table& table, const Record& given, const InsertDone& done) override {
    // The job holds its own copy of the record, because the caller's reference may be gone when
    // the writer gets to it. Both closures share it, which is how the outcome found inside the
    // transaction reaches the callback.
    struct Insert {
      Record record;
      InsertOutcome outcome = InsertOutcome::Written;
    };
    auto job = std::make_shared<Insert>(Insert{given});
    // The outcome counts only once the group has committed; after a rollback even a job that ran
    // well reports the error.
    auto finished = [job, done](bool ok) {
      if (!ok) return done(kf::Error{"the database write failed"});
      done(job->outcome);
    };
    writeThen(
        [this, &table, job](Connection& c) {
          const Record& record = job->record;
          InsertOutcome& outcome = job->outcome;
          const Statements& s = statements_.at(&table);
          // Checked inside the group's transaction, so a create earlier in the same group counts too.
          switch (ownerTaken(c, table, record)) {
            case Taken::Yes:
              // A conflict returns true, as it writes nothing and the rest of the group can
              // commit; false would roll all of it back.
              outcome = InsertOutcome::Conflict;
              return true;
            case Taken::Failed:
              return false;
            case Taken::No:
              break;
          }
          sqlite3_stmt* statement = c.prepare(s.insert);
          if (!statement) return false;
          kf::StatementScope bound(statement);
          for (size_t i = 0; i < table.columns.size(); ++i) {
            const Column& column = table.columns[i];
            bindValue(statement, static_cast<int>(i + 1), column.type, record.at(std::string(column.name)));
          }
          return sqlite3_step(statement) == SQLITE_DONE;
        },
        std::move(finished));
  }

  // Reads, edits and writes the record inside one transaction on the writer's connection, so no
  // other write can slip in between. `edit` runs on the writer thread with the write lock held, so
  // a slow one delays every queued write.
  void updateThen(const Table& table, const std::string& id, const Edit& givenEdit,
                  const UpdateDone& done) override {
    struct Update {
      std::string objectId;
      Edit edit;
      // The starting value is the answer when the select finds no row, since that path returns
      // without setting it.
      UpdateOutcome outcome = UpdateOutcome::NoRecord;
    };
    auto job = std::make_shared<Update>(Update{id, givenEdit});
    auto finished = [job, done](bool ok) {
      if (!ok) return done(kf::Error{"the database write failed"});
      done(job->outcome);
    };
    writeThen(
        [this, &table, job](Connection& c) {
          const std::string& objectId = job->objectId;
          const Edit& edit = job->edit;
          UpdateOutcome& outcome = job->outcome;
          const Statements& s = statements_.at(&table);
          Record record;
          {
            // This block ends the use of the select before the next `prepare`, which may finalize
            // it.
            sqlite3_stmt* select = c.prepare(s.selectById);
            if (!select) return false;
            kf::StatementScope bound(select);
            sqlite3_bind_text64(select, 1, objectId.data(), objectId.size(), SQLITE_STATIC, SQLITE_UTF8);
            const int step = sqlite3_step(select);
            if (step == SQLITE_DONE) return true;  // no such record: nothing to write
            if (step != SQLITE_ROW) return false;
            record = readRow(select, table);
          }
          if (!edit(record)) {
            outcome = UpdateOutcome::Refused;
            return true;
          }
          switch (ownerTaken(c, table, record)) {
            case Taken::Yes:
              outcome = UpdateOutcome::Conflict;
              return true;
            case Taken::Failed:
              return false;
            case Taken::No:
              break;
          }
          sqlite3_stmt* statement = c.prepare(s.update);
          if (!statement) return false;
          kf::StatementScope bound(statement);
          // Follows the placeholder order of the update text: the update time, the game's columns,
          // then the objectId at the number left over.
          int index = 1;
          bindValue(statement, index++, ColumnType::Time, record.at(std::string(kUpdated)));
          for (size_t i = Table::kServiceColumns; i < table.columns.size(); ++i) {
            const Column& column = table.columns[i];
            bindValue(statement, index++, column.type, record.at(std::string(column.name)));
          }
          sqlite3_bind_text64(statement, index, objectId.data(), objectId.size(), SQLITE_STATIC, SQLITE_UTF8);
          if (sqlite3_step(statement) != SQLITE_DONE) return false;
          outcome = UpdateOutcome::Written;
          return true;
        },
        std::move(finished));
  }

 private:
  enum class Taken { No, Yes, Failed };

  // Whether another record than this one has its owner, in a table where the owner is unique. (The
  // unique index would refuse it too, but a failing statement would roll back the whole group.)
  Taken ownerTaken(Connection& c, const Table& table, const Record& record) {
    if (!table.uniqueOwner) return Taken::No;
    const nlohmann::json& owner = record.at(std::string(table.owner));
    // Without an owner there is nothing to collide with; the unique index likewise accepts any
    // number of NULLs.
    if (!owner.is_string()) return Taken::No;
    sqlite3_stmt* statement = c.prepare(statements_.at(&table).ownerTaken);
    if (!statement) return Taken::Failed;
    kf::StatementScope bound(statement);
    const auto& text = owner.get_ref<const std::string&>();
    // The record's own id is excluded, so an update that keeps its owner is no conflict. The id
    // must be a string, or `get_ref` throws.
    const auto& id = record.at(std::string(kObjectId)).get_ref<const std::string&>();
    sqlite3_bind_text64(statement, 1, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_text64(statement, 2, id.data(), id.size(), SQLITE_STATIC, SQLITE_UTF8);
    const int step = sqlite3_step(statement);
    return step == SQLITE_ROW ? Taken::Yes : step == SQLITE_DONE ? Taken::No : Taken::Failed;
  }

  struct Job {
    std::function<bool(Connection&)> run;
    std::function<void(bool committed)> done;
  };

  // Runs `run` on the writer's connection within the next group's transaction; `done` follows once
  // that transaction is committed (durable) or rolled back.
  void writeThen(std::function<bool(Connection&)> run, std::function<void(bool)> done) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(Job{std::move(run), std::move(done)});
    }
    wake_.notify_one();
  }

  // Turns the callback form into a blocking call. It must not be used on the writer thread, for
  // example from a `done` callback: that thread would wait for a result only it can deliver.
  template <class Outcome, class Start>
  static kf::ErrorOr<Outcome> waitFor(Start start) {
    std::promise<kf::ErrorOr<Outcome>> result;
    auto future = result.get_future();
    start([&result](kf::ErrorOr<Outcome> outcome) { result.set_value(std::move(outcome)); });
    return future.get();
  }

  // Group commit: every job waiting when the writer comes round shares one transaction. A failing
  // job rolls the whole group back, and every request of the group is told so; none is half written.
  void writeLoop() {
    std::vector<Job> group;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // An empty queue after the wait means stopping, so jobs still queued at shutdown get their
        // round first.
        if (queue_.empty()) return;
        group.swap(queue_);
      }
      // IMMEDIATE takes the write lock at the start, so waiting for another process happens here
      // and not halfway through, when a transaction that began with a read may be refused the
      // lock.
      bool ok = writer_->exec("BEGIN IMMEDIATE");
      // After a failure the remaining jobs are skipped: if the second of three fails, the third
      // never runs, the first is undone, and all three are told false.
      for (Job& job : group) ok = ok && job.run(*writer_);
      ok = ok && writer_->exec("COMMIT");
      if (!ok) {
        // Logged before the ROLLBACK, which would replace the connection's error message.
        logFailure();
        // Autocommit is on when no transaction is open, because BEGIN failed or SQLite has already
        // rolled back; a ROLLBACK would then be an error itself.
        if (!sqlite3_get_autocommit(writer_->db)) writer_->exec("ROLLBACK");
      }
      // The mutex is not held here, so a callback may queue further writes; they go into the next
      // group.
      for (Job& job : group) job.done(ok);
      group.clear();
    }
  }

  // A checkpoint copies the log back into the database file, with an fsync of its own. It runs on a
  // thread and connection of its own, beside the writer, so no commit (and no reply) waits for it.
  static int afterCommit(void* self, sqlite3*, const char*, int pages) {
    // SQLite calls this on the writer thread after a commit, with the log's length in pages: 999
    // does nothing, 1000 wakes the other thread. Any result but SQLITE_OK would make a COMMIT that
    // took effect look failed.
    if (pages >= kCheckpointPages) {
      auto* store = static_cast<SqliteStore*>(self);
      {
        std::lock_guard<std::mutex> lock(store->mutex_);
        store->checkpointDue_ = true;
      }
      store->checkpointWake_.notify_one();
    }
    return SQLITE_OK;
  }

  void checkpointLoop() {
    auto opened = openConnection(path_);
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        checkpointWake_.wait(lock, [this] { return stopping_ || checkpointDue_; });
        if (stopping_) return;
        // Cleared before the checkpoint starts, so a commit that lands during it can ask for
        // another. Pages a reader still holds back are left for a later round.
        checkpointDue_ = false;
      }
      // Passive: it copies what no reader still needs and never blocks the writer or a reader.
      if (opened)
        sqlite3_wal_checkpoint_v2(opened.value()->db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
  }

  void logFailure() const {
    FailureLog::shared().failed(std::string("SQLite write failed: ") + sqlite3_errmsg(writer_->db));
  }

  std::string path_;
  std::unique_ptr<Connection> writer_;
  ConnectionPool<Connection> readers_;
  std::unordered_map<const Table*, Statements> statements_;
  // Guards `queue_`, `stopping_` and `checkpointDue_`. Each condition variable has a single
  // waiting thread, so `notify_one` is enough.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Job> queue_;
  bool stopping_ = false;
  std::condition_variable checkpointWake_;
  bool checkpointDue_ = false;
  std::thread writerThread_;
  std::thread checkpointThread_;
};

}  // namespace

kf::ErrorOr<std::unique_ptr<Store>> openSqliteStore(const std::string& path) {
  std::unique_ptr<Connection> writer = TRY(openConnection(path));
  Connection& c = *writer;

  // A file of ours, or a new one; never another program's database.
  int applicationId = 0, tables = 0;
  {
    sqlite3_stmt* statement = c.prepare("PRAGMA application_id");
    if (!statement) return c.error(path.c_str());
    kf::StatementScope bound(statement);
    if (sqlite3_step(statement) == SQLITE_ROW) applicationId = sqlite3_column_int(statement, 0);
  }
  {
    sqlite3_stmt* statement = c.prepare("SELECT count(*) FROM sqlite_master");
    if (!statement) return c.error(path.c_str());
    kf::StatementScope bound(statement);
    if (sqlite3_step(statement) == SQLITE_ROW) tables = sqlite3_column_int(statement, 0);
  }
  // An id of 0 with an empty schema is a new file; 0 with three tables belongs to someone else and
  // is refused. The test comes before the switch to WAL, which already writes to the file.
  if (applicationId != kApplicationId && (applicationId != 0 || tables != 0)) {
    return kf::Error{path + ": not a keyfall-cloud database"};
  }

  {
    sqlite3_stmt* statement = c.prepare("PRAGMA journal_mode = WAL");
    if (!statement) return c.error(path.c_str());
    kf::StatementScope bound(statement);
    if (sqlite3_step(statement) != SQLITE_ROW ||
        sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal") != 0) {
      return kf::Error{path + ": the file system does not support SQLite's WAL mode"};
    }
  }
  // Marking the file, making the tables and moving duplicates succeed or vanish together. A second
  // process starting at the same time waits for this lock, then finds the work done.
  if (!c.exec("BEGIN IMMEDIATE")) return c.error(path.c_str());
  bool ok = c.exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
  for (const Table* table : {&gameData(), &messages()}) {
    const Statements s = statementsFor(*table, Dialect::Sqlite);
    for (const std::string& sql : s.create) ok = ok && c.exec(sql.c_str());
    if (!ok || s.uniqueIndex.empty()) continue;
    bool indexed = false;
    {
      // `CREATE UNIQUE INDEX` fails while duplicates remain, so they are moved first, but only
      // when the index is missing; once it exists there can be none.
      sqlite3_stmt* statement = c.prepare("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1");
      ok = statement != nullptr;
      if (!ok) continue;
      kf::StatementScope bound(statement);
      sqlite3_bind_text64(statement, 1, s.uniqueIndexName.data(), s.uniqueIndexName.size(), SQLITE_STATIC,
                          SQLITE_UTF8);
      indexed = sqlite3_step(statement) == SQLITE_ROW;
    }
    if (indexed) continue;
    for (const std::string& sql : s.moveDuplicates) ok = ok && c.exec(sql.c_str());
    if (ok) reportMoved(*table, sqlite3_changes64(c.db));
    ok = ok && c.exec(s.uniqueIndex.c_str());
  }
  if (!ok || !c.exec("COMMIT")) {
    kf::Error failed = c.error(path.c_str());
    c.exec("ROLLBACK");
    return failed;
  }
  // Only now do the threads start, so the setup above had the connection to itself.
  return std::unique_ptr<Store>(new SqliteStore(path, std::move(writer)));
}

}  // namespace cloud
