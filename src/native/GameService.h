#pragma once
// The platform's game service as the shell sees it: it signs the player in and gives their id, which
// keys the cloud save and the leaderboards.
//
//   GameService         signIn: the signed-in player's id; empty when nobody could be signed in
//   NoGameService       a device without a game service: nobody is ever signed in
//   DeviceGameService   this desktop's own service: the player is the identity kept in the data folder
//                       (IdentityFile), made at the first start
//   get / set           the service of this run (NoGameService until one is set)
//
// The id is the player's key to their cloud record: nothing here logs it.
#include <memory>
#include <string>

#include "platform/storage/IdentityFile.h"

class GameService {
 public:
  GameService() = default;
  virtual ~GameService() = default;
  GameService(const GameService&) = delete;
  GameService& operator=(const GameService&) = delete;

  virtual std::string signIn() = 0;

  static GameService& get();
  // A null service means none.
  static void set(std::unique_ptr<GameService> service);
};

class NoGameService final : public GameService {
 public:
  std::string signIn() override { return {}; }
};

class DeviceGameService final : public GameService {
 public:
  static inline const std::string FILE_NAME = "player-identity";

  // `random` makes the identity of a first start (the kernel's random source unless replaced).
  explicit DeviceGameService(std::string dataDir, kf::RandomSource random = kf::systemRandom);
  std::string signIn() override;

 private:
  std::string path_;
  kf::RandomSource random_;
};
