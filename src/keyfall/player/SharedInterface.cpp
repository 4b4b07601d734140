/*
 * Holds the player's state (currencies, level, owned songs and instruments, inbox) in
 * writable::state and mirrors it to the Memory store. One table, kVariables, ties each persisted
 * variable to its store key, its kind and its field; saving, loading, JSON export and assignment
 * from outside all work through it. Values from outside go through assign, which checks them
 * before it writes, while the economy and inbox functions change the fields directly and save
 * afterwards. init comes first: it loads the store or writes the first-start values, then starts
 * the cloud client if a player id is known. Changes that must land together share a Memory::Batch,
 * and the shell hears of changes through hooks that may be unset.
 */
#include "keyfall/player/SharedInterface.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <variant>

#include "keyfall/music/MMLManager.h"
#include "keyfall/music/Songs.h"
#include "keyfall/player/Backendless.h"
#include "keyfall/player/SharedInterfaceWritable.h"
#include "lumen/Log.h"
#include "lumen/Memory.h"
#include "platform/Runtime.h"
#include "platform/storage/ValueCodec.h"

namespace SharedInterface {

// The read-only names of the player state, bound to the writable fields.
const int32_t& hearts = writable::state.hearts;
const int32_t& notes = writable::state.notes;
const int32_t& diamonds = writable::state.diamonds;
const int32_t& xp = writable::state.xp;
const int32_t& level = writable::state.level;
const std::vector<SongProgress>& songData = writable::state.songData;
const std::optional<kf::DateTime>& lastDate = writable::state.lastDate;
const std::optional<kf::DateTime>& lastDiamondBonusDate = writable::state.lastDiamondBonusDate;
const std::optional<kf::DateTime>& lastBonusDate = writable::state.lastBonusDate;
const std::optional<kf::DateTime>& lastLifeDate = writable::state.lastLifeDate;
const int32_t& lastSelectedIndex = writable::state.lastSelectedIndex;
const int32_t& selectedInstrumentIndex = writable::state.selectedInstrumentIndex;
const std::vector<bool>& instrumentData = writable::state.instrumentData;
const int32_t& musicScreenScrollerPosition = writable::state.musicScreenScrollerPosition;
const int32_t& instrumentScreenScrollerPosition = writable::state.instrumentScreenScrollerPosition;
const std::vector<Message>& messages = writable::state.messages;
const int32_t& messageCount = writable::state.messageCount;
const int32_t& totalGamesPlayed = writable::state.totalGamesPlayed;
const std::string& gameCenterID = writable::state.gameCenterID;
const bool& hasExtraSpin = writable::state.hasExtraSpin;
// This flag and the three names below have no row in kVariables, so they last for the run and
// reach neither the store nor the cloud save.
const bool& hasSound = writable::state.hasSound;
const int32_t& homeScreenScrollerPosition = writable::state.homeScreenScrollerPosition;
const int32_t& settingsScreenScrollerPosition = writable::state.settingsScreenScrollerPosition;
const bool& didInitialize = writable::state.didInitialize;

namespace {

using kf::Error;
using kf::ErrorOr;
using kf::Value;
using Json = nlohmann::json;

constexpr int32_t kMaxInt32 = std::numeric_limits<int32_t>::max();

// What a persisted variable holds. Its field in memory has the matching type: an integer kind an int32_t,
// a date an optional date, and so on.
enum class Kind : uint8_t {
  Count,               // an integer in the entry's range
  SongPosition,        // an integer naming a song of the catalogue
  InstrumentPosition,  // an integer naming an instrument
  Coordinate,          // an integer, any value (a scroll position)
  Date,                // a date, or none
  Text,
  Flag,
  SongList,     // one record per song
  FlagList,     // one flag per instrument
  MessageList,  // the inbox, oldest first
};

using Field = std::variant<int32_t*, std::optional<kf::DateTime>*, std::string*, bool*,
                           std::vector<SongProgress>*, std::vector<bool>*, std::vector<Message>*>;

// Both ends are allowed values; tableIsWellFormed rejects a reversed pair at compile time.
struct Range {
  int32_t low;
  int32_t high;
};

// The pointer type held by `field` must match `kind`, because fieldOf takes it out with std::get,
// which throws on a mismatch. The static_assert below the table turns such a row into a build
// error.
struct Entry {
  Variable variable;
  std::string_view name;  // its key in the store and its member in the cloud save and the snapshot
  Kind kind;
  // Points into writable::state, so a write through the row shows at once in the read-only names
  // above.
  Field field;
  // Read for the integer kinds alone; setFirstStartValues empties or clears the others whatever
  // stands here.
  int32_t first = 0;          // an integer's first-start value
  // Checked for Kind::Count alone: positions are held against the catalogue, and coordinates take
  // any value.
  Range range{0, kMaxInt32};  // what a count can hold
};

// The persisted variables, in the order of Variable, which is the order of saving and loading. The
// counters never leave 0 to MAX_COUNT through the economy, and the level starts at 1 and only rises.
constexpr Entry kVariables[] = {
    {Variable::hearts, "hearts", Kind::Count, &writable::state.hearts, 20, {0, MAX_COUNT}},
    {Variable::notes, "notes", Kind::Count, &writable::state.notes, 0, {0, MAX_COUNT}},
    {Variable::diamonds, "diamonds", Kind::Count, &writable::state.diamonds, 0, {0, MAX_COUNT}},
    {Variable::xp, "xp", Kind::Count, &writable::state.xp},
    {Variable::level, "level", Kind::Count, &writable::state.level, 1, {1, kMaxInt32}},
    {Variable::songData, "songData", Kind::SongList, &writable::state.songData},
    {Variable::lastDate, "lastDate", Kind::Date, &writable::state.lastDate},
    {Variable::lastDiamondBonusDate, "lastDiamondBonusDate", Kind::Date,
     &writable::state.lastDiamondBonusDate},
    {Variable::lastBonusDate, "lastBonusDate", Kind::Date, &writable::state.lastBonusDate},
    {Variable::lastLifeDate, "lastLifeDate", Kind::Date, &writable::state.lastLifeDate},
    {Variable::lastSelectedIndex, "lastSelectedIndex", Kind::SongPosition,
     &writable::state.lastSelectedIndex},
    {Variable::selectedInstrumentIndex, "selectedInstrumentIndex", Kind::InstrumentPosition,
     &writable::state.selectedInstrumentIndex},
    {Variable::instrumentData, "instrumentData", Kind::FlagList, &writable::state.instrumentData},
    {Variable::musicScreenScrollerPosition, "musicScreenScrollerPosition", Kind::Coordinate,
     &writable::state.musicScreenScrollerPosition, -1},
    {Variable::instrumentScreenScrollerPosition, "instrumentScreenScrollerPosition", Kind::Coordinate,
     &writable::state.instrumentScreenScrollerPosition, -1},
    {Variable::messages, "messages", Kind::MessageList, &writable::state.messages},
    {Variable::messageCount, "messageCount", Kind::Count, &writable::state.messageCount},
    {Variable::totalGamesPlayed, "totalGamesPlayed", Kind::Count, &writable::state.totalGamesPlayed},
    {Variable::gameCenterID, "gameCenterID", Kind::Text, &writable::state.gameCenterID},
    {Variable::hasExtraSpin, "hasExtraSpin", Kind::Flag, &writable::state.hasExtraSpin},
};

constexpr bool isInteger(Kind kind) {
  return kind == Kind::Count || kind == Kind::SongPosition || kind == Kind::InstrumentPosition ||
         kind == Kind::Coordinate;
}

// The default branch stands for the four integer kinds. A kind added without a case here fails
// isInteger, so a row that uses it stops the build.
constexpr bool fieldFitsKind(const Entry& e) {
  switch (e.kind) {
    case Kind::Date:
      return std::holds_alternative<std::optional<kf::DateTime>*>(e.field);
    case Kind::Text:
      return std::holds_alternative<std::string*>(e.field);
    case Kind::Flag:
      return std::holds_alternative<bool*>(e.field);
    case Kind::SongList:
      return std::holds_alternative<std::vector<SongProgress>*>(e.field);
    case Kind::FlagList:
      return std::holds_alternative<std::vector<bool>*>(e.field);
    case Kind::MessageList:
      return std::holds_alternative<std::vector<Message>*>(e.field);
    default:
      return isInteger(e.kind) && std::holds_alternative<int32_t*>(e.field);
  }
}

// entry() indexes the table by the variable's number without searching, so row i must describe
// variable i. Two swapped rows would otherwise make a change to one variable read and write the
// field of another.
constexpr bool tableIsWellFormed() {
  if (std::size(kVariables) != VARIABLE_COUNT) return false;
  for (size_t i = 0; i < std::size(kVariables); ++i) {
    const Entry& e = kVariables[i];
    if (e.variable != static_cast<Variable>(i) || !fieldFitsKind(e) || e.range.low > e.range.high)
      return false;
  }
  return true;
}
static_assert(tableIsWellFormed(), "one entry per variable, in the order of Variable, its field of its kind");

// No bounds check: `v` must be one of the enumerated variables.
constexpr const Entry& entry(Variable v) {
  return kVariables[static_cast<size_t>(v)];
}

// T is the field's type without the pointer, for example int32_t for a count. The result is a
// reference to the live field, so writing to it changes the state but stores nothing.
template <class T>
T& fieldOf(const Entry& e) {
  return *std::get<T*>(e.field);
}

void logLine(const std::string& line) {
  Log::debug("SHARED INTERFACE: " + line);
}

int32_t songCount() {
  return static_cast<int32_t>(Songs::songInfo.size());
}
int32_t instrumentCount() {
  return static_cast<int32_t>(Songs::instruments.size());
}

// Saturates instead of wrapping. Callers add in 64 bits and pass the sum here, so 2147483647 + 5
// ends as 2147483647 and not as a negative number.
int32_t clampToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

Variable counterVariable(Item item) {
  switch (item) {
    case Item::Hearts:
      return Variable::hearts;
    case Item::Notes:
      return Variable::notes;
    case Item::Diamonds:
      return Variable::diamonds;
  }
  return Variable::hearts;
}

// The caller gets the live counter and has to save it after a change; getItem and loseItem do so
// through storeAndReport.
int32_t& counter(Item item) {
  return fieldOf<int32_t>(entry(counterVariable(item)));
}

// The item of a name from outside (a message's prize); an unknown one is logged for `operation`.
std::optional<Item> knownItem(const std::string& name, const char* operation) {
  const std::optional<Item> item = itemFromName(name);
  if (!item) logLine(std::string(operation) + ": no item is called \"" + name + "\"");
  return item;
}

// For a level song the price is the level that unlocks it, so one priced 3 is owned when atLevel
// is 3 or more. `position` must lie inside the catalogue; it is not checked here.
SongProgress firstStartProgress(int32_t position, int32_t atLevel) {
  const SongRecord& song = Songs::songInfo[static_cast<size_t>(position)];
  const bool owned =
      song.type == PRICING_TYPE_FREE || (song.type == PRICING_TYPE_LEVEL && atLevel >= song.price);
  return {std::string(song.title), owned, 0, 0};
}

// Lists shorter than the catalogue (a save from a start cut short, or from an older catalogue) gain
// first-start entries, so that every song and instrument position has its entry.
void padSongData(std::vector<SongProgress>& songs) {
  // A list longer than the catalogue is left alone, so songData can have more entries than
  // songInfo. Code that walks both has to stop at the shorter one, as getRandomSongForRoullete
  // does.
  if (static_cast<int32_t>(songs.size()) >= songCount()) return;
  logLine("songData had " + std::to_string(songs.size()) + " records; completed to " +
          std::to_string(songCount()));
  // Uses the current level, which the table loads before songData. A player stored at level 5
  // therefore gets a missing level song priced 4 as already owned.
  for (auto i = static_cast<int32_t>(songs.size()); i < songCount(); ++i)
    songs.push_back(firstStartProgress(i, level));
}

// The value pushed is owned.empty(), which is true just for the first push into an empty list. An
// empty list becomes true, false, false and so on, so the first instrument is owned; a list of 3
// flags gains false from position 3 on.
void padInstrumentData(std::vector<bool>& owned) {
  if (static_cast<int32_t>(owned.size()) >= instrumentCount()) return;
  logLine("instrumentData had " + std::to_string(owned.size()) + " flags; completed to " +
          std::to_string(instrumentCount()));
  while (static_cast<int32_t>(owned.size()) < instrumentCount()) owned.push_back(owned.empty());
}

// --- Reading values of the stored kinds ---

ErrorOr<int32_t> readInt(const Value& value, const std::string& where) {
  if (value.isInteger()) {
    const int64_t i = value.asInteger();
    if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max())
      return Error{where + ": " + std::to_string(i) + " does not fit in 32 bits"};
    return static_cast<int32_t>(i);
  }
  // Numbers with a fraction are accepted and cut: 7.9 gives 7 and -7.9 gives -7.
  if (value.isNumber()) {
    const double d = std::trunc(value.asNumber());  // integer fields truncate toward zero
    // The range test has to come before the cast, since converting a double outside the target's
    // range is undefined behaviour in C++. Both limits of int32_t are exact in a double, so the
    // comparison does not round.
    if (!std::isfinite(d) || d < std::numeric_limits<int32_t>::min() ||
        d > std::numeric_limits<int32_t>::max())
      return Error{where + ": the number does not fit in 32 bits"};
    return static_cast<int32_t>(d);
  }
  return Error{where + ": expected an integer, got " + Value::kindName(value.kind())};
}

// Nothing is converted: a number 0 or 1 is refused, not read as a flag.
ErrorOr<bool> readFlag(const Value& value, const std::string& where) {
  if (!value.isFlag()) return Error{where + ": expected true or false, got " + Value::kindName(value.kind())};
  return value.asFlag();
}

ErrorOr<std::string> readText(const Value& value, const std::string& where) {
  if (!value.isText()) return Error{where + ": expected a text, got " + Value::kindName(value.kind())};
  return value.asText();
}

// Only a missing member fails here. One that is present with the wrong kind of value is refused by
// the reader that takes it next.
ErrorOr<const Value*> readField(const Value& record, const char* name, const std::string& where) {
  const Value* field = record.find(name);
  if (!field) return Error{where + ": the member \"" + name + "\" is missing"};
  return field;
}

ErrorOr<const Value::List*> readList(const Value& value, const std::string& where) {
  if (!value.isList()) return Error{where + ": expected a list, got " + Value::kindName(value.kind())};
  return &value.asList();
}

// Builds a separate list and leaves at the first error, so one bad record refuses the whole list
// and the variable keeps its old songs. Records count by their position; the title is read but not
// compared with the catalogue.
ErrorOr<std::vector<SongProgress>> readSongData(const Value& value, const std::string& where) {
  const Value::List& list = *TRY(readList(value, where));
  std::vector<SongProgress> songs;
  songs.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const Value& item = list[i];
    const std::string at = where + "[" + std::to_string(i) + "]";
    if (!item.isRecord()) return Error{at + ": expected a record, got " + Value::kindName(item.kind())};
    // Every member is looked for before any is read, so a missing one is reported first.
    const Value* title = TRY(readField(item, "title", at));
    const Value* acquired = TRY(readField(item, "hasAcquired", at));
    const Value* best = TRY(readField(item, "best", at));
    const Value* stars = TRY(readField(item, "stars", at));
    SongProgress song;
    song.title = TRY(readText(*title, at + ".title"));
    song.hasAcquired = TRY(readFlag(*acquired, at + ".hasAcquired"));
    song.best = TRY(readInt(*best, at + ".best"));
    song.stars = TRY(readInt(*stars, at + ".stars"));
    songs.push_back(std::move(song));
  }
  return songs;
}

// The member names must stay equal to those sharedVariableValue writes for the inbox, or a stored
// inbox would be refused at the next load. The prize type is taken as any text; awardMessageBonus
// decides later whether it names an item.
ErrorOr<std::vector<Message>> readMessages(const Value& value, const std::string& where) {
  const Value::List& list = *TRY(readList(value, where));
  std::vector<Message> result;
  result.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const Value& item = list[i];
    const std::string at = where + "[" + std::to_string(i) + "]";
    if (!item.isRecord()) return Error{at + ": expected a record, got " + Value::kindName(item.kind())};
    Message message;
    // The three texts share one path: each pair couples a member's name with the field it fills.
    // The slots point into the local `message`, so they must be filled before it is moved into the
    // result.
    for (auto [name, slot] : {std::pair{"title", &message.title}, std::pair{"body", &message.body},
                              std::pair{"prizeType", &message.prizeType}}) {
      const Value* field = TRY(readField(item, name, at));
      *slot = TRY(readText(*field, at + "." + name));
    }
    const Value* amount = TRY(readField(item, "prizeAmount", at));
    message.prizeAmount = TRY(readInt(*amount, at + ".prizeAmount"));
    result.push_back(std::move(message));
  }
  return result;
}

// An integer's value against what its variable can hold: a count its range, a position the catalogue.
ErrorOr<void> checkInteger(const Entry& e, int32_t n) {
  const std::string& name = variableName(e.variable);
  switch (e.kind) {
    case Kind::SongPosition:
      if (n >= 0 && n < songCount()) return {};
      return Error{name + ": " + std::to_string(n) + " is not a song position (0 to " +
                   std::to_string(songCount() - 1) + ")"};
    case Kind::InstrumentPosition:
      if (n >= 0 && n < instrumentCount()) return {};
      return Error{name + ": " + std::to_string(n) + " is not an instrument position (0 to " +
                   std::to_string(instrumentCount() - 1) + ")"};
    case Kind::Count:
      if (n >= e.range.low && n <= e.range.high) return {};
      return Error{name + ": " + std::to_string(n) + " is out of range (" + std::to_string(e.range.low) +
                   " to " + std::to_string(e.range.high) + ")"};
    // Coordinates end here: any 32-bit value is allowed, including the -1 that two scroll
    // positions start with.
    default:
      return {};
  }
}

// Sets a variable from a value of its kind; nothing changes unless the whole value is right.
ErrorOr<void> assign(Variable v, const Value& value) {
  const Entry& e = entry(v);
  const std::string& name = variableName(v);
  switch (e.kind) {
    case Kind::Count:
    case Kind::SongPosition:
    case Kind::InstrumentPosition:
    case Kind::Coordinate: {
      // Both steps return before the write when they fail, so a refused number leaves the old one
      // in place. A level of 0, for example, passes readInt but fails the range that starts at 1.
      const int32_t n = TRY(readInt(value, name));
      TRY(checkInteger(e, n));
      fieldOf<int32_t>(e) = n;
      return {};
    }
    case Kind::Date:
      if (value.isNone()) {
        fieldOf<std::optional<kf::DateTime>>(e).reset();
        return {};
      }
      if (!value.isDate())
        return Error{name + ": expected a date or none, got " + Value::kindName(value.kind())};
      fieldOf<std::optional<kf::DateTime>>(e) = value.asDate();
      return {};
    case Kind::Text:
      fieldOf<std::string>(e) = TRY(readText(value, name));
      return {};
    case Kind::Flag:
      fieldOf<bool>(e) = TRY(readFlag(value, name));
      return {};
    case Kind::SongList: {
      // Parsed and padded in a local list, then moved in as a whole. The field thus never holds a
      // list shorter than the catalogue on this path, which matters because positions are used as
      // indexes.
      std::vector<SongProgress> songs = TRY(readSongData(value, name));
      padSongData(songs);
      fieldOf<std::vector<SongProgress>>(e) = std::move(songs);
      return {};
    }
    case Kind::FlagList: {
      const Value::List& list = *TRY(readList(value, name));
      std::vector<bool> owned;
      for (size_t i = 0; i < list.size(); ++i)
        owned.push_back(TRY(readFlag(list[i], name + "[" + std::to_string(i) + "]")));
      padInstrumentData(owned);
      fieldOf<std::vector<bool>>(e) = std::move(owned);
      return {};
    }
    case Kind::MessageList:
      fieldOf<std::vector<Message>>(e) = TRY(readMessages(value, name));
      return {};
  }
  return Error{name + ": not a persisted variable"};
}

// --- JSON (the cloud save text, the snapshot, the runner's `set`) ---

Json persistedJson() {
  // Walks the table, so a new row appears in the cloud save and the snapshot without a change
  // here.
  Json object = Json::object();
  for (const Entry& e : kVariables)
    object[variableName(e.variable)] = kf::toPlainJson(sharedVariableValue(e.variable));
  return object;
}

// --- The shell, when there is one (tests run without it) ---

Hooks shellHooks;

// Does nothing without a shell or for kinds that are not integers. The value goes out as decimal
// text, read from the field, so the field must already hold the new number.
void reportToTopBar(Variable v) {
  if (!shellHooks.reportToTopBar) return;
  if (const Entry& e = entry(v); isInteger(e.kind))
    shellHooks.reportToTopBar(variableName(v), std::to_string(fieldOf<int32_t>(e)));
}

void storeAndReport(Variable v) {
  saveSharedVariable(v);
  reportToTopBar(v);
}

double nextRandom() {
  return kf::Runtime::get().random().next();
}

// ⌊count × random⌋, kept inside the range even if the source ever returned 1.
size_t randomIndex(size_t count) {
  // With 5 entries and a random 0.73 this is floor(3.65) = 3. `count` must be at least 1, because
  // for 0 the fallback count - 1 would wrap to the largest size_t; the callers test for an empty
  // list first.
  const auto index = static_cast<size_t>(std::floor(static_cast<double>(count) * nextRandom()));
  return index < count ? index : count - 1;
}

}  // namespace

// --- Names ---

std::optional<Item> itemFromName(std::string_view name) {
  // The first letter picks the only candidate; one compare confirms it.
  switch (name.empty() ? '\0' : name[0]) {
    case 'h':
      if (name == ITEM_HEARTS) return Item::Hearts;
      break;
    // ITEM_COINS has to begin with 'n' to be found in this branch. Giving that text another first
    // letter without moving the case would make notes an unknown item.
    case 'n':
      if (name == ITEM_COINS) return Item::Notes;
      break;
    case 'd':
      if (name == ITEM_DIAMONDS) return Item::Diamonds;
      break;
    default:
      break;
  }
  return std::nullopt;
}

const std::string& itemName(Item item) {
  switch (item) {
    case Item::Hearts:
      return ITEM_HEARTS;
    case Item::Notes:
      return ITEM_COINS;
    case Item::Diamonds:
      return ITEM_DIAMONDS;
  }
  return ITEM_HEARTS;
}

// Indexed by the number of Variable, as variableName relies on. It is filled during static
// initialisation, so initialisers in other source files must not count on it being ready.
const std::array<std::string, VARIABLE_COUNT> sharedVariables = [] {
  std::array<std::string, VARIABLE_COUNT> names;
  for (const Entry& e : kVariables) names[static_cast<size_t>(e.variable)] = e.name;
  return names;
}();

std::optional<Variable> variableFromName(std::string_view name) {
  // Built at the first call. The string_view keys refer to the literals in the constant table, so
  // they stay valid for the life of the program.
  static const std::unordered_map<std::string_view, Variable> byName = [] {
    std::unordered_map<std::string_view, Variable> map;
    for (const Entry& e : kVariables) map.emplace(e.name, e.variable);
    return map;
  }();
  const auto it = byName.find(name);
  if (it == byName.end()) return std::nullopt;
  return it->second;
}

const std::string& variableName(Variable variable) {
  return sharedVariables[static_cast<size_t>(variable)];
}

// --- Links up to the shell ---

void setHooks(Hooks h) {
  // Replaces the whole set: a hook left empty in `h` is gone, not kept from the set before.
  shellHooks = std::move(h);
}

const Hooks& hooks() {
  return shellHooks;
}

// --- Start and storage ---

void setFirstStartValues() {
  for (const Entry& e : kVariables) {
    switch (e.kind) {
      case Kind::Count:
      case Kind::SongPosition:
      case Kind::InstrumentPosition:
      case Kind::Coordinate:
        fieldOf<int32_t>(e) = e.first;
        break;
      case Kind::Date:
        fieldOf<std::optional<kf::DateTime>>(e).reset();
        break;
      case Kind::Text:
        fieldOf<std::string>(e).clear();
        break;
      case Kind::Flag:
        fieldOf<bool>(e) = false;
        break;
      case Kind::SongList:
      case Kind::FlagList:
        break;  // below: they depend on the level and the catalogue
      case Kind::MessageList:
        fieldOf<std::vector<Message>>(e).clear();
        break;
    }
  }
  // Has to follow the loop, because firstStartProgress reads the level the loop has just set to 1.
  // Run earlier, it would judge level songs by whatever level was in memory before.
  writable::songData.clear();
  writable::songData.reserve(static_cast<size_t>(songCount()));
  for (int32_t i = 0; i < songCount(); ++i) writable::songData.push_back(firstStartProgress(i, level));
  writable::instrumentData.assign(static_cast<size_t>(instrumentCount()), false);
  if (!instrumentData.empty()) writable::instrumentData[0] = true;
}

void init() {
  writable::didInitialize = true;
  // The marker and the first-start values in one commit: a start cut short leaves either nothing or
  // the whole first-start state.
  {
    Memory::Batch start;
    // A true answer leads to loading and a false one to first-start values. The order inside the
    // batch matters in the second case: saveSharedVariables stores what setFirstStartValues has
    // just put in memory.
    if (Memory::initObject(STORE_NAME)) {
      loadSharedVariables();
    } else {
      setFirstStartValues();
      saveSharedVariables();
    }
  }
  // Comes after loading, since the id itself is a stored variable and the cloud client compares
  // the cloud's totalGamesPlayed with the local one. Without an id the client is not started from
  // here.
  if (!gameCenterID.empty()) Backendless::init(gameCenterID);
  // The sound setting is not persisted, so each run of init turns it on, including the one
  // Backendless::loadPlayerData makes after a download.
  writable::hasSound = true;
}

kf::ErrorOr<void> setSharedVariable(Variable variable, const kf::Value& value) {
  // A refused value is logged and returned before the save, so memory and store both keep what
  // they had.
  if (auto r = assign(variable, value); !r) {
    logLine(r.error().message);
    return r;
  }
  saveSharedVariable(variable);
  return {};
}

kf::ErrorOr<void> setSharedVariable(const std::string& name, const kf::Value& value) {
  const std::optional<Variable> v = variableFromName(name);
  if (!v) {
    logLine("no persisted variable is called \"" + name + "\"");
    return Error{"no persisted variable is called \"" + name + "\""};
  }
  return setSharedVariable(*v, value);
}

kf::ErrorOr<void> setSharedVariableAndReport(Variable variable, const kf::Value& value) {
  // Leaves on failure, so the top bar is not told about a value that was refused.
  TRY(setSharedVariable(variable, value));
  reportToTopBar(variable);
  return {};
}

void saveSharedVariable(Variable variable) {
  // Stores what the field holds at this moment, without checking it: change the field first, then
  // call this.
  Memory::setProperty(variableName(variable), sharedVariableValue(variable));
}

// The counterpart of assign: what this writes, assign must be able to read back, so a new member
// of a song or message has to be added in both directions.
kf::Value sharedVariableValue(Variable v) {
  const Entry& e = entry(v);
  switch (e.kind) {
    case Kind::Count:
    case Kind::SongPosition:
    case Kind::InstrumentPosition:
    case Kind::Coordinate:
      return Value(fieldOf<int32_t>(e));
    case Kind::Date:
      return Value(fieldOf<std::optional<kf::DateTime>>(e));
    case Kind::Text:
      return Value(fieldOf<std::string>(e));
    case Kind::Flag:
      return Value(fieldOf<bool>(e));
    case Kind::SongList: {
      Value::List list;
      // The list branches read songData, instrumentData and messages by name rather than through
      // the row's field. A second variable of a list kind would need its own handling here.
      list.reserve(songData.size());
      std::transform(songData.begin(), songData.end(), std::back_inserter(list),
                     [](const SongProgress& song) {
                       return Value(Value::Record{{"title", song.title},
                                                  {"hasAcquired", song.hasAcquired},
                                                  {"best", song.best},
                                                  {"stars", song.stars}});
                     });
      return list;
    }
    case Kind::FlagList: {
      Value::List list;
      list.reserve(instrumentData.size());
      std::transform(instrumentData.begin(), instrumentData.end(), std::back_inserter(list),
                     [](bool owned) { return Value(owned); });
      return list;
    }
    case Kind::MessageList: {
      Value::List list;
      list.reserve(messages.size());
      std::transform(messages.begin(), messages.end(), std::back_inserter(list), [](const Message& m) {
        return Value(Value::Record{{"title", m.title},
                                   {"body", m.body},
                                   {"prizeType", m.prizeType},
                                   {"prizeAmount", m.prizeAmount}});
      });
      return list;
    }
  }
  return {};
}

void saveSharedVariables() {
  // One commit for the whole table. init and Backendless::loadPlayerData call this with a batch of
  // their own still open and count on these writes being part of it.
  Memory::Batch all;
  for (const Entry& e : kVariables) saveSharedVariable(e.variable);
}

void loadSharedVariables() {
  // Table order matters: the level is loaded before songData, whose padding depends on it.
  for (const Entry& e : kVariables) {
    const Variable v = e.variable;
    const Value stored = Memory::getProperty(variableName(v));
    // An absent value keeps the one in memory, except a date, for which absent means none.
    if (stored.isNone() && e.kind != Kind::Date) {
      logLine(variableName(v) + " is not in the store; it keeps its value");
      continue;
    }
    if (auto r = assign(v, stored); !r) logLine("the stored " + r.error().message + "; it keeps its value");
  }
  // assign pads the lists it accepts, but a list that is absent or refused never reaches that
  // step. Padding once more gives each catalogue position an entry in those cases too.
  padSongData(writable::songData);
  padInstrumentData(writable::instrumentData);
}

std::string stringifyData() {
  return persistedJson().dump();
}

kf::ErrorOr<void> setSharedVariableFromJson(const std::string& name, const nlohmann::json& value) {
  const std::optional<Variable> v = variableFromName(name);
  if (!v) return Error{"no persisted variable is called \"" + name + "\""};
  // JSON has no date type, so dates travel as text or null and are turned into dates here. A plain
  // conversion would hand assign a text, which it refuses for a date variable.
  if (entry(*v).kind == Kind::Date) {
    if (value.is_null()) return setSharedVariable(*v, Value());
    if (!value.is_string()) return Error{name + ": expected an ISO 8601 date text or null"};
    const auto date = kf::DateTime::parseIso8601(value.get_ref<const std::string&>());
    if (!date) return Error{name + ": \"" + value.get<std::string>() + "\" is not an ISO 8601 date"};
    return setSharedVariable(*v, *date);
  }
  return setSharedVariable(*v, TRY(kf::fromPlainJson(value, name)));
}

nlohmann::json playerSnapshot() {
  Json snapshot = persistedJson();
  // Added by hand because the sound flag has no row in the table.
  snapshot["hasSound"] = hasSound;
  return snapshot;
}

// --- Economy ---

bool getItem(Item item, int32_t amount) {
  int32_t& count = counter(item);
  // A gate, not a cap: the count is tested before the amount is added, so a player one heart below
  // the limit still receives the full amount and can end above it.
  if (item == Item::Hearts && count >= MAX_HEARTS_TO_GAIN) return false;
  // Added in 64 bits so the sum cannot overflow before it is cut to MAX_COUNT. The answer is true
  // even when the cap swallowed part of the amount.
  const int64_t next = int64_t{count} + amount;
  count = clampToInt32(next > MAX_COUNT ? MAX_COUNT : next);
  storeAndReport(counterVariable(item));
  return true;
}

bool getItem(const std::string& name, int32_t amount) {
  const std::optional<Item> item = knownItem(name, "getItem");
  return item && getItem(*item, amount);
}

bool loseItem(Item item, int32_t amount) {
  int32_t& count = counter(item);
  // A negative amount would be a gain in disguise.
  if (amount < 0 || count < amount) return false;
  // Reached only when the count covers the full amount, so a payment is taken whole or not at all:
  // 3 diamonds against a price of 5 stay 3. An amount of 0 succeeds and still saves.
  count -= amount;
  storeAndReport(counterVariable(item));
  return true;
}

bool loseItem(const std::string& name, int32_t amount) {
  const std::optional<Item> item = knownItem(name, "loseItem");
  return item && loseItem(*item, amount);
}

int32_t getXPToNextLevel() {
  // Past level 94 the curve leaves 32 bits; it stays at the largest value instead. The exponent is
  // taken in double precision, so no level overflows it.
  const double needed = 100.0 * std::pow(1.2, static_cast<double>(level) - 1.0);
  // Written as a negated "less than" so that infinity and NaN take this branch as well and are
  // never cast. Below the limit the fraction is dropped: level 1 needs 100, level 2 needs 120 and
  // level 4, at 172.8, needs 172.
  if (!(needed < static_cast<double>(std::numeric_limits<int32_t>::max())))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(needed);
}

// A fraction, not a value out of 100: 60 experience at level 2 gives 60 / 120 = 0.5. With levels
// starting at 1 the divisor is at least 100.
double getXPPercentage() {
  return static_cast<double>(xp) / getXPToNextLevel();
}

void getXP(int32_t amount) {
  // The level-up is decided on this uncut 64-bit sum. At level 1 with 90 experience, a gain of 25
  // makes 115 against 100 needed, so the player reaches level 2 with 15 left over.
  const int64_t gathered = int64_t{xp} + amount;
  writable::xp = clampToInt32(gathered);
  const int32_t needed = getXPToNextLevel();
  if (gathered < needed) {
    storeAndReport(Variable::xp);
    return;
  }
  LevelRewards rewards;
  {
    // The rewards, the level and the experience in one commit: rewards stored without their level
    // would be granted again by the next level-up.
    Memory::Batch levelUp;
    // Must run before the level rises: this call and the one inside getLevelUpRewards both work
    // from level + 1, so the shell is shown exactly the rewards computed for granting. After the
    // increment they would belong to the following level.
    rewards = fetchLevelUpRewardsInfo();
    getLevelUpRewards();
    if (level < std::numeric_limits<int32_t>::max()) ++writable::level;
    saveSharedVariable(Variable::level);
    const int32_t nextNeeded = getXPToNextLevel();
    // One call raises at most one level, so a surplus that would fill the next one is cut to 10
    // short of it. At level 1 with 90 experience, a gain of 500 leaves 490 against 120 needed, and
    // xp becomes 110.
    writable::xp = gathered - needed >= nextNeeded ? nextNeeded - 10 : clampToInt32(gathered - needed);
    storeAndReport(Variable::xp);
  }
  // Called after the batch has closed, so the hook sees the new level and experience and its own
  // saves are not part of the level-up commit.
  if (shellHooks.onLevelUp) shellHooks.onLevelUp(rewards);
}

LevelRewards fetchLevelUpRewardsInfo() {
  // In 64 bits because the level may already be the largest 32-bit number. At level 4 the next is
  // 5, which gives 5 * 135 = 675 notes and 4 diamonds.
  const int64_t next = int64_t{level} + 1;
  LevelRewards rewards;
  for (int32_t i = 0; i < songCount(); ++i) {
    const SongRecord& song = Songs::songInfo[static_cast<size_t>(i)];
    // The loop runs on after a match, so if several songs name the same level the last position is
    // the one rewarded.
    if (song.type == PRICING_TYPE_LEVEL && song.price == next) rewards.songID = i;
  }
  rewards.coins = clampToInt32(next * 135);
  rewards.diamonds = level;
  return rewards;
}

void getLevelUpRewards() {
  const LevelRewards rewards = fetchLevelUpRewardsInfo();
  if (rewards.songID != -1) unlockSong(rewards.songID);
  getItem(Item::Notes, rewards.coins);
  getItem(Item::Diamonds, rewards.diamonds);
}

void unlockSong(int32_t position) {
  if (position < 0 || position >= static_cast<int32_t>(songData.size())) {
    logLine("unlockSong: no song at position " + std::to_string(position));
    return;
  }
  // Takes no payment and does not ask how the song is priced; charging is up to the caller.
  // Unlocking an owned song again changes nothing but still saves and reports the count.
  writable::songData[static_cast<size_t>(position)].hasAcquired = true;
  saveSharedVariable(Variable::songData);
  if (shellHooks.reportUnlockedSongs) shellHooks.reportUnlockedSongs(getAmountOfUnlockedSongs());
}

void unlockInstrument(int32_t position) {
  if (position < 0 || position >= static_cast<int32_t>(instrumentData.size())) {
    logLine("unlockInstrument: no instrument at position " + std::to_string(position));
    return;
  }
  writable::instrumentData[static_cast<size_t>(position)] = true;
  saveSharedVariable(Variable::instrumentData);
}

std::string getSelectedInstrumentString() {
  // An index outside the table falls back to the first instrument instead of reading past the
  // array.
  const bool valid = selectedInstrumentIndex >= 0 && selectedInstrumentIndex < instrumentCount();
  return std::string(Songs::instruments[valid ? static_cast<size_t>(selectedInstrumentIndex) : 0].id);
}

void pickRandomSong() {
  // An owned song enters the draw when its own random number exceeds 0.3, then one entrant is
  // picked. Songs not owned use up no random number, since && stops before the draw. If nobody
  // enters, position 0 is chosen.
  std::vector<int32_t> candidates;
  for (size_t i = 0; i < songData.size(); ++i)
    if (songData[i].hasAcquired && nextRandom() > 0.3) candidates.push_back(static_cast<int32_t>(i));
  writable::lastSelectedIndex = candidates.empty() ? 0 : candidates[randomIndex(candidates.size())];
  saveSharedVariable(Variable::lastSelectedIndex);
}

void reportScore(int32_t score, int32_t stars) {
  if (lastSelectedIndex < 0 || lastSelectedIndex >= static_cast<int32_t>(songData.size())) return;
  SongProgress& song = writable::state.songData[static_cast<size_t>(lastSelectedIndex)];
  // An equal score changes nothing. The stars belong to the best score, so a better score replaces
  // them even when it earned fewer.
  if (score <= song.best) return;
  song.best = score;
  song.stars = stars;
  if (shellHooks.reportStars) shellHooks.reportStars(getAmountOfUnlockedStars());
  saveSharedVariable(Variable::songData);
}

int32_t getRandomSongForRoullete() {
  std::vector<int32_t> candidates;
  // The two lists may differ in length, because padding never shortens a longer saved list; the
  // smaller size keeps both lookups in bounds.
  const auto count = std::min(songData.size(), Songs::songInfo.size());
  for (size_t i = 0; i < count; ++i)
    if (Songs::songInfo[i].type == PRICING_TYPE_UNLOCK && !songData[i].hasAcquired)
      candidates.push_back(static_cast<int32_t>(i));
  return candidates.empty() ? -1 : candidates[randomIndex(candidates.size())];
}

int32_t getRandomInstrumentForRoullete() {
  std::vector<int32_t> candidates;
  for (size_t i = 0; i < instrumentData.size(); ++i)
    if (!instrumentData[i]) candidates.push_back(static_cast<int32_t>(i));
  // -1 tells the caller that each instrument is owned already.
  return candidates.empty() ? -1 : candidates[randomIndex(candidates.size())];
}

int32_t getPricingIconFrame(std::string_view pricingType) {
  if (pricingType == PRICING_TYPE_FREE) return 5;
  if (pricingType == PRICING_TYPE_NOTES) return 3;
  if (pricingType == PRICING_TYPE_DIAMONDS) return 4;
  return 1;  // level, unlock and video share the padlock frame
}

void switchHasSound() {
  writable::hasSound = !hasSound;
  MMLManager::playCachedSongNote();
}

int32_t getAmountOfUnlockedStars() {
  // Counts the stars of all records, owned or not. The total is built in 64 bits because many
  // 32-bit values could overflow a 32-bit sum.
  return clampToInt32(
      std::accumulate(songData.begin(), songData.end(), int64_t{0},
                      [](int64_t total, const SongProgress& song) { return total + song.stars; }));
}

int32_t getAmountOfUnlockedInstruments() {
  return static_cast<int32_t>(std::count(instrumentData.begin(), instrumentData.end(), true));
}

int32_t getAmountOfUnlockedSongs() {
  return static_cast<int32_t>(std::count_if(songData.begin(), songData.end(),
                                            [](const SongProgress& song) { return song.hasAcquired; }));
}

// --- Inbox ---

Outcome receiveMessage(const std::string& title, const std::string& body, int32_t messageId,
                       const std::string& prizeType, int32_t prizeAmount) {
  // messageCount holds the highest id accepted, not a number of messages, so ids must arrive
  // rising. With 7 stored, ids 5 and 7 are refused and 9 is taken, after which 8 is refused too.
  // An id of -1 skips the test and leaves the mark alone.
  if (messageId != -1 && messageId <= messageCount) return Outcome::Refused;
  // The message and its id in one commit, or a restart would accept the same message again.
  Memory::Batch receipt;
  writable::messages.push_back({title, body, prizeType, prizeAmount});
  saveSharedVariable(Variable::messages);
  if (messageId != -1) {
    writable::messageCount = messageId;
    saveSharedVariable(Variable::messageCount);
  }
  // On a failed commit the message stays in the inbox for this run, which is why the answer is
  // NotStored and not Refused.
  return receipt.commit() ? Outcome::Done : Outcome::NotStored;
}

std::optional<Message> getOldestMessageMetadata() {
  if (messages.empty()) return std::nullopt;
  // Returned as a copy, so the caller can go on using it after deleteOldestMessage.
  return messages.front();
}

// Answers 2 for notes, 3 for diamonds and 1 for anything else, including hearts, no prize and an
// empty inbox. The message is not removed: a second call without deleteOldestMessage in between
// grants the prize again.
int32_t awardMessageBonus() {
  if (messages.empty()) return 1;
  const Message& oldest = messages.front();
  const std::optional<Item> item = itemFromName(oldest.prizeType);
  // The emptiness test keeps a message without a prize from being logged as an unknown item. The
  // result of getItem is not passed on, so hearts refused at the limit still end in the answer 1.
  if (!oldest.prizeType.empty()) getItem(oldest.prizeType, oldest.prizeAmount);
  if (item == Item::Notes) return 2;
  if (item == Item::Diamonds) return 3;
  return 1;
}

void deleteOldestMessage() {
  if (messages.empty()) return;
  // The front is the oldest entry because receiveMessage appends at the back.
  writable::messages.erase(writable::messages.begin());
  saveSharedVariable(Variable::messages);
}

}  // namespace SharedInterface
