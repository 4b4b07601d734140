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

inline int32_t hearts = 20;
inline int32_t notes = 0;
inline int32_t diamonds = 0;
inline int32_t xp = 0;
inline int32_t level = 1;
// One record per catalogue song, by position (built by init).
inline std::vector<SongProgress> songData;
inline std::optional<kf::DateTime> lastDate;
inline std::optional<kf::DateTime> lastDiamondBonusDate;
inline std::optional<kf::DateTime> lastBonusDate;
inline std::optional<kf::DateTime> lastLifeDate;
inline int32_t lastSelectedIndex = 0;
inline int32_t selectedInstrumentIndex = 0;
inline std::vector<bool> instrumentData;  // ownership by instrument position (built by init)
inline int32_t musicScreenScrollerPosition = -1;
inline int32_t instrumentScreenScrollerPosition = -1;
inline std::vector<Message> messages;  // oldest first
inline int32_t messageCount = 0;       // highest message id accepted
inline int32_t totalGamesPlayed = 0;
inline std::string gameCenterID;
inline bool hasExtraSpin = false;
inline bool hasSound = true;
inline int32_t homeScreenScrollerPosition = -1;
inline int32_t settingsScreenScrollerPosition = -1;
inline bool didInitialize = false;

}  // namespace SharedInterface::writable
