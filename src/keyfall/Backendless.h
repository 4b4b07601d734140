#pragma once
// The cloud save client. This build holds its state and the guards of its flows; the requests
// themselves (fetch at start, upload, the message table, download) are not written yet, so nothing is
// ever sent and the local store stays the only copy.
//
//   init             starts the client for a player id (the player state and the shell call it)
//   syncPlayerData   mirrors the local save to the cloud record, once that record is known
#include <string>

namespace Backendless {

inline std::string userObjectID;       // the player id given to init; empty when none
inline std::string objectID;           // the cloud record of this player; empty until known
inline bool isGameNotUpdated = false;  // the cloud holds newer progress than the device
inline bool hasInitialized = false;

void init(const std::string& playerId);
void syncPlayerData();

}  // namespace Backendless
