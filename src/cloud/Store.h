#pragma once
// Where the records live: one small interface over two back ends, SQLite in one file for one host and
// PostgreSQL for any number of service processes. Both create their tables on first use, and every
// write is durable when the call returns.
//
//   Record           a record's columns by name (a JSON object: text, number, flag or null)
//   Store            read by condition, insert, update by id
//   DatabaseAddress  the --database argument read: sqlite:PATH (or a bare path), postgresql://…
//   openStore        opens the back end an address names
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud/Condition.h"
#include "cloud/Tables.h"
#include "platform/ErrorOr.h"

namespace cloud {

using Record = nlohmann::json;

enum class UpdateOutcome { Written, NoRecord, Refused, Conflict };
enum class InsertOutcome { Written, Conflict };

// No reply is larger than this: a read stops before the record that would take it past, keeping the
// newest records.
inline constexpr size_t kMaxReplyBytes = 4 * 1024 * 1024;

class Store {
 public:
  // Changes the stored record in place; returning false writes nothing.
  using Edit = std::function<bool(Record&)>;

  virtual ~Store() = default;
  // The records the condition matches, in the order they were created: the newest ones, as many as
  // the table's read limit and kMaxReplyBytes (counted as the columns' stored bytes) let through.
  virtual kf::ErrorOr<std::vector<Record>> read(const Table& table, const Condition& where) = 0;
  // Adds a complete record: every column of the table, its id and times already set. Conflict: the
  // table's owner is unique and another record has it; nothing is written.
  virtual kf::ErrorOr<InsertOutcome> insert(const Table& table, const Record& record) = 0;
  // Hands the record with this id to `edit`, and writes what edit leaves, within one transaction.
  // Conflict: the edit would give it the unique owner of another record; nothing is written.
  virtual kf::ErrorOr<UpdateOutcome> update(const Table& table, const std::string& objectId,
                                            const Edit& edit) = 0;

  // The same writes, with the outcome handed to `done` (perhaps on another thread) instead of
  // returned; a back end that can answer without holding the caller's thread does so.
  using InsertDone = std::function<void(kf::ErrorOr<InsertOutcome>)>;
  using UpdateDone = std::function<void(kf::ErrorOr<UpdateOutcome>)>;
  virtual void insertThen(const Table& table, const Record& record, const InsertDone& done) {
    done(insert(table, record));
  }
  virtual void updateThen(const Table& table, const std::string& objectId, const Edit& edit,
                          const UpdateDone& done) {
    done(update(table, objectId, edit));
  }
};

struct DatabaseAddress {
  enum class Kind { Sqlite, Postgres } kind = Kind::Sqlite;
  std::string target;  // the file path, or the whole connection URI
};

kf::ErrorOr<DatabaseAddress> parseDatabaseAddress(const std::string& text);
kf::ErrorOr<std::unique_ptr<Store>> openStore(const DatabaseAddress& address);

// Says on standard error how many records of a table that had several per owner were moved aside
// (into TABLEDuplicates) to make the owner unique; nothing when there were none.
void reportMoved(const Table& table, int64_t moved);

// A stored number as JSON: integral values (ids, amounts) come back as integers.
nlohmann::json numberValue(double number);

}  // namespace cloud
