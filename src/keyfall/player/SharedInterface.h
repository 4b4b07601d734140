#pragma once
// Everything the game knows about the player, and the economy rules that change it. One player, so
// module state: screens read the fields, which this header shows as const references (the writable
// fields are in SharedInterfaceWritable.h, the player layer's own), and change them only through the
// named operations of SharedInterfaceOperations.h; the primitives here (setSharedVariable, getItem, …)
// are the player layer's own and the headless runner's.
//
//   constants          item names, pricing types, VERSION, the store's name
//   records            SongProgress, Message, ShopOffer and the shop table shopInfoData
//   Item, Variable     the three counters and the twenty persisted variables as enums (names resolved once;
//                      each variable's name, kind and range are one table in SharedInterface.cpp)
//   state              the twenty persisted variables in saving order, then the values of this run only,
//                      read-only
//   Hooks / setHooks   links up to the shell, which sets them while it runs
//   start, storage     init, setSharedVariable(AndReport), save/loadSharedVariables, stringifyData,
//                      setSharedVariableFromJson and playerSnapshot (the headless runner)
//   economy            items, experience and levels, unlocking, random picks, counts
//   inbox              receiveMessage and the oldest-message operations
//   dates              getCurrentDate, getTimeDifference, tickObject, … (SharedInterfaceDates.h)
//
// Every change of a persisted variable through these operations is in the local store (Memory) when
// the call returns; one that spans several variables (a first start, a level-up, a message received) is
// one commit (Memory::Batch). Nothing here throws; a bad value is refused with an Error or a log line.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "keyfall/player/LevelRewards.h"
#include "keyfall/player/Outcome.h"
#include "keyfall/player/SharedInterfaceDates.h"
#include "platform/DateTime.h"
#include "platform/ErrorOr.h"
#include "platform/storage/Value.h"

namespace SharedInterface {

// --- Constants ---
inline const std::string ITEM_HEARTS = "hearts";
inline const std::string ITEM_COINS = "notes";
inline const std::string ITEM_DIAMONDS = "diamonds";

inline const std::string PRICING_TYPE_FREE = "pricingTypeFree";
inline const std::string PRICING_TYPE_LEVEL = "pricingTypeLevel";
inline const std::string PRICING_TYPE_NOTES = "pricingTypeNotes";
inline const std::string PRICING_TYPE_DIAMONDS = "pricingTypeDiamonds";
inline const std::string PRICING_TYPE_UNLOCK = "pricingTypeUnlock";
inline const std::string PRICING_TYPE_VIDEO = "pricingTypeVideo";

inline const std::string VERSION = "1.0.222";
inline const std::string STORE_NAME = "GameDataSecret";

inline constexpr int32_t MAX_HEARTS_TO_GAIN = 99;  // from this many hearts on, no more are added
inline constexpr int32_t MAX_COUNT = 999999;       // no counter goes above this

// --- Records ---
struct SongProgress {
  std::string title;
  bool hasAcquired = false;
  int32_t best = 0;
  int32_t stars = 0;  // of the round that set `best`, 0 to 5
  bool operator==(const SongProgress&) const = default;
};

struct Message {
  std::string title;
  std::string body;       // may hold colour mark-up
  std::string prizeType;  // an item name, or empty for no prize
  int32_t prizeAmount = -1;
  bool operator==(const Message&) const = default;
};

struct ShopOffer {
  int32_t amount;    // how many of the row's item it gives
  std::string type;  // what is paid: a pricing type
  int32_t price;
};

// Row 0 gives hearts, row 1 notes, row 2 diamonds.
inline const std::array<std::vector<ShopOffer>, 3> shopInfoData{{
    {{2, PRICING_TYPE_NOTES, 20}, {5, PRICING_TYPE_NOTES, 40}, {10, PRICING_TYPE_NOTES, 80}},
    {{50, PRICING_TYPE_DIAMONDS, 1}, {110, PRICING_TYPE_DIAMONDS, 2}, {170, PRICING_TYPE_DIAMONDS, 3}},
    {{2, PRICING_TYPE_FREE, 0}, {1, PRICING_TYPE_VIDEO, 0}},
}};

// --- Names resolved once ---
enum class Item : uint8_t { Hearts, Notes, Diamonds };
std::optional<Item> itemFromName(std::string_view name);  // nullopt for anything but the three names
const std::string& itemName(Item item);

enum class Variable : uint8_t {
  hearts,
  notes,
  diamonds,
  xp,
  level,
  songData,
  lastDate,
  lastDiamondBonusDate,
  lastBonusDate,
  lastLifeDate,
  lastSelectedIndex,
  selectedInstrumentIndex,
  instrumentData,
  musicScreenScrollerPosition,
  instrumentScreenScrollerPosition,
  messages,
  messageCount,
  totalGamesPlayed,
  gameCenterID,
  hasExtraSpin,
};
inline constexpr int VARIABLE_COUNT = 20;
static_assert(static_cast<int>(Variable::hasExtraSpin) + 1 == VARIABLE_COUNT);
// The persisted variables' names, in the order of saving and loading.
extern const std::array<std::string, VARIABLE_COUNT> sharedVariables;
std::optional<Variable> variableFromName(std::string_view name);
const std::string& variableName(Variable variable);

// --- Persisted state, read-only: init sets or loads it, and only the player layer writes it ---
// (SharedInterfaceWritable.h holds the same fields writable, with their first-start values.)
extern const int32_t& hearts;
extern const int32_t& notes;
extern const int32_t& diamonds;
extern const int32_t& xp;
extern const int32_t& level;
// One record per catalogue song, by position (built by init).
extern const std::vector<SongProgress>& songData;
extern const std::optional<kf::DateTime>& lastDate;
extern const std::optional<kf::DateTime>& lastDiamondBonusDate;
extern const std::optional<kf::DateTime>& lastBonusDate;
extern const std::optional<kf::DateTime>& lastLifeDate;
extern const int32_t& lastSelectedIndex;
extern const int32_t& selectedInstrumentIndex;
extern const std::vector<bool>& instrumentData;  // ownership by instrument position (built by init)
extern const int32_t& musicScreenScrollerPosition;
extern const int32_t& instrumentScreenScrollerPosition;
extern const std::vector<Message>& messages;  // oldest first
extern const int32_t& messageCount;           // highest message id accepted
extern const int32_t& totalGamesPlayed;
extern const std::string& gameCenterID;
extern const bool& hasExtraSpin;

// --- This run only ---
extern const bool& hasSound;
extern const int32_t& homeScreenScrollerPosition;
extern const int32_t& settingsScreenScrollerPosition;
extern const bool& didInitialize;

// --- Links up to the shell ---
// Set by the shell while it runs; each does nothing when unset (the player state alone, in tests).
struct Hooks {
  // A counter the top bar shows changed: "xp", "hearts", "notes" or "diamonds", and its value.
  std::function<void(const std::string& counterName, const std::string& valueText)> reportToTopBar;
  std::function<void(int32_t unlockedSongs)> reportUnlockedSongs;  // for the songs leaderboard
  std::function<void(int32_t stars)> reportStars;                  // for the stars leaderboard
  // A level was reached; `rewards` are what it gave (the level-up window shows them).
  std::function<void(const LevelRewards& rewards)> onLevelUp;
  std::function<void()> onDateRequested;  // a network date request begins
  // A cloud save was downloaded into the store and the player state reloaded from it.
  std::function<void()> onDownloadFinished;
};
void setHooks(Hooks hooks);
const Hooks& hooks();

// --- Start and storage ---
void init();  // opens the store, loads it or writes the first-start values, starts the cloud client
// Every persisted variable takes its first-start value (in memory only).
void setFirstStartValues();
// Sets a persisted variable from a value of its own kind (see docs/storage.md) and stores it. A value of
// the wrong kind or outside the variable's range changes nothing and is an Error, also logged.
kf::ErrorOr<void> setSharedVariable(Variable variable, const kf::Value& value);
// The same by name, for names from outside (the runner's `set`, the cloud download): an unknown name is
// an Error too.
kf::ErrorOr<void> setSharedVariable(const std::string& name, const kf::Value& value);
// setSharedVariable, then tells the top bar the new value ("xp", "hearts", "notes", "diamonds").
kf::ErrorOr<void> setSharedVariableAndReport(Variable variable, const kf::Value& value);
// Stores the variable's current value (after changing a record of songData in place, for example).
void saveSharedVariable(Variable variable);
kf::Value sharedVariableValue(Variable variable);  // the current value, as the store keeps it
void saveSharedVariables();
void loadSharedVariables();
std::string stringifyData();  // the cloud save text
// The headless runner's `set NAME JSON` and the cloud download: dates as ISO 8601 texts or null.
kf::ErrorOr<void> setSharedVariableFromJson(const std::string& name, const nlohmann::json& value);
// The twenty persisted variables under their names (dates as ISO 8601 or null) and "hasSound".
nlohmann::json playerSnapshot();

// --- Economy ---
bool getItem(Item item, int32_t amount);
bool getItem(const std::string& itemName, int32_t amount);  // false for an unknown name
bool loseItem(Item item, int32_t amount);
bool loseItem(const std::string& itemName, int32_t amount);
int32_t getXPToNextLevel();
double getXPPercentage();
void getXP(int32_t amount);  // at most one level per call
LevelRewards fetchLevelUpRewardsInfo();
void getLevelUpRewards();
void unlockSong(int32_t position);
void unlockInstrument(int32_t position);
std::string getSelectedInstrumentString();
void pickRandomSong();
void reportScore(int32_t score, int32_t stars);
int32_t getRandomSongForRoullete();        // -1 when every unlock song is owned
int32_t getRandomInstrumentForRoullete();  // -1 when every instrument is owned
int32_t getPricingIconFrame(std::string_view pricingType);
void switchHasSound();
int32_t getAmountOfUnlockedStars();
int32_t getAmountOfUnlockedInstruments();
int32_t getAmountOfUnlockedSongs();

// --- Inbox ---
// Refused for an id accepted before; the message and its id are one group.
Outcome receiveMessage(const std::string& title, const std::string& body, int32_t messageId = -1,
                       const std::string& prizeType = "", int32_t prizeAmount = -1);
std::optional<Message> getOldestMessageMetadata();
int32_t awardMessageBonus();  // the message window's icon frame: 1 hearts or no prize, 2 notes, 3 diamonds
void deleteOldestMessage();

}  // namespace SharedInterface
