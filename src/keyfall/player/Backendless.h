#pragma once
// The cloud save client. It mirrors the player's save to the cloud data service (the tables GameData
// and Messages; docs/cloud.md) and brings the service's messages into the inbox. Requests run in the
// background; their replies arrive between frames, in any order, and nothing is retried.
//
//   configure          the service's address and keys (settings); without an application id or a
//                      secret key nothing is ever sent
//   init               starts for a player id: fetches their save (or creates it from the local one),
//                      then reads the messages
//   retrieveMessages   messages for every player and for this one into the inbox; this one's marked read
//   syncPlayerData     uploads the local save over the cloud's, unless the cloud's is newer
//   loadPlayerData     takes the fetched (newer) save, stores it and restarts through the loading scene
//   takeAnsweredRequests  the requests finished since the last call (the headless snapshot's `cloud`)
//   reset              back to the state before configure and init; requests still out are dropped
//
// Screens read state.userObjectID (empty: nobody signed in) and state.isGameNotUpdated (the cloud holds more
// rounds than the device: nothing is uploaded and no message read until the player downloads it). Failures
// (no network, a slow or failing service, a reply that is not JSON) are logged and change nothing. Neither
// the secret key nor the player id is ever logged: the id is the key to the player's record.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace Backendless {

struct Config {
  std::string baseUrl;  // ends in "/v1/data/"; a table name is appended
  std::string applicationId;
  std::string secretKey;
  int timeoutMillis = 10000;  // the whole exchange of one request
};

struct AnsweredRequest {
  std::string method;  // "GET", "POST" or "PUT"
  std::string table;   // "GameData" or "Messages"
  int status = 0;      // the reply's HTTP status; 0 when none arrived (no network, too slow)
  bool operator==(const AnsweredRequest&) const = default;
};

// What the client knows of the player's cloud record, in one object: reset() builds a new one.
struct State {
  std::string userObjectID;                  // the player id given to init; empty when none
  std::string objectID;                      // the cloud record of this player; empty until known
  std::optional<nlohmann::json> fetchedObj;  // the cloud save read at start, parsed; none until then
  bool isGameNotUpdated = false;             // the cloud holds newer progress than the device
  bool hasInitialized = false;
};
inline State state;

void configure(Config config);
void init(const std::string& playerId);
void retrieveMessages();
void syncPlayerData();
void loadPlayerData();
std::vector<AnsweredRequest> takeAnsweredRequests();
void reset();

}  // namespace Backendless
