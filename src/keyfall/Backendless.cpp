#include "keyfall/Backendless.h"

#include "lumen/Log.h"

namespace Backendless {

// No cloud client yet: nothing is fetched or uploaded, so the local store stays the only copy. The id
// itself is not logged; it identifies the player.
void init(const std::string& playerId) {
  Log::debug(playerId.empty() ? "BACKENDLESS: NO PLAYER ID, NOTHING TO DO"
                              : "BACKENDLESS: NO CLOUD CLIENT IN THIS BUILD, NOTHING SENT");
}

}  // namespace Backendless
