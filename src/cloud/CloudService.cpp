/*
 * Answers reads, creates and updates of table records with a status and a JSON body, and adds the
 * inbox messages that create refuses. A request first finds its table, then has its condition or
 * body checked against that table's columns, and only then reaches the Store. A read is narrowed
 * by visible before the store sees it. Writes give the store a callback that turns the outcome
 * into the reply; the overloads without a Respond block on that same path. Tables are told apart
 * by address, so each must exist as one object.
 */
#include "cloud/CloudService.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <future>
#include <memory>
#include <random>

#include "cloud/FailureLog.h"

namespace cloud {
namespace {

// Wall-clock milliseconds since the epoch. This clock can be set back, which is why update
// compares its value with the creation time.
int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// 122 random bits in the UUID form, upper case: an id nobody can guess.
std::string newObjectId() {
  std::array<unsigned char, 16> bytes{};
  // After an error or a short count, all sixteen bytes are drawn again from random_device.
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  // The high half of byte 6 becomes 4, the version, and the top two bits of byte 8 become 10, the
  // variant: 0xAB turns into 0x4B there, and 0xFF into 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string id;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 0xF];
  }
  return id;
}

// Runs an operation that answers through a Respond, and waits for its answer.
template <class Start>
Reply waitFor(Start start) {
  // The callback refers to this frame's promise, so it must be called once and not kept for later.
  // A caller on the very thread that delivers the answer would wait for itself.
  std::promise<Reply> reply;
  auto answered = reply.get_future();
  start([&reply](Reply r) { reply.set_value(std::move(r)); });
  return answered.get();
}

Reply ownerTaken(const Table& table) {
  return errorReply(409, "another record has this " + std::string(table.owner));
}

Reply recordReply(const Record& record) {
  return {200, record.dump()};
}

// The database's own text goes to the log only; the client gets a fixed message.
Reply databaseFailed(const char* what, const kf::Error& error) {
  FailureLog::shared().failed(std::string(what) + " failed: " + error.message);
  return errorReply(500, "the database failed; nothing was changed");
}

// The bytes a record's own columns take: their names and values, a text counted as stored.
size_t recordBytes(const Table& table, const Record& record) {
  size_t bytes = 0;
  // Starting here relies on the service's columns standing first in table.columns.
  for (size_t i = Table::kServiceColumns; i < table.columns.size(); ++i) {
    const std::string name(table.columns[i].name);
    auto it = record.find(name);
    if (it == record.end() || it->is_null()) continue;
    // Title with the value Hi adds 5 + 2 = 7 bytes, and MessageID with 12 adds 9 + 2 = 11. A quote
    // inside a text counts one byte, though its JSON form takes two.
    bytes += name.size() + (it->is_string() ? it->get_ref<const std::string&>().size() : it->dump().size());
  }
  return bytes;
}

// The columns a body sets, checked against the table. The service's own columns are the service's
// to set: a client sending them back (as some do with a whole record) changes nothing by it.
kf::ErrorOr<Record> columnsFrom(const Table& table, std::string_view body) {
  // With exceptions off, malformed JSON comes back as a discarded value, which the object test
  // below refuses too.
  Record parsed = Record::parse(body, nullptr, false);
  if (!parsed.is_object()) return kf::Error{"the body is not a JSON object"};
  Record columns = Record::object();
  for (auto& [name, value] : parsed.items()) {
    const Column* column = table.find(name);
    if (!column) return kf::Error{"unknown column " + name + " in " + std::string(table.name)};
    // Skipped before the type check, so even a value of the wrong type is ignored here rather than
    // refused.
    if (name == kObjectId || name == kCreated || name == kUpdated) continue;
    bool fits = value.is_null();
    switch (column->type) {
      case ColumnType::Text:
        // is_string has to come first: get_ref throws on a value of another type.
        fits = fits || (value.is_string() && isStorableText(value.get_ref<const std::string&>()));
        break;
      case ColumnType::Number:
        fits = fits || value.is_number();
        break;
      case ColumnType::Flag:
        fits = fits || value.is_boolean();
        break;
      case ColumnType::Time:
        break;
    }
    if (!fits) {
      const char* kind = column->type == ColumnType::Text     ? "text without NUL characters"
                         : column->type == ColumnType::Number ? "a number"
                                                              : "true or false";
      return kf::Error{name + " takes " + kind + " or null"};
    }
    columns[name] = std::move(value);
  }
  return columns;
}

// Who reads what. A save only through its player id: a read of GameData returns the records whose
// PlayerID is one of the texts its condition compares PlayerID with, and nothing without one. The
// inbox returns the messages for every player, plus those whose receiver the condition names. So a
// client learns nothing of a player whose id it does not already know, whatever its condition says.
std::optional<Condition> visible(const Table& table, const Condition& where) {
  std::vector<Condition> owners;
  if (&table == &messages()) owners.push_back(Condition::isNull(table.owner));
  for (std::string& id : comparedTexts(where, table.owner))
    owners.push_back(Condition::equals(table.owner, std::move(id)));
  if (owners.empty()) return std::nullopt;
  // The client's condition stays inside the limit: PlayerID = 'a' OR X becomes PlayerID = 'a' AND
  // (PlayerID = 'a' OR X), so the OR cannot reach another player's records.
  return Condition::all({Condition::any(std::move(owners)), where});
}

}  // namespace

Reply errorReply(int status, std::string_view message) {
  return {status, nlohmann::json{{"code", status}, {"message", message}}.dump()};
}

Reply dateReply(std::chrono::system_clock::time_point now) {
  // Sunday comes first because tm_wday counts from 0 for Sunday. Names spelled out here do not
  // change with the process locale.
  static constexpr std::array<const char*, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
  static constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                          "May",       "June",     "July",     "August",
                                                          "September", "October",  "November", "December"};
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // localtime_r fills our own struct, where localtime would share one among the threads.
  localtime_r(&seconds, &local);
  // "Thursday, 05 March 2015": the game reads the day from the two characters after the last comma.
  char date[64];
  std::snprintf(date, sizeof date, "%s, %02d %s %d", kDays[static_cast<size_t>(local.tm_wday)], local.tm_mday,
                kMonths[static_cast<size_t>(local.tm_mon)], local.tm_year + 1900);
  return {200,
          nlohmann::json{
              {"date", date}, {"hours", local.tm_hour}, {"minutes", local.tm_min}, {"seconds", local.tm_sec}}
              .dump()};
}

Reply CloudService::read(std::string_view tableName, const std::optional<std::string>& where) {
  const Table* table = findTable(tableName);
  if (!table) return errorReply(404, "unknown table");
  // Without a where the condition keeps its default kind, All. For messages that gives the ones
  // without a receiver; for GameData no player is named, and the 403 below follows.
  Condition condition;
  if (where) {
    auto parsed = parseCondition(*where, *table);
    if (!parsed) return errorReply(400, parsed.error().message);
    condition = parsed.release_value();
  }
  auto filter = visible(*table, condition);
  if (!filter) {
    return errorReply(403, "a read of " + std::string(table->name) + " must compare " +
                               std::string(table->owner) + " with the player's id");
  }
  auto records = store_.read(*table, *filter);
  if (!records) return databaseFailed("read", records.error());
  // Taken before release_value gives the records away. It counts the records in this reply, which
  // can be fewer than those that match when the store stops at a size limit.
  const size_t count = records.value().size();
  return {200, nlohmann::json{{"totalObjects", count}, {"data", records.release_value()}}.dump()};
}

void CloudService::create(std::string_view tableName, std::string_view body, Respond respond) {
  const Table* table = findTable(tableName);
  if (!table) return respond(errorReply(404, "unknown table"));
  // The inbox is the studio's: a player writing a message for everybody would hand out prizes.
  if (table == &messages())
    return respond(errorReply(403, "messages are added by the studio (keyfall-cloud message)"));
  // Checked on the raw body first, so an oversized one is never parsed.
  if (body.size() > kMaxRecordBytes) return respond(errorReply(413, "a record is at most 64 KiB"));
  auto columns = columnsFrom(*table, body);
  if (!columns) return respond(errorReply(400, columns.error().message));
  // Checked again because a number can grow when written out: 1e9 in the body counts as
  // 1000000000.0.
  if (recordBytes(*table, columns.value()) > kMaxRecordBytes)
    return respond(errorReply(413, "a record is at most 64 KiB"));
  Record record = newRecord(*table, columns.release_value());
  // Built before the insert but sent only once it is written, so a client never gets an id that
  // was not stored.
  Reply created = recordReply(record);
  // The callback owns what it uses, since it may run after the caller's body and table name are
  // gone.
  store_.insertThen(*table, record,
                    [table, created = std::move(created),
                     respond = std::move(respond)](kf::ErrorOr<InsertOutcome> inserted) mutable {
                      if (!inserted) return respond(databaseFailed("insert", inserted.error()));
                      if (inserted.value() == InsertOutcome::Conflict) return respond(ownerTaken(*table));
                      respond(std::move(created));
                    });
}

void CloudService::update(std::string_view tableName, const std::string& objectId, std::string_view body,
                          Respond respond) {
  const Table* table = findTable(tableName);
  if (!table) return respond(errorReply(404, "unknown table"));
  if (body.size() > kMaxRecordBytes) return respond(errorReply(413, "a record is at most 64 KiB"));
  auto parsed = columnsFrom(*table, body);
  if (!parsed) return respond(errorReply(400, parsed.error().message));
  // columnsFrom has already dropped the service's columns, so a client may send objectId or the
  // times along with HasBeenRead.
  if (table == &messages()) {
    for (auto& [name, value] : parsed.value().items()) {
      if (name != "HasBeenRead")
        return respond(errorReply(403, "only HasBeenRead of a message can be changed"));
    }
  }
  // An id that cannot be stored cannot belong to a record, so it gets the same answer as an
  // unknown one.
  if (!isStorableText(objectId)) return respond(errorReply(404, "no such record"));

  // Shared by edit, which fills updated, and the callback, which reads it; both may run after
  // update has returned.
  struct Change {
    Record columns;
    Record updated;
  };
  auto change = std::make_shared<Change>(Change{parsed.release_value(), {}});
  const int64_t now = nowMillis();
  auto edit = [table, change, now](Record& record) {
    // Copied rather than moved, so change->columns stays whole should edit run again.
    for (auto& [name, value] : change->columns.items()) record[name] = value;
    // If the clock was set back, with created at 1000 and now at 900, the update time becomes 1000
    // and never precedes the creation.
    record[std::string(kUpdated)] = std::max(now, record[std::string(kCreated)].get<int64_t>());
    // Counted after merging, since a small body can push a large record over: 60 KiB stored plus
    // 10 KiB in another column is refused. False leads to the Refused answer below.
    if (recordBytes(*table, record) > kMaxRecordBytes) return false;
    change->updated = record;
    return true;
  };
  store_.updateThen(*table, objectId, std::move(edit),
                    [table, change, respond = std::move(respond)](kf::ErrorOr<UpdateOutcome> outcome) {
                      if (!outcome) return respond(databaseFailed("update", outcome.error()));
                      switch (outcome.value()) {
                        case UpdateOutcome::NoRecord:
                          return respond(errorReply(404, "no such record"));
                        case UpdateOutcome::Refused:
                          return respond(errorReply(413, "the record would be larger than 64 KiB"));
                        case UpdateOutcome::Conflict:
                          return respond(ownerTaken(*table));
                        case UpdateOutcome::Written:
                          break;
                      }
                      // Only Written gets here, so edit has run and updated holds the whole
                      // record, not just the columns sent.
                      respond(recordReply(change->updated));
                    });
}

Reply CloudService::create(std::string_view table, std::string_view body) {
  // Three arguments pick the overload with a Respond. Capturing by reference works because waitFor
  // returns only after the answer.
  return waitFor([&](Respond respond) { create(table, body, std::move(respond)); });
}

Reply CloudService::update(std::string_view table, const std::string& objectId, std::string_view body) {
  return waitFor([&](Respond respond) { update(table, objectId, body, std::move(respond)); });
}

kf::ErrorOr<std::string> CloudService::addMessage(const NewMessage& m) {
  for (const std::string* text : {&m.title, &m.body}) {
    if (!isStorableText(*text)) return kf::Error{"the title and body must be UTF-8 text"};
  }
  if ((m.item && !isStorableText(*m.item)) || (m.receiver && !isStorableText(*m.receiver))) {
    return kf::Error{"the item and receiver must be UTF-8 text"};
  }
  // Works for the text and the number alike; a missing one becomes JSON null.
  auto orNull = [](const auto& optional) { return optional ? Record(*optional) : Record(nullptr); };
  Record columns = {{"Title", m.title},         {"Body", m.body},
                    {"Item", orNull(m.item)},   {"Amount", orNull(m.amount)},
                    {"MessageID", m.messageId}, {"ReceiverGameCenterID", orNull(m.receiver)},
                    {"HasBeenRead", false}};
  Record record = newRecord(messages(), std::move(columns));
  // No request body was measured on this path, so this is its only size check.
  if (recordBytes(messages(), record) > kMaxRecordBytes) return kf::Error{"a message is at most 64 KiB"};
  TRY(store_.insert(messages(), record));
  return record[std::string(kObjectId)].get<std::string>();
}

// Walks the table rather than the given columns, so names the table lacks are dropped and each of
// its columns is present. PostgresStore::insert needs that: it reads them with at, which throws on
// a missing one.
Record CloudService::newRecord(const Table& table, Record columns) {
  const int64_t now = nowMillis();
  Record record = Record::object();
  for (const Column& column : table.columns) {
    const std::string name(column.name);
    auto given = columns.find(name);
    record[name] = given != columns.end() ? std::move(*given) : Record(nullptr);
  }
  // Set after the loop, so they replace anything given under these names. One reading of the clock
  // makes both times of a new record equal.
  record[std::string(kObjectId)] = newObjectId();
  record[std::string(kCreated)] = now;
  record[std::string(kUpdated)] = now;
  return record;
}

}  // namespace cloud
