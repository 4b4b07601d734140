#include "keyfall/player/SharedInterface.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "keyfall/music/MMLManager.h"
#include "keyfall/music/Songs.h"
#include "keyfall/player/Backendless.h"
#include "lumen/Log.h"
#include "lumen/Memory.h"
#include "platform/Runtime.h"

namespace SharedInterface {

const std::array<std::string, VARIABLE_COUNT> sharedVariables = {
    "hearts",
    "notes",
    "diamonds",
    "xp",
    "level",
    "songData",
    "lastDate",
    "lastDiamondBonusDate",
    "lastBonusDate",
    "lastLifeDate",
    "lastSelectedIndex",
    "selectedInstrumentIndex",
    "instrumentData",
    "musicScreenScrollerPosition",
    "instrumentScreenScrollerPosition",
    "messages",
    "messageCount",
    "totalGamesPlayed",
    "gameCenterID",
    "hasExtraSpin",
};

namespace {

using kf::Error;
using kf::ErrorOr;
using kf::Value;
using Json = nlohmann::json;

constexpr Variable kAllVariables[VARIABLE_COUNT] = {
    Variable::hearts,
    Variable::notes,
    Variable::diamonds,
    Variable::xp,
    Variable::level,
    Variable::songData,
    Variable::lastDate,
    Variable::lastDiamondBonusDate,
    Variable::lastBonusDate,
    Variable::lastLifeDate,
    Variable::lastSelectedIndex,
    Variable::selectedInstrumentIndex,
    Variable::instrumentData,
    Variable::musicScreenScrollerPosition,
    Variable::instrumentScreenScrollerPosition,
    Variable::messages,
    Variable::messageCount,
    Variable::totalGamesPlayed,
    Variable::gameCenterID,
    Variable::hasExtraSpin,
};

// A JSON text nested deeper than any variable's value is refused rather than recursed into.
constexpr int kMaxJsonDepth = 16;

void logLine(const std::string& line) {
  Log::debug("SHARED INTERFACE: " + line);
}

int32_t songCount() {
  return static_cast<int32_t>(Songs::songInfo.size());
}
int32_t instrumentCount() {
  return static_cast<int32_t>(Songs::instruments.size());
}

int32_t clampToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

int32_t* intVariable(Variable v) {
  switch (v) {
    case Variable::hearts:
      return &hearts;
    case Variable::notes:
      return &notes;
    case Variable::diamonds:
      return &diamonds;
    case Variable::xp:
      return &xp;
    case Variable::level:
      return &level;
    case Variable::lastSelectedIndex:
      return &lastSelectedIndex;
    case Variable::selectedInstrumentIndex:
      return &selectedInstrumentIndex;
    case Variable::musicScreenScrollerPosition:
      return &musicScreenScrollerPosition;
    case Variable::instrumentScreenScrollerPosition:
      return &instrumentScreenScrollerPosition;
    case Variable::messageCount:
      return &messageCount;
    case Variable::totalGamesPlayed:
      return &totalGamesPlayed;
    default:
      return nullptr;
  }
}

std::optional<kf::DateTime>* dateVariable(Variable v) {
  switch (v) {
    case Variable::lastDate:
      return &lastDate;
    case Variable::lastDiamondBonusDate:
      return &lastDiamondBonusDate;
    case Variable::lastBonusDate:
      return &lastBonusDate;
    case Variable::lastLifeDate:
      return &lastLifeDate;
    default:
      return nullptr;
  }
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

int32_t& counter(Item item) {
  return *intVariable(counterVariable(item));
}

SongProgress firstStartProgress(int32_t position, int32_t atLevel) {
  const SongRecord& song = Songs::songInfo[static_cast<size_t>(position)];
  const bool owned =
      song.type == PRICING_TYPE_FREE || (song.type == PRICING_TYPE_LEVEL && atLevel >= song.price);
  return {std::string(song.title), owned, 0, 0};
}

// Lists shorter than the catalogue (a save from a start cut short, or from an older catalogue) gain
// first-start entries, so that every song and instrument position has its entry.
void padSongData(std::vector<SongProgress>& songs) {
  if (static_cast<int32_t>(songs.size()) >= songCount()) return;
  logLine("songData had " + std::to_string(songs.size()) + " records; completed to " +
          std::to_string(songCount()));
  for (auto i = static_cast<int32_t>(songs.size()); i < songCount(); ++i)
    songs.push_back(firstStartProgress(i, level));
}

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
  if (value.isNumber()) {
    const double d = std::trunc(value.asNumber());  // integer fields truncate toward zero
    if (!std::isfinite(d) || d < std::numeric_limits<int32_t>::min() ||
        d > std::numeric_limits<int32_t>::max())
      return Error{where + ": the number does not fit in 32 bits"};
    return static_cast<int32_t>(d);
  }
  return Error{where + ": expected an integer, got " + Value::kindName(value.kind())};
}

ErrorOr<bool> readFlag(const Value& value, const std::string& where) {
  if (!value.isFlag()) return Error{where + ": expected true or false, got " + Value::kindName(value.kind())};
  return value.asFlag();
}

ErrorOr<std::string> readText(const Value& value, const std::string& where) {
  if (!value.isText()) return Error{where + ": expected a text, got " + Value::kindName(value.kind())};
  return value.asText();
}

ErrorOr<const Value*> readField(const Value& record, const char* name, const std::string& where) {
  const Value* field = record.find(name);
  if (!field) return Error{where + ": the member \"" + name + "\" is missing"};
  return field;
}

ErrorOr<const Value::List*> readList(const Value& value, const std::string& where) {
  if (!value.isList()) return Error{where + ": expected a list, got " + Value::kindName(value.kind())};
  return &value.asList();
}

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

ErrorOr<std::vector<Message>> readMessages(const Value& value, const std::string& where) {
  const Value::List& list = *TRY(readList(value, where));
  std::vector<Message> result;
  result.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const Value& item = list[i];
    const std::string at = where + "[" + std::to_string(i) + "]";
    if (!item.isRecord()) return Error{at + ": expected a record, got " + Value::kindName(item.kind())};
    Message message;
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

struct Range {
  int32_t low;
  int32_t high;
};

// What an integer variable can hold, where that is known. The counters never leave 0 to MAX_COUNT
// through the economy, and the level starts at 1 and only rises. (The scroll positions are
// coordinates: any value is one.)
std::optional<Range> rangeOf(Variable v) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  switch (v) {
    case Variable::hearts:
    case Variable::notes:
    case Variable::diamonds:
      return Range{0, MAX_COUNT};
    case Variable::xp:
    case Variable::messageCount:
    case Variable::totalGamesPlayed:
      return Range{0, kMax};
    case Variable::level:
      return Range{1, kMax};
    default:
      return std::nullopt;
  }
}

// Sets a variable from a value of its kind; nothing changes unless the whole value is right.
ErrorOr<void> assign(Variable v, const Value& value) {
  const std::string& name = variableName(v);
  if (int32_t* field = intVariable(v)) {
    auto number = readInt(value, name);
    if (!number) return number.error();
    const int32_t n = number.value();
    if (v == Variable::lastSelectedIndex && (n < 0 || n >= songCount()))
      return Error{name + ": " + std::to_string(n) + " is not a song position (0 to " +
                   std::to_string(songCount() - 1) + ")"};
    if (v == Variable::selectedInstrumentIndex && (n < 0 || n >= instrumentCount()))
      return Error{name + ": " + std::to_string(n) + " is not an instrument position (0 to " +
                   std::to_string(instrumentCount() - 1) + ")"};
    if (const std::optional<Range> range = rangeOf(v); range && (n < range->low || n > range->high))
      return Error{name + ": " + std::to_string(n) + " is out of range (" + std::to_string(range->low) +
                   " to " + std::to_string(range->high) + ")"};
    *field = n;
    return {};
  }
  if (std::optional<kf::DateTime>* field = dateVariable(v)) {
    if (value.isNone()) {
      field->reset();
      return {};
    }
    if (!value.isDate())
      return Error{name + ": expected a date or none, got " + Value::kindName(value.kind())};
    *field = value.asDate();
    return {};
  }
  switch (v) {
    case Variable::songData: {
      auto songs = readSongData(value, name);
      if (!songs) return songs.error();
      padSongData(songs.value());
      songData = songs.release_value();
      return {};
    }
    case Variable::instrumentData: {
      auto list = readList(value, name);
      if (!list) return list.error();
      std::vector<bool> owned;
      for (size_t i = 0; i < list.value()->size(); ++i) {
        auto flag = readFlag((*list.value())[i], name + "[" + std::to_string(i) + "]");
        if (!flag) return flag.error();
        owned.push_back(flag.value());
      }
      padInstrumentData(owned);
      instrumentData = std::move(owned);
      return {};
    }
    case Variable::messages: {
      auto list = readMessages(value, name);
      if (!list) return list.error();
      messages = list.release_value();
      return {};
    }
    case Variable::gameCenterID: {
      auto text = readText(value, name);
      if (!text) return text.error();
      gameCenterID = text.release_value();
      return {};
    }
    case Variable::hasExtraSpin: {
      auto flag = readFlag(value, name);
      if (!flag) return flag.error();
      hasExtraSpin = flag.value();
      return {};
    }
    default:
      break;
  }
  return Error{name + ": not a persisted variable"};
}

// --- JSON (the cloud save text, the snapshot, the runner's `set`) ---

// Texts from outside may hold bytes that are not UTF-8; JSON output must not, so they become U+FFFD.
std::string validUtf8(const std::string& text) {
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return text;
  // nlohmann's writer replaces what is not UTF-8; reading its output back gives the repaired text.
  const Json back =
      Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace), nullptr, false);
  return back.is_string() ? back.get<std::string>() : std::string();
}

Json plainJson(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::None:
      return nullptr;
    case Value::Kind::Flag:
      return value.asFlag();
    case Value::Kind::Integer:
      return value.asInteger();
    case Value::Kind::Number:
      return std::isfinite(value.asNumber()) ? Json(value.asNumber()) : Json(nullptr);
    case Value::Kind::Text:
      return validUtf8(value.asText());
    case Value::Kind::Date:
      return value.asDate().toIso8601();
    case Value::Kind::List: {
      Json array = Json::array();
      std::transform(value.asList().begin(), value.asList().end(), std::back_inserter(array), plainJson);
      return array;
    }
    case Value::Kind::Record: {
      Json object = Json::object();
      for (const Value::Field& field : value.asRecord())
        object[validUtf8(field.name)] = plainJson(field.value);
      return object;
    }
  }
  return nullptr;
}

ErrorOr<Value> valueFromJson(const Json& json, const std::string& where, int depth) {
  if (depth > kMaxJsonDepth) return Error{where + ": nested too deeply"};
  switch (json.type()) {
    case Json::value_t::null:
      return Value();
    case Json::value_t::boolean:
      return Value(json.get<bool>());
    case Json::value_t::number_integer:
      return Value(json.get<int64_t>());
    case Json::value_t::number_unsigned: {
      const auto u = json.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return Value(static_cast<double>(u));
      return Value(static_cast<int64_t>(u));
    }
    case Json::value_t::number_float:
      return Value(json.get<double>());
    case Json::value_t::string:
      return Value(json.get<std::string>());
    case Json::value_t::array: {
      Value::List list;
      for (size_t i = 0; i < json.size(); ++i) {
        auto item = valueFromJson(json[i], where + "[" + std::to_string(i) + "]", depth + 1);
        if (!item) return item.error();
        list.push_back(item.release_value());
      }
      return Value(std::move(list));
    }
    case Json::value_t::object: {
      Value record = Value::Record{};
      for (const auto& [key, member] : json.items()) {
        auto item = valueFromJson(member, std::string(where).append(".").append(key), depth + 1);
        if (!item) return item.error();
        record.set(key, item.release_value());
      }
      return record;
    }
    default:
      break;
  }
  return Error{where + ": unsupported JSON value"};
}

Json persistedJson() {
  Json object = Json::object();
  for (const Variable v : kAllVariables) object[variableName(v)] = plainJson(sharedVariableValue(v));
  return object;
}

// --- The shell, when there is one (tests run without it) ---

Hooks shellHooks;

void reportToTopBar(Variable v) {
  if (!shellHooks.reportToTopBar) return;
  if (const int32_t* field = intVariable(v))
    shellHooks.reportToTopBar(variableName(v), std::to_string(*field));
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

std::optional<Variable> variableFromName(std::string_view name) {
  static const std::unordered_map<std::string_view, Variable> byName = [] {
    std::unordered_map<std::string_view, Variable> map;
    for (const Variable v : kAllVariables) map.emplace(sharedVariables[static_cast<size_t>(v)], v);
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
  shellHooks = std::move(h);
}

const Hooks& hooks() {
  return shellHooks;
}

// --- Start and storage ---

void setFirstStartValues() {
  hearts = 20;
  notes = 0;
  diamonds = 0;
  xp = 0;
  level = 1;
  songData.clear();
  songData.reserve(static_cast<size_t>(songCount()));
  for (int32_t i = 0; i < songCount(); ++i) songData.push_back(firstStartProgress(i, level));
  lastDate.reset();
  lastDiamondBonusDate.reset();
  lastBonusDate.reset();
  lastLifeDate.reset();
  lastSelectedIndex = 0;
  selectedInstrumentIndex = 0;
  instrumentData.assign(static_cast<size_t>(instrumentCount()), false);
  if (!instrumentData.empty()) instrumentData[0] = true;
  musicScreenScrollerPosition = -1;
  instrumentScreenScrollerPosition = -1;
  messages.clear();
  messageCount = 0;
  totalGamesPlayed = 0;
  gameCenterID.clear();
  hasExtraSpin = false;
}

void init() {
  didInitialize = true;
  // The marker and the first-start values in one commit: a start cut short leaves either nothing or
  // the whole first-start state.
  {
    Memory::Batch start;
    if (Memory::initObject(STORE_NAME)) {
      loadSharedVariables();
    } else {
      setFirstStartValues();
      saveSharedVariables();
    }
  }
  if (!gameCenterID.empty()) Backendless::init(gameCenterID);
  hasSound = true;
}

kf::ErrorOr<void> setSharedVariable(const std::string& name, const kf::Value& value) {
  const std::optional<Variable> v = variableFromName(name);
  if (!v) {
    logLine("no persisted variable is called \"" + name + "\"");
    return Error{"no persisted variable is called \"" + name + "\""};
  }
  if (auto r = assign(*v, value); !r) {
    logLine(r.error().message);
    return r;
  }
  saveSharedVariable(*v);
  return {};
}

kf::ErrorOr<void> setSharedVariableAndReport(const std::string& name, const kf::Value& value) {
  auto r = setSharedVariable(name, value);
  if (r) reportToTopBar(*variableFromName(name));
  return r;
}

void saveSharedVariable(Variable variable) {
  Memory::setProperty(variableName(variable), sharedVariableValue(variable));
}

kf::Value sharedVariableValue(Variable v) {
  if (const int32_t* field = intVariable(v)) return Value(*field);
  if (const std::optional<kf::DateTime>* field = dateVariable(v)) return Value(*field);
  switch (v) {
    case Variable::songData: {
      Value::List list;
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
    case Variable::instrumentData: {
      Value::List list;
      list.reserve(instrumentData.size());
      std::transform(instrumentData.begin(), instrumentData.end(), std::back_inserter(list),
                     [](bool owned) { return Value(owned); });
      return list;
    }
    case Variable::messages: {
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
    case Variable::gameCenterID:
      return Value(gameCenterID);
    case Variable::hasExtraSpin:
      return Value(hasExtraSpin);
    default:
      break;
  }
  return {};
}

void saveSharedVariables() {
  Memory::Batch all;
  for (const Variable v : kAllVariables) saveSharedVariable(v);
}

void loadSharedVariables() {
  for (const Variable v : kAllVariables) {
    const Value stored = Memory::getProperty(variableName(v));
    // An absent value keeps the one in memory, except a date, for which absent means none.
    if (stored.isNone() && !dateVariable(v)) {
      logLine(variableName(v) + " is not in the store; it keeps its value");
      continue;
    }
    if (auto r = assign(v, stored); !r) logLine("the stored " + r.error().message + "; it keeps its value");
  }
  padSongData(songData);
  padInstrumentData(instrumentData);
}

std::string stringifyData() {
  return persistedJson().dump();
}

kf::ErrorOr<void> setSharedVariableFromJson(const std::string& name, const nlohmann::json& value) {
  const std::optional<Variable> v = variableFromName(name);
  if (!v) return Error{"no persisted variable is called \"" + name + "\""};
  if (dateVariable(*v)) {
    if (value.is_null()) return setSharedVariable(name, Value());
    if (!value.is_string()) return Error{name + ": expected an ISO 8601 date text or null"};
    const auto date = kf::DateTime::parseIso8601(value.get_ref<const std::string&>());
    if (!date) return Error{name + ": \"" + value.get<std::string>() + "\" is not an ISO 8601 date"};
    return setSharedVariable(name, *date);
  }
  auto converted = valueFromJson(value, name, 0);
  if (!converted) return converted.error();
  return setSharedVariable(name, converted.value());
}

nlohmann::json playerSnapshot() {
  Json snapshot = persistedJson();
  snapshot["hasSound"] = hasSound;
  return snapshot;
}

// --- Economy ---

bool getItem(Item item, int32_t amount) {
  int32_t& count = counter(item);
  if (item == Item::Hearts && count >= MAX_HEARTS_TO_GAIN) return false;
  const int64_t next = int64_t{count} + amount;
  count = clampToInt32(next > MAX_COUNT ? MAX_COUNT : next);
  storeAndReport(counterVariable(item));
  return true;
}

bool getItem(const std::string& name, int32_t amount) {
  const std::optional<Item> item = itemFromName(name);
  if (!item) {
    logLine("getItem: no item is called \"" + name + "\"");
    return false;
  }
  return getItem(*item, amount);
}

bool loseItem(Item item, int32_t amount) {
  int32_t& count = counter(item);
  // A negative amount would be a gain in disguise.
  if (amount < 0 || count < amount) return false;
  count -= amount;
  storeAndReport(counterVariable(item));
  return true;
}

bool loseItem(const std::string& name, int32_t amount) {
  const std::optional<Item> item = itemFromName(name);
  if (!item) {
    logLine("loseItem: no item is called \"" + name + "\"");
    return false;
  }
  return loseItem(*item, amount);
}

int32_t getXPToNextLevel() {
  // Past level 94 the curve leaves 32 bits; it stays at the largest value instead. The exponent is
  // taken in double precision, so no level overflows it.
  const double needed = 100.0 * std::pow(1.2, static_cast<double>(level) - 1.0);
  if (!(needed < static_cast<double>(std::numeric_limits<int32_t>::max())))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(needed);
}

double getXPPercentage() {
  return static_cast<double>(xp) / getXPToNextLevel();
}

void getXP(int32_t amount) {
  const int64_t gathered = int64_t{xp} + amount;
  xp = clampToInt32(gathered);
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
    rewards = fetchLevelUpRewardsInfo();
    getLevelUpRewards();
    if (level < std::numeric_limits<int32_t>::max()) ++level;
    saveSharedVariable(Variable::level);
    const int32_t nextNeeded = getXPToNextLevel();
    xp = gathered - needed >= nextNeeded ? nextNeeded - 10 : clampToInt32(gathered - needed);
    storeAndReport(Variable::xp);
  }
  if (shellHooks.onLevelUp) shellHooks.onLevelUp(rewards);
}

LevelRewards fetchLevelUpRewardsInfo() {
  const int64_t next = int64_t{level} + 1;
  LevelRewards rewards;
  for (int32_t i = 0; i < songCount(); ++i) {
    const SongRecord& song = Songs::songInfo[static_cast<size_t>(i)];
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
  songData[static_cast<size_t>(position)].hasAcquired = true;
  saveSharedVariable(Variable::songData);
  if (shellHooks.reportUnlockedSongs) shellHooks.reportUnlockedSongs(getAmountOfUnlockedSongs());
}

void unlockInstrument(int32_t position) {
  if (position < 0 || position >= static_cast<int32_t>(instrumentData.size())) {
    logLine("unlockInstrument: no instrument at position " + std::to_string(position));
    return;
  }
  instrumentData[static_cast<size_t>(position)] = true;
  saveSharedVariable(Variable::instrumentData);
}

std::string getSelectedInstrumentString() {
  const bool valid = selectedInstrumentIndex >= 0 && selectedInstrumentIndex < instrumentCount();
  return std::string(Songs::instruments[valid ? static_cast<size_t>(selectedInstrumentIndex) : 0].id);
}

void pickRandomSong() {
  std::vector<int32_t> candidates;
  for (size_t i = 0; i < songData.size(); ++i)
    if (songData[i].hasAcquired && nextRandom() > 0.3) candidates.push_back(static_cast<int32_t>(i));
  lastSelectedIndex = candidates.empty() ? 0 : candidates[randomIndex(candidates.size())];
  saveSharedVariable(Variable::lastSelectedIndex);
}

void reportScore(int32_t score, int32_t stars) {
  if (lastSelectedIndex < 0 || lastSelectedIndex >= static_cast<int32_t>(songData.size())) return;
  SongProgress& song = songData[static_cast<size_t>(lastSelectedIndex)];
  if (score <= song.best) return;
  song.best = score;
  song.stars = stars;
  if (shellHooks.reportStars) shellHooks.reportStars(getAmountOfUnlockedStars());
  saveSharedVariable(Variable::songData);
}

int32_t getRandomSongForRoullete() {
  std::vector<int32_t> candidates;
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
  return candidates.empty() ? -1 : candidates[randomIndex(candidates.size())];
}

int32_t getPricingIconFrame(std::string_view pricingType) {
  if (pricingType == PRICING_TYPE_FREE) return 5;
  if (pricingType == PRICING_TYPE_NOTES) return 3;
  if (pricingType == PRICING_TYPE_DIAMONDS) return 4;
  return 1;  // level, unlock and video share the padlock frame
}

void switchHasSound() {
  hasSound = !hasSound;
  MMLManager::playCachedSongNote();
}

int32_t getAmountOfUnlockedStars() {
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

void receiveMessage(const std::string& title, const std::string& body, int32_t messageId,
                    const std::string& prizeType, int32_t prizeAmount) {
  if (messageId != -1 && messageId <= messageCount) return;
  // The message and its id in one commit, or a restart would accept the same message again.
  Memory::Batch receipt;
  messages.push_back({title, body, prizeType, prizeAmount});
  saveSharedVariable(Variable::messages);
  if (messageId == -1) return;
  messageCount = messageId;
  saveSharedVariable(Variable::messageCount);
}

std::optional<Message> getOldestMessageMetadata() {
  if (messages.empty()) return std::nullopt;
  return messages.front();
}

int32_t awardMessageBonus() {
  if (messages.empty()) return 1;
  const Message& oldest = messages.front();
  const std::optional<Item> item = itemFromName(oldest.prizeType);
  if (!oldest.prizeType.empty()) getItem(oldest.prizeType, oldest.prizeAmount);
  if (item == Item::Notes) return 2;
  if (item == Item::Diamonds) return 3;
  return 1;
}

void deleteOldestMessage() {
  if (messages.empty()) return;
  messages.erase(messages.begin());
  saveSharedVariable(Variable::messages);
}

}  // namespace SharedInterface
