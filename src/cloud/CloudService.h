#pragma once
// What the service does with a request, apart from HTTP: the read rules that keep players apart,
// creation and update with their checks, the inbox messages the studio adds, the date reply.
//
//   Reply           an HTTP status and its JSON body
//   CloudService    read / create / update a table's records over a Store
//   errorReply      {"code": N, "message": "…"}
//   dateReply       the current date in the form the game's date client reads
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/Store.h"

namespace cloud {

struct Reply {
  int status = 200;
  std::string body;  // JSON
};

// A record (its columns as JSON text) is at most this long, as is a request's body.
inline constexpr size_t kMaxRecordBytes = 64 * 1024;

struct NewMessage {
  std::string title;
  std::string body;
  int messageId = 0;
  std::optional<std::string> item;  // with an amount, or neither
  std::optional<int> amount;
  std::optional<std::string> receiver;  // none: for every player
};

class CloudService {
 public:
  explicit CloudService(Store& store) : store_(store) {}

  // GET: the records of the table the condition matches and the client may see.
  Reply read(std::string_view table, const std::optional<std::string>& where);
  // The writes answer through `respond`, once the write is durable: perhaps on another thread, and
  // perhaps after the call returns (the body is read before it does).
  using Respond = std::function<void(Reply)>;
  // POST: a new record from a JSON object.
  void create(std::string_view table, std::string_view body, Respond respond);
  // PUT: changes the named record's columns given in a JSON object.
  void update(std::string_view table, const std::string& objectId, std::string_view body, Respond respond);
  // The same, waiting for the answer.
  Reply create(std::string_view table, std::string_view body);
  Reply update(std::string_view table, const std::string& objectId, std::string_view body);
  // Adds a message to the inbox table and gives its objectId.
  kf::ErrorOr<std::string> addMessage(const NewMessage& message);

 private:
  // Every column of the table from the given ones (the rest null), with a new id and times.
  static Record newRecord(const Table& table, Record columns);

  Store& store_;
};

Reply errorReply(int status, std::string_view message);
Reply dateReply(std::chrono::system_clock::time_point now);

}  // namespace cloud
