#pragma once
// The service's two tables. Every record has `objectId`, `created` and `updated` (milliseconds since
// the epoch), set by the service; the other columns are the ones the game writes and reads.
//
//   ColumnType   text, number, flag, or a time in milliseconds
//   Table        its name, columns, and the column that says whose a record is
//   gameData     players' saves, one record per player id (PlayerID is unique)
//   messages     the inbox's messages, for every player or for one receiver; a read gives the 100
//                with the highest MessageID
//   findTable    a table by its name; null when there is none
//   isStorableText  whether a text can be stored as it is
#include <string_view>
#include <vector>

namespace cloud {

enum class ColumnType { Text, Number, Flag, Time };

struct Column {
  std::string_view name;
  ColumnType type;
};

inline constexpr std::string_view kObjectId = "objectId";
inline constexpr std::string_view kCreated = "created";
inline constexpr std::string_view kUpdated = "updated";

struct Table {
  std::string_view name;
  std::vector<Column> columns;  // the three service columns first, then the game's columns
  // The text column holding the player id a record belongs to. A client reaches a record only by
  // naming that id in its condition; in `messages` a null owner means the record is for everybody.
  std::string_view owner;
  // Whether no two records may have the same non-null owner (one save per player).
  bool uniqueOwner = false;
  // A read returns at most this many records (0: no limit but the reply's size): the ones with the
  // highest `newestBy`, still in the order of creation.
  size_t readLimit = 0;
  std::string_view newestBy;

  // The column of that name; null when the table has none.
  const Column* find(std::string_view column) const;
  static constexpr size_t kServiceColumns = 3;
};

const Table& gameData();
const Table& messages();
const Table* findTable(std::string_view name);
// Well-formed UTF-8 without NUL characters: what both databases store as text.
bool isStorableText(std::string_view text);

}  // namespace cloud
