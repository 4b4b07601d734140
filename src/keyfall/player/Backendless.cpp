#include "keyfall/player/Backendless.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

#include "keyfall/player/SharedInterface.h"
#include "lumen/DynEvent.h"
#include "lumen/Log.h"
#include "lumen/Memory.h"
#include "platform/DateTime.h"
#include "platform/net/HttpClient.h"
#include "platform/net/PercentEncoding.h"

namespace Backendless {
namespace {

using Json = nlohmann::json;
using SuccessHandler = std::function<void(const Json& reply)>;

const std::string GAME_DATA = "GameData";
const std::string MESSAGES = "Messages";
// Kept for a driver that reads them now and then; past this the oldest go.
constexpr size_t kMaxAnswered = 256;

Config config;
std::vector<int> pending;  // ids of the requests still out
std::vector<AnsweredRequest> answered;

void logLine(const std::string& line) {
  Log::debug("BACKENDLESS: " + line);
}

void remember(AnsweredRequest request) {
  if (answered.size() >= kMaxAnswered) answered.erase(answered.begin());
  answered.push_back(std::move(request));
}

// A text literal of the service's conditions: every quote doubled, so no character of the text ends it.
std::string textLiteral(const std::string& text) {
  std::string literal = "'";
  for (const char c : text) {
    literal += c;
    if (c == '\'') literal += '\'';
  }
  return literal + "'";
}

const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// A reply's value as text: texts as they are, numbers in their JSON form, anything else empty.
std::string textOf(const Json* value) {
  if (!value) return {};
  if (value->is_string()) return value->get<std::string>();
  if (value->is_number()) return value->dump();
  return {};
}

// A number, or a text holding one, as a 32-bit integer truncated toward zero; 0 for anything else,
// including a number outside 32 bits.
int32_t integerOf(const Json* value) {
  double n = 0;
  if (value && value->is_number()) {
    n = value->get<double>();
  } else if (value && value->is_string()) {
    const std::string& text = value->get_ref<const std::string&>();
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
  }
  n = std::trunc(n);
  if (!std::isfinite(n) || n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
    return 0;
  return static_cast<int32_t>(n);
}

// --- Requests ---

// Sends one request; its reply is logged with its status and, when it is a success holding JSON, handed to
// onSuccess. Nothing is sent without an application id, a secret key and an address.
void Call(const std::string& method, const std::string& table, const std::string& recordId,
          const std::string& where, const Json& body, SuccessHandler onSuccess,
          std::function<void()> onConflict = {}) {
  if (config.applicationId.empty() || config.secretKey.empty() || config.baseUrl.empty()) return;
  kf::HttpRequest request;
  request.method = method;
  request.url = config.baseUrl + table;
  if (!recordId.empty()) {
    // Two appends rather than "/" + …: GCC 12 at -O3 falsely warns (-Wrestrict) on a one-letter join.
    request.url += '/';
    request.url += kf::percentEncodeSegment(recordId);
  }
  if (!where.empty()) request.query.emplace_back("where", where);
  if (method != "GET") request.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  request.headers = {{"application-id", config.applicationId},
                     {"secret-key", config.secretKey},
                     {"application-type", "REST"},
                     {"Content-Type", "application/json"}};
  request.timeoutMillis = config.timeoutMillis;
  // A redirect would carry the secret key to whatever host it names: it counts as a failure.
  request.followRedirects = false;
  auto id = std::make_shared<int>(0);
  *id = kf::HttpClient::get().send(
      std::move(request), [method, table, id, onSuccess = std::move(onSuccess),
                           onConflict = std::move(onConflict)](const kf::HttpResponse& r) {
        pending.erase(std::remove(pending.begin(), pending.end(), *id), pending.end());
        remember({method, table, r.delivered ? r.status : 0});
        const std::string what = method + " " + table;
        if (!r.delivered) {
          logLine(what + " FAILED: " + r.error);
          return;
        }
        logLine(what + " " + std::to_string(r.status));
        if (r.status == 409 && onConflict) return onConflict();
        if (r.status < 200 || r.status > 299 || !onSuccess) return;
        const Json reply = Json::parse(r.body, nullptr, false);
        if (reply.is_discarded()) {
          logLine(what + ": THE REPLY IS NOT JSON");
          return;
        }
        onSuccess(reply);
      });
  pending.push_back(*id);
}

void Get(const std::string& table, const std::string& where, SuccessHandler onSuccess) {
  Call("GET", table, {}, where, {}, std::move(onSuccess));
}

void Post(const std::string& table, const Json& body, SuccessHandler onSuccess,
          std::function<void()> onConflict) {
  Call("POST", table, {}, {}, body, std::move(onSuccess), std::move(onConflict));
}

// An update without a record id is not sent.
void Put(const std::string& table, const std::string& recordId, const Json& body) {
  if (recordId.empty()) return;
  Call("PUT", table, recordId, {}, body, {});
}

// --- Replies ---

bool isTableReply(const Json& reply) {
  const Json* total = member(reply, "totalObjects");
  const Json* data = member(reply, "data");
  return total && total->is_number() && data && data->is_array();
}

void fetchSave(const std::string& playerId, bool afterConflict);

// afterConflict: the fetch that follows a create refused because the record exists already (made by
// another device of this player in the meantime); it is taken as found, and messages were asked for.
void onSaveFetched(const std::string& playerId, const Json& reply, bool afterConflict) {
  if (!isTableReply(reply)) {
    logLine("GET GameData: THE REPLY IS NOT A TABLE");
    return;
  }
  const Json& data = reply["data"];
  if (reply["totalObjects"].get<double>() >= 1) {
    if (data.empty() || !data[0].is_object()) {
      logLine("GET GameData: THE REPLY HAS NO RECORD");
      return;
    }
    const Json& record = data[0];
    state.objectID = textOf(member(record, "objectId"));
    const Json* saved = member(record, "PlayerData");
    Json save = saved && saved->is_string() ? Json::parse(saved->get<std::string>(), nullptr, false) : Json();
    if (save.is_object()) {
      state.fetchedObj = std::move(save);
    } else {
      // Nothing can be downloaded from it; the next upload replaces it.
      logLine("GET GameData: THE CLOUD SAVE CANNOT BE READ");
      state.fetchedObj.reset();
    }
    const Json* rounds = state.fetchedObj ? member(*state.fetchedObj, "totalGamesPlayed") : nullptr;
    state.isGameNotUpdated =
        rounds && rounds->is_number() && rounds->get<double>() > SharedInterface::totalGamesPlayed;
  } else if (!afterConflict) {
    state.isGameNotUpdated = false;
    Post(
        GAME_DATA, {{"PlayerData", SharedInterface::stringifyData()}, {"PlayerID", playerId}},
        [](const Json& created) { state.objectID = textOf(member(created, "objectId")); },
        [playerId] { fetchSave(playerId, true); });
  }
  if (!afterConflict) retrieveMessages();
}

void fetchSave(const std::string& playerId, bool afterConflict) {
  Get(GAME_DATA, "PlayerID = " + textLiteral(playerId),
      [playerId, afterConflict](const Json& reply) { onSaveFetched(playerId, reply, afterConflict); });
}

void onMessagesRead(const Json& reply) {
  if (!isTableReply(reply)) {
    logLine("GET Messages: THE REPLY IS NOT A TABLE");
    return;
  }
  for (const Json& message : reply["data"]) {
    if (!message.is_object()) continue;
    const Json* receiver = member(message, "ReceiverGameCenterID");
    const bool forEverybody = !receiver || receiver->is_null();
    const Json* read = member(message, "HasBeenRead");
    const bool hasBeenRead = read && read->is_boolean() && read->get<bool>();
    if (!forEverybody && (textOf(receiver) != SharedInterface::gameCenterID || hasBeenRead)) continue;
    const Json* item = member(message, "Item");
    bool stored = true;
    if (item && item->is_string() && SharedInterface::itemFromName(item->get<std::string>())) {
      const SharedInterface::Outcome receipt =
          SharedInterface::receiveMessage(textOf(member(message, "Title")), textOf(member(message, "Body")),
                                          integerOf(member(message, "MessageID")), item->get<std::string>(),
                                          integerOf(member(message, "Amount")));
      // One received before is safe once the id that drops it has reached the disk.
      stored = receipt == SharedInterface::Outcome::Done ||
               (receipt == SharedInterface::Outcome::Refused && Memory::allStored());
    }
    // Read on the service only once its receipt is on this device's disk: a message the disk did not take
    // comes again at the next start.
    if (!forEverybody && stored) Put(MESSAGES, textOf(member(message, "objectId")), {{"HasBeenRead", true}});
    if (!stored) logLine("MESSAGE NOT STORED; IT STAYS UNREAD ON THE SERVICE");
  }
}

// One member of a downloaded save into its variable. A date member that is null becomes the start of the
// epoch, which every countdown treats as long past.
void take(const std::string& name, const Json& value) {
  kf::ErrorOr<void> taken;
  if (name.find("Date") != std::string::npos) {
    std::optional<kf::DateTime> date;
    if (value.is_null()) date = kf::DateTime{0, 0};
    if (value.is_string()) date = kf::DateTime::parseIso8601(value.get_ref<const std::string&>());
    taken = date ? SharedInterface::setSharedVariable(name, *date)
                 : kf::ErrorOr<void>(kf::Error{name + ": not a date"});
  } else {
    taken = SharedInterface::setSharedVariableFromJson(name, value);
  }
  if (!taken) logLine("NOT TAKEN FROM THE DOWNLOAD: " + taken.error().message);
}

}  // namespace

void configure(Config settings) {
  config = std::move(settings);
}

void init(const std::string& playerId) {
  state.userObjectID = playerId;
  state.hasInitialized = true;
  if (playerId.empty()) return;
  fetchSave(playerId, false);
}

void retrieveMessages() {
  if (state.isGameNotUpdated || state.userObjectID.empty()) return;
  // The service answers with the messages for every player plus those for the player it is asked
  // about, so no player learns another's id.
  Get(MESSAGES, "ReceiverGameCenterID IS NULL OR ReceiverGameCenterID = " + textLiteral(state.userObjectID),
      onMessagesRead);
}

void syncPlayerData() {
  // Never over newer progress in the cloud; an update without the record is not sent.
  if (!state.hasInitialized || state.isGameNotUpdated) return;
  Put(GAME_DATA, state.objectID, {{"PlayerData", SharedInterface::stringifyData()}});
}

void loadPlayerData() {
  if (!state.fetchedObj) return;
  const Json save = *state.fetchedObj;
  DynEvent::stopAllEventListeners();
  {
    // All or nothing: a download cut short leaves the store as it was, so the cloud save still counts
    // as newer and is offered again rather than overwritten by a half-downloaded one.
    Memory::Batch download;
    for (const auto& [name, value] : save.items()) take(name, value);
    SharedInterface::saveSharedVariables();
  }
  // Reloads what the store now holds (the old state, had the download failed to be written).
  SharedInterface::init();
  if (const auto& finished = SharedInterface::hooks().onDownloadFinished) finished();
}

std::vector<AnsweredRequest> takeAnsweredRequests() {
  return std::exchange(answered, {});
}

void reset() {
  for (const int id : pending) kf::HttpClient::get().cancel(id);
  pending.clear();
  answered.clear();
  config = Config{};
  state = State{};
}

}  // namespace Backendless
