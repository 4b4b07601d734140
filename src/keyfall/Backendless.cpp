#include "keyfall/Backendless.h"

#include "lumen/Log.h"

namespace Backendless {

// The id itself is not logged; it identifies the player.
void init(const std::string& playerId) {
  userObjectID = playerId;
  hasInitialized = true;
  Log::debug(playerId.empty() ? "BACKENDLESS: NO PLAYER ID, NOTHING TO DO"
                              : "BACKENDLESS: NO CLOUD CLIENT IN THIS BUILD, NOTHING SENT");
}

void syncPlayerData() {
  // Never over newer progress in the cloud, and never without the record to update.
  if (!hasInitialized || isGameNotUpdated || objectID.empty()) return;
  Log::debug("BACKENDLESS: NO CLOUD CLIENT IN THIS BUILD, NOTHING SENT");
}

}  // namespace Backendless
