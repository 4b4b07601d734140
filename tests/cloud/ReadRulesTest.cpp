// Who reads what: a save only through its player id, the inbox's messages for everybody plus a
// player's own, whatever a condition tries. Runs against both back ends.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <set>

#include "cloud/CloudTestKit.h"

namespace kf::testing {
namespace {

// Fills the two tables, reads them back over HTTP under many conditions and compares the records
// returned with those the caller may see. Saves are created over HTTP, messages through the
// service object, and values turns one column of a reply into a set for comparison. The ReadRules
// tests take the back end as a parameter and return at once when the fixture has no client. One
// test also goes round the service with rawClearId, to put a row in a state that addMessage does
// not produce.
std::set<std::string> values(const Answer& a, const char* column) {
  std::set<std::string> out;
  // An error reply has no data, and gives an empty set instead of an exception.
  if (!a.body.is_object() || !a.body.contains("data")) return out;
  for (const auto& record : a.body["data"]) {
    // Strings are taken without their JSON quotes and other values as JSON text, so a null becomes
    // "null".
    out.insert(record[column].is_string() ? record[column].get<std::string>() : record[column].dump());
  }
  return out;
}

using nlohmann::json;

// Adds nothing to CloudTest; the separate type gives these tests a suite name of their own, which
// the instantiations at the end refer to.
class ReadRules : public CloudTest {};

// Makes the message titled "none" one without a MessageID (the message command always gives one).
bool rawClearId(const std::string& database) {
  // The names are quoted because PostgreSQL folds unquoted ones to lower case and would not find
  // the table.
  const char* sql = R"(UPDATE "Messages" SET "MessageID" = NULL WHERE "Title" = 'none')";
  if (database.rfind("sqlite:", 0) == 0) {
    sqlite3* db = nullptr;
    // A failed open skips the statement, yet the handle still has to be closed, because SQLite
    // usually allocates one even then.
    const bool ok = sqlite3_open(database.substr(7).c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
  }
  PGconn* conn = PQconnectdb(database.c_str());
  PGresult* result = PQexec(conn, sql);
  // An UPDATE returns no rows, so success is COMMAND_OK and not TUPLES_OK. After a failed
  // connection the status is an error and the function returns false.
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  PQclear(result);
  PQfinish(conn);
  return ok;
}

TEST_P(ReadRules, GameDataIsReadOnlyThroughThePlayerIdsTheConditionNames) {
  if (!http) return;
  const std::string bobId = createSave("bob", "bob-save");
  createSave("alice", "alice-save");
  createSave("o'brien", "obrien-save");
  // A player id that is itself a piece of SQL. Rightly quoted it selects this one save; pasted in
  // carelessly it would select them all.
  createSave("a' OR 'a' = 'a", "forger-save");
  ASSERT_EQ(post(*http, "GameData", R"({"PlayerData": "nobody-save"})").status, 200);  // PlayerID null

  struct Case {
    std::string where;
    int status;
    std::set<std::string> saves;
  };
  // 200 means a readable condition that names a player, 403 a readable one that names none, 400
  // one that is not accepted at all. Naming decides what is returned: (PlayerID = 'alice') OR
  // (PlayerData = 'bob-save') is true for two saves, but alice alone is named, so one comes back.
  const std::vector<Case> cases = {
      {"PlayerID = 'alice'", 200, {"alice-save"}},
      {"PlayerID = 'o''brien'", 200, {"obrien-save"}},
      {"PlayerID = 'o'", 200, {}},
      {"PlayerID = 'a'' OR ''a'' = ''a'", 200, {"forger-save"}},
      {"playerid = 'alice' or PLAYERID = 'bob'", 400, {}},
      {"PlayerID = 'alice' or PlayerID = 'bob'", 200, {"alice-save", "bob-save"}},
      {"PlayerID = 'alice' AND PlayerID = 'bob'", 200, {}},
      {"(PlayerID = 'alice') OR (PlayerData = 'bob-save')", 200, {"alice-save"}},
      {"PlayerID = 'alice' OR PlayerID IS NULL", 200, {"alice-save"}},
      {"PlayerID IS NULL", 403, {}},
      {"PlayerData = 'bob-save'", 403, {}},
      {"objectId = '" + bobId + "'", 403, {}},
      {"PlayerID = 'alice' OR 1 = 1", 400, {}},
      {"PlayerID = 'alice' OR PlayerID = PlayerID", 400, {}},
      {"PlayerID = PlayerData", 400, {}},
      {"PlayerID = 'alice' OR PlayerID = 'x' OR 'a' = 'a'", 400, {}},
      {"PlayerID = 'alice'; DROP TABLE \"GameData\"", 400, {}},
      {"PlayerID = 'alice' --", 400, {}},
      {"PlayerID = 'alice", 400, {}},
      {"PlayerID = 5", 400, {}},
      {"Amount = 5", 400, {}},
      {"PlayerID IS NOT NULL", 400, {}},
      {"", 400, {}},
      {std::string(40, '(') + "PlayerID = 'alice'" + std::string(40, ')'), 400, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const Answer a = read("GameData", c.where);
    EXPECT_EQ(a.status, c.status) << a.body;
    if (c.status == 200) {
      EXPECT_EQ(values(a, "PlayerData"), c.saves);
      // The set would hide a record returned twice; the count does not.
      EXPECT_EQ(a.body["totalObjects"], c.saves.size());
    } else {
      EXPECT_EQ(a.body["code"], c.status);
      EXPECT_TRUE(a.body["message"].is_string());
      EXPECT_FALSE(a.body.contains("data"));
    }
  }
  // No condition at all is 403, while the empty condition in the table above is 400.
  const Answer unconditioned = get(*http, "GameData");
  EXPECT_EQ(unconditioned.status, 403);
  EXPECT_EQ(unconditioned.body["code"], 403);
}

TEST_P(ReadRules, MessagesAreEverybodysPlusTheOnesOfTheReceiversNamed) {
  if (!http) return;
  // Messages go in through the service object because the HTTP interface refuses to create them.
  // The ASSERT leaves just this lambda, not the test.
  auto add = [&](const char* title, int id, std::optional<std::string> receiver) {
    cloud::NewMessage m{title, "text", id, std::string("notes"), 100, std::move(receiver)};
    ASSERT_TRUE(service->service->addMessage(m).ok());
  };
  add("for all", 1, std::nullopt);
  add("for alice", 2, "alice");
  add("for bob", 3, "bob");
  add("for all again", 4, std::nullopt);

  struct Case {
    std::string where;  // empty: no condition
    int status;
    std::set<std::string> titles;
  };
  // Unlike GameData, a condition that names no receiver is allowed and sees the messages for
  // everybody: MessageID = 3 OR MessageID = 1 gives message 1, as 3 is bob's. Naming a receiver
  // widens what may be seen, but the condition still filters: with 'bob' alone the messages for
  // everybody do not match.
  const std::vector<Case> cases = {
      {"", 200, {"for all", "for all again"}},
      {"ReceiverGameCenterID IS NULL OR ReceiverGameCenterID = 'alice'",
       200,
       {"for all", "for alice", "for all again"}},
      {"ReceiverGameCenterID = 'bob'", 200, {"for bob"}},
      {"ReceiverGameCenterID = 'carol'", 200, {}},
      {"Title = 'for bob'", 200, {}},
      {"MessageID = 3 OR MessageID = 1", 200, {"for all"}},
      {"ReceiverGameCenterID IS NULL OR Title = 'for alice'", 200, {"for all", "for all again"}},
      {"HasBeenRead IS NULL OR HasBeenRead = 0", 400, {}},
      {"ReceiverGameCenterID = 'bob' OR 1 = 1", 400, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const Answer a = c.where.empty() ? get(*http, "Messages") : read("Messages", c.where);
    EXPECT_EQ(a.status, c.status) << a.body;
    if (c.status == 200) {
      EXPECT_EQ(values(a, "Title"), c.titles);
    }
  }

  // The reply carries the columns the game reads, and the messages in the order they were added.
  const Answer mine = read("Messages", "ReceiverGameCenterID IS NULL OR ReceiverGameCenterID = 'alice'");
  // An ASSERT, since the lines below index three records; id 3 is bob's and is missing between 2
  // and 4.
  ASSERT_EQ(mine.body["data"].size(), 3u);
  EXPECT_EQ(mine.body["data"][0]["MessageID"], 1);
  EXPECT_EQ(mine.body["data"][1]["MessageID"], 2);
  EXPECT_EQ(mine.body["data"][2]["MessageID"], 4);
  const auto& personal = mine.body["data"][1];
  EXPECT_EQ(personal["Item"], "notes");
  EXPECT_EQ(personal["Amount"], 100);
  EXPECT_EQ(personal["ReceiverGameCenterID"], "alice");
  EXPECT_EQ(personal["HasBeenRead"], false);
  EXPECT_TRUE(mine.body["data"][0]["ReceiverGameCenterID"].is_null());
}

TEST_P(ReadRules, AMessagesReadGivesTheHundredHighestIdsInTheOrderTheyWereAdded) {
  if (!http) return;
  // Added out of id order, so that creation order and id order differ: ids 1…130, every seventh
  // message for alice, one for bob; and one without an id, which counts as the lowest.
  std::vector<int> ids;
  for (int id = 1; id <= 130; ++id) ids.push_back(id);
  // A fixed seed, so a failure can be repeated with the same order.
  std::mt19937 shuffle(7);
  std::shuffle(ids.begin(), ids.end(), shuffle);
  for (int id : ids) {
    std::optional<std::string> receiver;
    if (id % 7 == 0) receiver = "alice";
    if (id == 129) receiver = "bob";
    cloud::NewMessage m{"m" + std::to_string(id), "text", id, std::nullopt, std::nullopt, receiver};
    ASSERT_TRUE(service->service->addMessage(m).ok());
  }
  // Added with id 0 and then set to null in the database. PostgreSQL sorts nulls first in a
  // descending order and SQLite last, so this row shows whether both back ends treat it as the
  // lowest.
  cloud::NewMessage idless{"none", "text", 0, std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(service->service->addMessage(idless).ok());
  ASSERT_TRUE(rawClearId(database));

  struct Case {
    std::string where;
    std::function<bool(int id)> visible;
  };
  // Of the 130 messages 18 are alice's (7 to 126) and one is bob's. The cases therefore see 129,
  // 18 and 111 numbered messages: the first and last are cut to 100, the middle one is returned
  // whole.
  const std::vector<Case> cases = {
      {"ReceiverGameCenterID IS NULL OR ReceiverGameCenterID = 'alice'", [](int id) { return id != 129; }},
      {"ReceiverGameCenterID = 'alice'", [](int id) { return id % 7 == 0; }},
      {"", [](int id) { return id % 7 != 0 && id != 129; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const Answer a = c.where.empty() ? get(*http, "Messages") : read("Messages", c.where);
    ASSERT_EQ(a.status, 200);
    std::vector<int> got;
    for (const auto& m : a.body["data"])
      got.push_back(m["MessageID"].is_null() ? -1 : m["MessageID"].get<int>());
    // The hundred highest visible ids (more than a hundred have one, so the id-less one is never
    // among them), in the order they were added.
    std::vector<int> highest;
    std::copy_if(ids.begin(), ids.end(), std::back_inserter(highest), c.visible);
    std::sort(highest.rbegin(), highest.rend());
    // The minimum keeps resize from padding a short list with zeros, as it would for alice's 18.
    highest.resize(std::min<size_t>(highest.size(), 100));
    // Filters the ids in their shuffled order once more, because the sort above lost the order of
    // creation.
    std::vector<int> want;
    std::copy_if(ids.begin(), ids.end(), std::back_inserter(want),
                 [&](int id) { return std::find(highest.begin(), highest.end(), id) != highest.end(); });
    EXPECT_EQ(got, want);
    EXPECT_EQ(a.body["totalObjects"], want.size());
  }
}

TEST_P(ReadRules, NoReplyIsLargerThanFourMegabytesAndTheNewestRecordsAreKept) {
  if (!http) return;
  // 80 saves of 60 KiB make 4800 KiB, more than the 4096 KiB allowed; about 68 of them fit.
  const std::string save(60 * 1024, 's');
  std::string where;
  for (int i = 0; i < 80; ++i) {
    const std::string player = "p" + std::to_string(i);
    createSave(player, save);
    where += (where.empty() ? "" : " OR ") + std::string("PlayerID = '") + player + "'";
  }
  const auto r = http->Get(whereQuery("GameData", where));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  // The extra 64 KiB leave room for what surrounds the records in the reply.
  EXPECT_LE(r->body.size(), 4u * 1024 * 1024 + 64 * 1024);
  const json reply = json::parse(r->body);
  const size_t kept = reply["data"].size();
  EXPECT_GE(kept, 60u);
  EXPECT_LT(kept, 80u);
  EXPECT_EQ(reply["totalObjects"], kept);
  // The kept records are the last ones created, oldest first: with 68 kept they run from p12 to
  // p79.
  for (size_t i = 0; i < kept; ++i)
    EXPECT_EQ(reply["data"][i]["PlayerID"], "p" + std::to_string(80 - kept + i));
}

TEST_P(ReadRules, AWrongOrMissingKeyIsRefusedAndTouchesNothing) {
  if (!http) return;
  createSave("alice", "alice-save");
  // A real id, so that the updates below are refused for their keys and not for an unknown record.
  const std::string aliceId = read("GameData", "PlayerID = 'alice'").body["data"][0]["objectId"];
  const std::string id = kApplicationId, key = kSecretKey;
  const std::vector<httplib::Headers> wrong = {
      {},
      {{"application-id", id}},
      {{"secret-key", key}},
      {{"application-id", id}, {"secret-key", key.substr(0, 35)}},
      {{"application-id", id}, {"secret-key", key + "0"}},
      {{"application-id", key}, {"secret-key", id}},
      {{"application-id", id}, {"secret-key", "f9e8d7c6-b5a4-9382-7160-5f4e3d2c1b0a"}},
  };
  for (size_t i = 0; i < wrong.size(); ++i) {
    SCOPED_TRACE(i);
    auto stranger = service->client(wrong[i]);
    const std::string where = "PlayerID = 'alice'";
    // The unknown table answers 401 and not 404: keys are checked first, and a stranger cannot
    // learn which tables exist.
    for (const Answer& a : {get(*stranger, "GameData", &where), get(*stranger, "Nope"),
                            post(*stranger, "GameData", R"({"PlayerID": "mallory"})"),
                            put(*stranger, "GameData", aliceId, R"({"PlayerData": "overwritten"})")}) {
      EXPECT_EQ(a.status, 401);
      EXPECT_EQ(a.body["code"], 401);
    }
  }
  // Looks with the right keys for traces of the refused requests: no save for mallory, and alice's
  // unchanged.
  EXPECT_EQ(read("GameData", "PlayerID = 'mallory'").body["totalObjects"], 0);
  EXPECT_EQ(read("GameData", "PlayerID = 'alice'").body["data"][0]["PlayerData"], "alice-save");
}

// One instantiation per back end, so a failing test's name tells which database it ran on.
INSTANTIATE_TEST_SUITE_P(SQLite, ReadRules, ::testing::Values(Backend::Sqlite), backendName);
INSTANTIATE_TEST_SUITE_P(PostgreSQL, ReadRules, ::testing::Values(Backend::Postgres), backendName);

}  // namespace
}  // namespace kf::testing
