#pragma once
// The player state, writable: the fields SharedInterface.h shows read-only, under the same names and with
// their first-start values. Only the player layer includes this header (tools/check-includes.sh holds the
// rule), so a screen that tries to change the player fails to compile; the tests include it to set up a
// player.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "keyfall/player/SharedInterface.h"
#include "platform/DateTime.h"

namespace SharedInterface::writable {

// The whole player state in one object, with its first-start values: a new start is one assignment
// (`state = {}`, then setFirstStartValues for the lists the catalogue and the level decide).
struct PlayerState {
  int32_t hearts = 20;
  int32_t notes = 0;
  int32_t diamonds = 0;
  int32_t xp = 0;
  int32_t level = 1;
  // One record per catalogue song, by position (built by init).
  std::vector<SongProgress> songData;
  std::optional<kf::DateTime> lastDate;
  std::optional<kf::DateTime> lastDiamondBonusDate;
  std::optional<kf::DateTime> lastBonusDate;
  std::optional<kf::DateTime> lastLifeDate;
  int32_t lastSelectedIndex = 0;
  int32_t selectedInstrumentIndex = 0;
  std::vector<bool> instrumentData;  // ownership by instrument position (built by init)
  int32_t musicScreenScrollerPosition = -1;
  int32_t instrumentScreenScrollerPosition = -1;
  std::vector<Message> messages;  // oldest first
  int32_t messageCount = 0;       // highest message id accepted
  int32_t totalGamesPlayed = 0;
  std::string gameCenterID;
  bool hasExtraSpin = false;
  // This run only.
  bool hasSound = true;
  int32_t homeScreenScrollerPosition = -1;
  int32_t settingsScreenScrollerPosition = -1;
  bool didInitialize = false;
};
inline PlayerState state;

// Each field under its own name.
inline int32_t& hearts = state.hearts;
inline int32_t& notes = state.notes;
inline int32_t& diamonds = state.diamonds;
inline int32_t& xp = state.xp;
inline int32_t& level = state.level;
inline std::vector<SongProgress>& songData = state.songData;
inline std::optional<kf::DateTime>& lastDate = state.lastDate;
inline std::optional<kf::DateTime>& lastDiamondBonusDate = state.lastDiamondBonusDate;
inline std::optional<kf::DateTime>& lastBonusDate = state.lastBonusDate;
inline std::optional<kf::DateTime>& lastLifeDate = state.lastLifeDate;
inline int32_t& lastSelectedIndex = state.lastSelectedIndex;
inline int32_t& selectedInstrumentIndex = state.selectedInstrumentIndex;
inline std::vector<bool>& instrumentData = state.instrumentData;
inline int32_t& musicScreenScrollerPosition = state.musicScreenScrollerPosition;
inline int32_t& instrumentScreenScrollerPosition = state.instrumentScreenScrollerPosition;
inline std::vector<Message>& messages = state.messages;
inline int32_t& messageCount = state.messageCount;
inline int32_t& totalGamesPlayed = state.totalGamesPlayed;
inline std::string& gameCenterID = state.gameCenterID;
inline bool& hasExtraSpin = state.hasExtraSpin;
inline bool& hasSound = state.hasSound;
inline int32_t& homeScreenScrollerPosition = state.homeScreenScrollerPosition;
inline int32_t& settingsScreenScrollerPosition = state.settingsScreenScrollerPosition;
inline bool& didInitialize = state.didInitialize;

}  // namespace SharedInterface::writable
