/*
 * Defines the two table layouts and the check for text that may be stored. Each table is a
 * function-local static, built on its first call and kept until the process ends, so the pointers
 * that findTable and find give out stay valid. findTable compares names exactly, case included.
 */
#include "cloud/Tables.h"

#include <cstdint>

namespace cloud {
namespace {

std::vector<Column> withServiceColumns(std::vector<Column> columns) {
  // The service columns go in front, so the game's columns start at index 3, in step with
  // Table::kServiceColumns.
  columns.insert(columns.begin(),
                 {{kObjectId, ColumnType::Text}, {kCreated, ColumnType::Time}, {kUpdated, ColumnType::Time}});
  return columns;
}

}  // namespace

bool isStorableText(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;
    // The lead byte's high bits give the length: 0x41 gives 1, 0xE2 gives 3, and a stray
    // continuation byte such as 0x80 gives 0 and is refused.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > s.size()) return false;
    uint32_t code = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 0x2) return false;
      code = (code << 6) | (d & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, surrogates and codes past the end of Unicode. C1 81 would decode to
    // 0x41, below the 0x80 that a two-byte form needs; E2 82 AC gives 0x20AC and passes.
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

const Column* Table::find(std::string_view column) const {
  for (const Column& c : columns) {
    if (c.name == column) return &c;
  }
  return nullptr;
}

const Table& gameData() {
  static const Table table{
      "GameData", withServiceColumns({{"PlayerID", ColumnType::Text}, {"PlayerData", ColumnType::Text}}),
      "PlayerID", true,
      0,          "",
  };
  return table;
}

const Table& messages() {
  // Amount and MessageID are numbers here; the game also reads them from numeric texts.
  static const Table table{
      "Messages",
      withServiceColumns({{"Title", ColumnType::Text},
                          {"Body", ColumnType::Text},
                          {"Item", ColumnType::Text},
                          {"Amount", ColumnType::Number},
                          {"MessageID", ColumnType::Number},
                          {"ReceiverGameCenterID", ColumnType::Text},
                          {"HasBeenRead", ColumnType::Flag}}),
      "ReceiverGameCenterID",
      false,
      // The game takes messages in order and drops an id not above the highest it has seen, so the
      // newest ids are the ones that matter.
      100,
      "MessageID",
  };
  return table;
}

const Table* findTable(std::string_view name) {
  if (name == gameData().name) return &gameData();
  if (name == messages().name) return &messages();
  return nullptr;
}

}  // namespace cloud
