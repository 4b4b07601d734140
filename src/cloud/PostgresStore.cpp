/*
 * Keeps the tables in PostgreSQL through libpq. openPostgresStore prepares the schema on a
 * connection of its own, then makes a store whose pool opens connections as they are leased. Each
 * operation leases one, sends its values as typed text parameters to a prepared statement, and
 * turns text results back into records. Statements, parameters and result columns are matched by
 * position, in the order of table.columns. A connection found broken after a failure is closed,
 * while the others go back to the pool for the next request.
 */
#include "cloud/PostgresStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "cloud/ConnectionPool.h"
#include "cloud/SqlText.h"

namespace cloud {
namespace {

// PostgreSQL's own type ids of the parameters we send (catalog/pg_type.h), fixed since its first days.
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat8Oid = 701;
// How many prepared statements a connection keeps before run drops them all and starts again.
constexpr size_t kCachedStatements = 64;
constexpr size_t kColumnOverhead = 8;        // a column's quotes, colon and comma in the reply
constexpr int64_t kSchemaLock = 0x4B46434C;  // serialises table creation among processes starting at once

// Owns one libpq result and frees it. A null result, as run returns when it cannot prepare, is
// accepted: libpq reports it as a failure with no rows and no SQLSTATE.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  // PGRES_COMMAND_OK is success without rows to return, PGRES_TUPLES_OK success with a row set,
  // even an empty one.
  bool ok() const {
    const ExecStatusType s = PQresultStatus(result_);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
  }
  int rows() const { return PQntuples(result_); }
  // The SQLSTATE of a failed statement; empty without one.
  std::string_view state() const {
    const char* code = PQresultErrorField(result_, PG_DIAG_SQLSTATE);
    return code ? code : "";
  }
  PGresult* get() const { return result_; }

 private:
  PGresult* result_;
};

// Parameters in PostgreSQL's text form, each with its type.
struct Params {
  // The three vectors run in parallel: entry i of each describes parameter $i+1.
  std::vector<std::string> texts;
  std::vector<bool> present;
  std::vector<Oid> types;

  void add(Oid type, std::string text) {
    types.push_back(type);
    texts.push_back(std::move(text));
    present.push_back(true);
  }
  void addNull(Oid type) {
    types.push_back(type);
    // An empty text holds the place so the positions stay in step; present tells it from a real
    // empty text.
    texts.emplace_back();
    present.push_back(false);
  }
  void addNumber(double number) {
    char buffer[32];
    // to_chars gives the shortest text that reads back as the same double, whatever the locale:
    // 0.1 is sent as 0.1. Such a text fits in the 32 bytes.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    add(kFloat8Oid, std::string(buffer, end));
  }
  // A value that does not match its column's type, JSON null included, is sent as a null of the
  // column's type.
  void addValue(ColumnType type, const nlohmann::json& value) {
    if (type == ColumnType::Text && value.is_string()) return add(kTextOid, value.get<std::string>());
    if (type == ColumnType::Number && value.is_number()) return addNumber(value.get<double>());
    if (type == ColumnType::Flag && value.is_boolean()) return add(kBoolOid, value.get<bool>() ? "t" : "f");
    if (type == ColumnType::Time && value.is_number_integer()) {
      return add(kInt8Oid, std::to_string(value.get<int64_t>()));
    }
    addNull(type == ColumnType::Text     ? kTextOid
            : type == ColumnType::Number ? kFloat8Oid
            : type == ColumnType::Flag   ? kBoolOid
                                         : kInt8Oid);
  }
};

// Owns a PGconn together with the names of the statements prepared on it. Those names exist only
// in this session, so the map must live and die with the connection.
struct Connection {
  PGconn* conn = nullptr;
  std::unordered_map<std::string, std::string> prepared;  // statement text → its name

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { PQfinish(conn); }

  bool broken() const { return PQstatus(conn) != CONNECTION_OK; }
  // Copies libpq's message, which the next command on the connection replaces; take it before
  // running anything else.
  kf::Error error(const char* what) const {
    std::string message = PQerrorMessage(conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return kf::Error{std::string(what) + ": " + message};
  }
  bool exec(const char* sql) { return Result(PQexec(conn, sql)).ok(); }

  // Runs the statement prepared once per connection under a name of its own.
  PGresult* run(const std::string& sql, const Params& params) {
    // Values travel as parameters, so reads that differ only in their literals share one
    // statement. The parameter types are fixed when it is prepared, so the same text must come
    // with the same types each time.
    auto it = prepared.find(sql);
    if (it == prepared.end()) {
      // With 64 kept, the next new text drops them all on the server first and then here, so the
      // map never names a statement that is gone.
      if (prepared.size() >= kCachedStatements) {
        if (!exec("DEALLOCATE ALL")) return nullptr;
        prepared.clear();
      }
      // The counter goes on after a DEALLOCATE ALL, so no name is used twice on a connection.
      std::string name = 's' + std::to_string(++named_);  // a char: GCC 12 -O3 warns falsely on "s"
      Result made(PQprepare(conn, name.c_str(), sql.c_str(), static_cast<int>(params.types.size()),
                            params.types.data()));
      if (!made.ok()) return nullptr;
      it = prepared.emplace(sql, std::move(name)).first;
    }
    // These pointers lead into params.texts, which outlives the call. A null pointer is SQL NULL.
    // A text ends at its first NUL character, which is why columnsFrom refuses texts that contain
    // one.
    std::vector<const char*> values;
    values.reserve(params.texts.size());
    for (size_t i = 0; i < params.texts.size(); ++i)
      values.push_back(params.present[i] ? params.texts[i].c_str() : nullptr);
    // The last 0 asks for results as text, the form readRow parses.
    return PQexecPrepared(conn, it->second.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                          nullptr, 0);
  }

 private:
  int named_ = 0;
};

kf::ErrorOr<std::unique_ptr<Connection>> connect(const std::string& uri) {
  auto c = std::make_unique<Connection>();
  c->conn = PQconnectdb(uri.c_str());
  // PQconnectdb returns null only when memory runs out; other failures give an object with a bad
  // status, which the Connection frees on the early return.
  if (!c->conn) return kf::Error{"PostgreSQL: out of memory"};
  if (c->broken()) return c->error("PostgreSQL");
  // Texts then cross as UTF-8, whatever encoding the database itself uses.
  if (PQsetClientEncoding(c->conn, "UTF8") != 0) return c->error("PostgreSQL");
  PQsetNoticeProcessor(
      c->conn, [](void*, const char*) {}, nullptr);  // "already exists, skipping" and the like
  return c;
}

bool isUniqueViolation(const Result& result) {
  return result.state() == "23505";  // unique_violation
}

// Result column i is read as table.columns[i], so the statement must select the columns in the
// table's order.
Record readRow(const Result& result, int row, const Table& table) {
  Record record = Record::object();
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const Column& column = table.columns[i];
    const int at = static_cast<int>(i);
    // Indexing creates the entry as null, so the record has every column even where the row has no
    // value.
    nlohmann::json& value = record[std::string(column.name)];
    if (PQgetisnull(result.get(), row, at)) continue;  // stays null
    const char* text = PQgetvalue(result.get(), row, at);
    const size_t length = static_cast<size_t>(PQgetlength(result.get(), row, at));
    switch (column.type) {
      case ColumnType::Text:
        value = std::string(text, length);
        break;
      case ColumnType::Number: {
        double number = 0;
        std::from_chars(text, text + length, number);
        value = numberValue(number);
        break;
      }
      case ColumnType::Flag:
        value = text[0] == 't';
        break;
      case ColumnType::Time: {
        int64_t millis = 0;
        std::from_chars(text, text + length, millis);
        value = millis;
        break;
      }
    }
  }
  return record;
}

class PostgresStore final : public Store {
 public:
  // The opener captures this and reads uri_, so the store must stay where it was built. No
  // connection is opened here; a first lease does that.
  explicit PostgresStore(std::string uri)
      : uri_(std::move(uri)),
        pool_([this] { return connect(uri_); }),
        statements_{{&gameData(), statementsFor(gameData(), Dialect::Postgres)},
                    {&messages(), statementsFor(messages(), Dialect::Postgres)}} {}

  kf::ErrorOr<std::vector<Record>> read(const Table& table, const Condition& where) override {
    auto c = TRY(pool_.lease());
    std::vector<Literal> literals;
    // Fills literals in the order of the statement's placeholders, which the loop below keeps.
    const std::string sql = selectWhere(table, where, Dialect::Postgres, literals);
    Params params;
    for (const Literal& literal : literals) {
      if (const auto* text = std::get_if<std::string>(&literal)) {
        params.add(kTextOid, *text);
      } else {
        params.addNumber(std::get<double>(literal));
      }
    }
    Result result(c->run(sql, params));
    if (!result.ok()) return failed(c, "read");
    std::vector<Record> records;
    size_t bytes = 0;
    for (int row = 0; row < result.rows(); ++row) {
      for (size_t i = 0; i < table.columns.size(); ++i) {
        // Estimates the reply from the lengths alone: Title with a two-byte value adds 5 + 8 + 2 =
        // 15 bytes.
        bytes += table.columns[i].name.size() + kColumnOverhead +
                 static_cast<size_t>(PQgetlength(result.get(), row, static_cast<int>(i)));
      }
      // Tested before the row is kept, so the row that crosses the limit is left out too. Rows
      // come newest first, so it is the oldest that are dropped.
      if (bytes > kMaxReplyBytes) break;
      records.push_back(readRow(result, row, table));
    }
    std::reverse(records.begin(), records.end());  // read newest first
    return records;
  }

  kf::ErrorOr<InsertOutcome> insert(const Table& table, const Record& record) override {
    auto c = TRY(pool_.lease());
    Params params;
    for (const Column& column : table.columns)
      params.addValue(column.type, record.at(std::string(column.name)));
    // One statement outside BEGIN is a transaction of its own, committed before the call returns. A
    // unique owner already taken inserts no row (ON CONFLICT DO NOTHING).
    Result result(c->run(statements_.at(&table).insert, params));
    if (!result.ok()) return failed(c, "insert");
    // The command succeeds either way; only its row count tells a conflict, 0, from a written
    // record.
    return std::string_view(PQcmdTuples(result.get())) == "0" ? InsertOutcome::Conflict
                                                              : InsertOutcome::Written;
  }

  // Reads the record, lets edit change it and writes it back within one transaction. Each way out
  // ends that transaction or closes the connection, since an open one would pass to the next
  // request through the pool.
  kf::ErrorOr<UpdateOutcome> update(const Table& table, const std::string& objectId,
                                    const Edit& edit) override {
    auto c = TRY(pool_.lease());
    const Statements& s = statements_.at(&table);
    if (!c->exec("BEGIN")) return failed(c, "update");

    Params id;
    id.add(kTextOid, objectId);
    Record record;
    {
      Result found(c->run(s.selectById, id));
      if (!found.ok()) return rolledBack(c, "update");
      if (found.rows() == 0) return finish(c, UpdateOutcome::NoRecord);
      record = readRow(found, 0, table);
    }
    // edit runs while the transaction is open, so it should be quick and must not wait for another
    // store call.
    if (!edit(record)) return finish(c, UpdateOutcome::Refused);

    // The order is the update time, the table's own columns, then the id; it has to match the
    // placeholders of the update statement.
    Params params;
    params.addValue(ColumnType::Time, record.at(std::string(kUpdated)));
    for (size_t i = Table::kServiceColumns; i < table.columns.size(); ++i) {
      const Column& column = table.columns[i];
      params.addValue(column.type, record.at(std::string(column.name)));
    }
    params.add(kTextOid, objectId);
    {
      Result updated(c->run(s.update, params));
      // Asked before ok, because a unique violation is a failed statement as well and would
      // otherwise be reported as a database error.
      if (isUniqueViolation(updated)) return finish(c, UpdateOutcome::Conflict);
      if (!updated.ok()) return rolledBack(c, "update");
    }
    if (!c->exec("COMMIT")) return failed(c, "update");
    return UpdateOutcome::Written;
  }

 private:
  using Lease = ConnectionPool<Connection>::Lease;

  // A connection that broke is closed rather than handed to the next request.
  static kf::Error failed(Lease& c, const char* what) {
    // The message is taken first: discard closes the connection it is read from, and the lease
    // holds none afterwards.
    kf::Error error = c->error(what);
    if (c->broken()) c.discard();
    return error;
  }
  static kf::Error rolledBack(Lease& c, const char* what) {
    kf::Error error = c->error(what);
    // The error is already saved, as ROLLBACK would replace its text. The connection is tested
    // again below because it can break during the rollback itself.
    if (!c->broken()) c->exec("ROLLBACK");
    if (c->broken()) c.discard();
    return error;
  }
  // Ends an update that keeps no change. The outcome counts only if the rollback succeeds.
  static kf::ErrorOr<UpdateOutcome> finish(Lease& c, UpdateOutcome outcome) {
    if (!c->exec("ROLLBACK")) return failed(c, "update");
    return outcome;
  }

  std::string uri_;
  ConnectionPool<Connection> pool_;
  // Keyed by the table's address, so callers must pass the very objects gameData and messages
  // return; at throws for any other.
  std::unordered_map<const Table*, Statements> statements_;
};

}  // namespace

kf::ErrorOr<std::unique_ptr<Store>> openPostgresStore(const std::string& uri) {
  const std::unique_ptr<Connection> connection = TRY(connect(uri));
  Connection& c = *connection;
  // One transaction covers the whole setup, so a failure leaves no half-made schema. The advisory
  // lock is held until it ends; a second process waits here and then finds the tables and indexes
  // in place.
  bool ok = c.exec("BEGIN") &&
            c.exec(("SELECT pg_advisory_xact_lock(" + std::to_string(kSchemaLock) + ")").c_str());
  for (const Table* table : {&gameData(), &messages()}) {
    const Statements s = statementsFor(*table, Dialect::Postgres);
    // Once ok is false, the remaining create statements are skipped.
    for (const std::string& sql : s.create) ok = ok && c.exec(sql.c_str());
    // A table without a unique index needs no moving of duplicates.
    if (!ok || s.uniqueIndex.empty()) continue;
    Params name;
    name.add(kTextOid, s.uniqueIndexName);
    Result indexed(
        c.run("SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() AND indexname = $1", name));
    ok = indexed.ok();
    // If the index exists, duplicates are already ruled out, so there is nothing to move.
    if (!ok || indexed.rows() > 0) continue;
    int64_t moved = 0;
    // Has to come before the index is created, which fails while duplicates remain. Each count
    // overwrites the one before, so the number reported is from the last statement that gives one.
    for (const std::string& sql : s.moveDuplicates) {
      Result done(PQexec(c.conn, sql.c_str()));
      ok = ok && done.ok();
      if (ok)
        std::from_chars(PQcmdTuples(done.get()),
                        PQcmdTuples(done.get()) + std::strlen(PQcmdTuples(done.get())), moved);
    }
    if (ok) reportMoved(*table, moved);
    ok = ok && c.exec(s.uniqueIndex.c_str());
  }
  // ok is asked first because COMMIT after a failed statement rolls back yet still reports
  // success. On an error return the connection closes and the server undoes the open transaction.
  if (!ok || !c.exec("COMMIT")) return c.error("PostgreSQL: creating the tables");
  return std::unique_ptr<Store>(new PostgresStore(uri));
}

}  // namespace cloud
