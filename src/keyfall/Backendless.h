#pragma once
// The cloud save client. This build has only its entry point: the client itself (fetch, upload, the
// message table) is not written yet, so init logs one line and sends nothing.
//
//   init   starts the client for a player id (called by the player state when the id is known)
#include <string>

namespace Backendless {

void init(const std::string& playerId);

}  // namespace Backendless
