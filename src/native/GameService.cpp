/*
 * Holds the one game service of the run and signs the player in from an identity file in the data
 * folder. The shared slot starts with a service that signs nobody in, so callers can ask before
 * one is set.
 */
#include "native/GameService.h"

#include <filesystem>
#include <utility>

#include "lumen/Log.h"

namespace {

std::unique_ptr<GameService>& slot() {
  static std::unique_ptr<GameService> service = std::make_unique<NoGameService>();
  return service;
}

}  // namespace

GameService& GameService::get() {
  return *slot();
}

// Destroys the previous service, so a reference taken earlier from get must not be used
// afterwards. Null puts a NoGameService back, which keeps the slot filled for get to dereference.
void GameService::set(std::unique_ptr<GameService> service) {
  slot() = service ? std::move(service) : std::make_unique<NoGameService>();
}

DeviceGameService::DeviceGameService(std::string dataDir, kf::RandomSource random)
    : path_((std::filesystem::path(std::move(dataDir)) / FILE_NAME).string()), random_(std::move(random)) {}

std::string DeviceGameService::signIn() {
  auto identity = kf::loadIdentity(path_, random_);
  if (!identity) {
    Log::debug("GAME SERVICE: NOBODY SIGNED IN: " + identity.error().message);
    return {};
  }
  const kf::Identity& signedIn = identity.value();
  if (!signedIn.setAside.empty()) {
    // The save keeps the id it was first given, so its cloud record stays reachable.
    Log::debug("GAME SERVICE: THE PLAYER IDENTITY WAS DAMAGED, KEPT AS " + signedIn.setAside +
               "; A NEW ONE WAS MADE");
  } else {
    Log::debug(signedIn.created ? "GAME SERVICE: A NEW PLAYER IDENTITY WAS MADE" : "GAME SERVICE: SIGNED IN");
  }
  return signedIn.id;
}
