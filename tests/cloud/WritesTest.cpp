// Creation and update of records, the checks on a body, and many clients writing at once. Runs
// against both back ends.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <regex>

#include "cloud/CloudTestKit.h"

namespace kf::testing {
namespace {

using nlohmann::json;

// Creates and updates records over HTTP and then reads them back, to check the reply and also what
// was really stored. Refused requests are followed by a read showing that the old content stayed.
// saveOf is the usual way back to a player's save; rawSql goes straight to the database for states
// and tables the service does not offer. Two tests write from many threads at once, each thread
// with its own client, and look at the results after joining them. The suite runs once per back
// end, and a test returns at once when the fixture has no client.
class Writes : public CloudTest {
 protected:
  json saveOf(const std::string& player) {
    // The name is pasted into the condition unescaped, so it must not contain a single quote.
    const Answer a = read("GameData", "PlayerID = '" + player + "'");
    EXPECT_EQ(a.status, 200);
    // Null unless there is exactly one record, so a missing save and a doubled one both fail a
    // comparison with the expected content.
    return a.body["totalObjects"] == 1 ? a.body["data"][0] : json();
  }
};

TEST_P(Writes, CreatedRecordsGetAnIdAndTimesAndUpdatesChangeOnlyWhatTheyName) {
  if (!http) return;
  const Answer created = post(*http, "GameData", R"({"PlayerID": "alice", "PlayerData": "{\"level\":1}"})");
  ASSERT_EQ(created.status, 200) << created.body;
  const json& record = created.body;
  EXPECT_TRUE(
      std::regex_match(record["objectId"].get<std::string>(),
                       std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // The times are milliseconds since 1970; 60000 allows a minute between the server's clock
  // reading and this one.
  EXPECT_NEAR(record["created"].get<double>(), static_cast<double>(now), 60000);
  EXPECT_EQ(record["updated"], record["created"]);
  // The reply to a create is the whole record, just as a later read returns it.
  EXPECT_EQ(saveOf("alice"), record);

  // The service's own columns in a body are ignored; the others change, the rest stay.
  const std::string id = record["objectId"];
  const Answer updated =
      put(*http, "GameData", id,
          R"({"PlayerData": "{\"level\":2}", "objectId": "X", "created": 1, "updated": 2})");
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.body["objectId"], id);
  EXPECT_EQ(updated.body["created"], record["created"]);
  // Not strictly greater, because both requests may fall within the same millisecond.
  EXPECT_GE(updated.body["updated"], record["created"]);
  EXPECT_EQ(updated.body["PlayerID"], "alice");
  EXPECT_EQ(updated.body["PlayerData"], "{\"level\":2}");
  EXPECT_EQ(saveOf("alice"), updated.body);

  // The id is compared whole and as plain data: neither the SQL in the second nor the real id with
  // one more character may reach alice's record.
  for (const std::string& unknown : {std::string("no-such-id"), std::string("x' OR '1' = '1"), id + "0"}) {
    const Answer a = put(*http, "GameData", unknown, R"({"PlayerData": "lost"})");
    EXPECT_EQ(a.status, 404) << unknown;
    EXPECT_EQ(a.body["code"], 404);
  }
  EXPECT_EQ(saveOf("alice")["PlayerData"], "{\"level\":2}");
}

TEST_P(Writes, BadBodiesAreRefusedWithNothingWritten) {
  if (!http) return;
  const std::string id = createSave("alice", "kept");
  // Too large for one record, whereas the 40 KiB save further down is accepted.
  const std::string big(70 * 1024, 'x');
  struct Case {
    std::string body;
    int status;
  };
  const std::vector<Case> cases = {
      {R"(["PlayerID", "mallory"])", 400},
      {R"("PlayerID")", 400},
      {"{\"PlayerID\": \"mallory\"", 400},
      {"", 400},
      {R"({"PlayerID": "mallory", "Nope": 1})", 400},
      {R"({"PlayerID": "mallory", "PlayerData": 5})", 400},
      {R"({"PlayerID": "mallory", "PlayerData": {"level": 1}})", 400},
      {R"({"PlayerID": "mallory", "PlayerData": "a\u0000b"})", 400},
      {R"({"PlayerID": "mallory", "PlayerData": ")" + big + "\"}", 413},
      {R"({"PlayerID": "mallory", "PlayerData": ")" + std::string(2 * 1024 * 1024, 'x') + "\"}", 413},
  };
  for (const Case& c : cases) {
    // Shortened, or a failure would print a body of 2 MiB.
    SCOPED_TRACE(c.body.substr(0, 60));
    // The same body is tried as a create and as an update of alice's record, as both must make the
    // same checks.
    for (const Answer& a : {post(*http, "GameData", c.body), put(*http, "GameData", id, c.body)}) {
      EXPECT_EQ(a.status, c.status) << a.body;
      EXPECT_EQ(a.body["code"], c.status);
    }
  }
  // The null shows that no create got through, the next line that no update did.
  EXPECT_TRUE(saveOf("mallory").is_null());
  EXPECT_EQ(saveOf("alice")["PlayerData"], "kept");

  // A record grown past the limit by an update is refused too, and stays as it was.
  const std::string half(40 * 1024, 'y');
  const std::string grown = createSave("grown", half);
  // Both values are 40 KiB and pass alone, but the record would reach 80 KiB. The limit must
  // therefore be applied to the merged record and not just to the body sent.
  EXPECT_EQ(put(*http, "GameData", grown, json{{"PlayerID", half}}.dump()).status, 413);
  EXPECT_EQ(saveOf("grown")["PlayerData"], half);
}

TEST_P(Writes, TheInboxIsTheStudiosAndOnlyItsReadMarkIsTheGames) {
  if (!http) return;
  // Added through the service object, the studio's way in, since a POST to this table is refused
  // below.
  cloud::NewMessage m{"for alice", "text", 2, std::string("notes"), 100, std::string("alice")};
  ASSERT_TRUE(service->service->addMessage(m).ok());
  const std::string where = "ReceiverGameCenterID = 'alice'";
  const std::string id = read("Messages", where).body["data"][0]["objectId"];

  EXPECT_EQ(
      post(*http, "Messages", R"({"Title": "free diamonds", "Item": "diamonds", "Amount": 999})").status,
      403);
  EXPECT_EQ(put(*http, "Messages", id, R"({"Amount": 999999})").status, 403);
  // One forbidden column refuses the whole update, even beside the permitted read mark.
  EXPECT_EQ(put(*http, "Messages", id, R"({"HasBeenRead": true, "Item": "diamonds"})").status, 403);
  // The column is permitted but the type is wrong, hence 400 and not 403.
  EXPECT_EQ(put(*http, "Messages", id, R"({"HasBeenRead": "yes"})").status, 400);
  // The refused message had no receiver and would be visible to everybody, so a count of 0 proves
  // it was not stored.
  EXPECT_EQ(get(*http, "Messages").body["totalObjects"], 0);

  const Answer marked = put(*http, "Messages", id, R"({"HasBeenRead": true})");
  ASSERT_EQ(marked.status, 200) << marked.body;
  const json message = read("Messages", where).body["data"][0];
  EXPECT_EQ(message["HasBeenRead"], true);
  // The amount is still the studio's, after the refused updates and the accepted one.
  EXPECT_EQ(message["Amount"], 100);
  EXPECT_EQ(message["Item"], "notes");
}

TEST_P(Writes, UnknownTablesAndPathsGive404InJson) {
  if (!http) return;
  const std::string where = "PlayerID = 'a'";
  // Table names are matched by case, so gamedata is unknown. A path that is too deep and a DELETE
  // get the same JSON error as an unknown table.
  for (const Answer& a : {get(*http, "Nope"), get(*http, "gamedata", &where), post(*http, "Nope", "{}"),
                          put(*http, "Nope", "id", "{}"), answer(http->Get("/v1/data/GameData/x/y")),
                          answer(http->Get("/v1/other")), answer(http->Delete("/v1/data/GameData/x"))}) {
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body["code"], 404);
    EXPECT_TRUE(a.body["message"].is_string());
  }
}

TEST_P(Writes, FortyClientsWritingAtOnceLoseNothing) {
  if (!http) return;
  constexpr int kClients = 40, kUpdates = 10;
  std::vector<std::thread> clients;
  clients.reserve(kClients);
  std::atomic<int> failures{0};
  for (int i = 0; i < kClients; ++i) {
    // i is captured by value, because the loop changes it while the thread runs.
    clients.emplace_back([&, i] {
      auto c = service->client();
      const std::string player = "player-" + std::to_string(i);
      const Answer created = post(*c, "GameData", json{{"PlayerID", player}, {"PlayerData", "0"}}.dump());
      // Without a record there is no id to update, so the thread stops here. The cast to void lets
      // the lambda count and return in one statement.
      if (created.status != 200) return void(++failures);
      for (int n = 1; n <= kUpdates; ++n) {
        const std::string data = json{{"player", i}, {"round", n}}.dump();
        // Each update waits for its reply before the next is sent, so a player's rounds reach the
        // server in order. In all there are 40 creates and 400 updates.
        if (put(*c, "GameData", created.body["objectId"], json{{"PlayerData", data}}.dump()).status != 200) {
          ++failures;
        }
      }
    });
  }
  // The threads must have ended before the counter and the saves are read.
  for (auto& t : clients) t.join();
  EXPECT_EQ(failures, 0);
  std::set<std::string> ids;
  for (int i = 0; i < kClients; ++i) {
    const json save = saveOf("player-" + std::to_string(i));
    ASSERT_TRUE(save.is_object()) << i;
    // The last round, 10, must be the one left. The outer parentheses are needed because the macro
    // would otherwise split its arguments at the commas inside the braces.
    EXPECT_EQ(json::parse(save["PlayerData"].get<std::string>()), (json{{"player", i}, {"round", kUpdates}}));
    ids.insert(save["objectId"].get<std::string>());
  }
  // Forty different ids, so no two creates were given the same one.
  EXPECT_EQ(ids.size(), static_cast<size_t>(kClients));
}

TEST_P(Writes, APlayerIdHasOneRecordAndASecondOneIsRefusedWith409) {
  if (!http) return;
  const std::string alice = createSave("alice", "alice-save");
  const std::string bob = createSave("bob", "bob-save");
  struct Case {
    std::string name;
    // Held as a function so that the request is sent when its turn comes in the loop, not while
    // the table is being built.
    std::function<Answer()> request;
    int status;
  };
  // The order matters: bob's record first fails to become alice, then becomes robert, and that
  // frees the id bob for the create after it. Moving a case changes the statuses expected of the
  // later ones.
  const std::vector<Case> cases = {
      {"a second create",
       [&] { return post(*http, "GameData", R"({"PlayerID": "alice", "PlayerData": "x"})"); }, 409},
      {"an update onto another's id", [&] { return put(*http, "GameData", bob, R"({"PlayerID": "alice"})"); },
       409},
      {"an update keeping its own id",
       [&] { return put(*http, "GameData", alice, R"({"PlayerID": "alice", "PlayerData": "alice-2"})"); },
       200},
      {"an update onto a free id", [&] { return put(*http, "GameData", bob, R"({"PlayerID": "robert"})"); },
       200},
      {"a create with the id given up", [&] { return post(*http, "GameData", R"({"PlayerID": "bob"})"); },
       200},
      // Records of no player are not anybody's: any number of them.
      {"no player id", [&] { return post(*http, "GameData", R"({"PlayerData": "n1"})"); }, 200},
      {"no player id again", [&] { return post(*http, "GameData", R"({"PlayerID": null})"); }, 200},
  };
  for (const Case& c : cases) {
    const Answer a = c.request();
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body;
    // A record has no code field, so the default of 200 stands in for it on success; an error must
    // carry its own status.
    EXPECT_EQ(a.body.value("code", 200), c.status) << c.name;
  }
  EXPECT_EQ(saveOf("alice")["PlayerData"], "alice-2");
  // The renamed record keeps its objectId and, as the next line checks, its content.
  EXPECT_EQ(saveOf("robert")["objectId"], bob);
  EXPECT_EQ(saveOf("robert")["PlayerData"], "bob-save");
  EXPECT_EQ(read("GameData", "PlayerID = 'alice'").body["totalObjects"], 1);

  // Sixteen devices of one new player creating its record at once: one record, fifteen refusals.
  std::vector<std::thread> devices;
  std::atomic<int> created{0}, refused{0};
  for (int i = 0; i < 16; ++i) {
    devices.emplace_back([&, i] {
      auto c = service->client();
      const int status =
          post(*c, "GameData", json{{"PlayerID", "carol"}, {"PlayerData", std::to_string(i)}}.dump()).status;
      // The conditional picks one of the two counters and increments it; refused counts every
      // status but 200.
      ++(status == 200 ? created : refused);
    });
  }
  for (auto& d : devices) d.join();
  // Looking for the id first and inserting afterwards would let two devices through together, so
  // this race needs a rule that the database itself enforces.
  EXPECT_EQ(created, 1);
  EXPECT_EQ(refused, 15);
  EXPECT_EQ(read("GameData", "PlayerID = 'carol'").body["totalObjects"], 1);
}

// The first column of the first row a statement gives, run straight on the database; -1 for none.
long rawSql(const std::string& database, const std::string& sql) {
  long value = -1;
  if (database.rfind("sqlite:", 0) == 0) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(database.substr(7).c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // One step is enough: it runs a statement without rows to its end, or gives the first row of a
    // query.
    const int step = sqlite3_step(statement);
    EXPECT_TRUE(step == SQLITE_ROW || step == SQLITE_DONE) << sqlite3_errmsg(db);
    if (step == SQLITE_ROW) value = sqlite3_column_int64(statement, 0);
    // The statement goes before the connection, because sqlite3_close refuses to close while one
    // is left.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
  }
  PGconn* conn = PQconnectdb(database.c_str());
  PGresult* result = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  EXPECT_TRUE(status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) << PQerrorMessage(conn);
  // libpq hands values over as text, so the number has to be parsed.
  if (status == PGRES_TUPLES_OK && PQntuples(result) > 0) value = std::atol(PQgetvalue(result, 0, 0));
  PQclear(result);
  PQfinish(conn);
  return value;
}

TEST_P(Writes, ADatabaseWithSeveralRecordsOfAPlayerKeepsTheOldestAndMovesTheOthersAside) {
  if (!http) return;
  createSave("alice", "first");
  createSave("bob", "bob-save");
  // The client and then the service are let go before the table is altered behind their backs; the
  // clean-up under test happens when a new service opens the database.
  http = nullptr;
  service = nullptr;
  // As a database made before the unique index could hold them.
  rawSql(database, R"(DROP INDEX "GameData_PlayerID_unique")");
  // Their created times of 1 to 3 lie far before those of the two real saves, yet the test expects
  // the real ones to be kept. What counts as oldest is thus the order of insertion, not the
  // created column.
  for (const char* row : {"('DUP-1', 1, 1, 'alice', 'second')", "('DUP-2', 2, 2, 'alice', 'third')",
                          "('DUP-3', 3, 3, 'bob', 'bob-2')"}) {
    rawSql(
        database,
        std::string(
            R"(INSERT INTO "GameData" ("objectId", "created", "updated", "PlayerID", "PlayerData") VALUES )") +
            row);
  }
  // Makes sure the setup worked: first, second and third are all there before the service opens.
  EXPECT_EQ(rawSql(database, R"(SELECT count(*) FROM "GameData" WHERE "PlayerID" = 'alice')"), 3);

  service = std::make_unique<Service>(database);
  ASSERT_TRUE(service->ok());
  http = service->client();
  EXPECT_EQ(read("GameData", "PlayerID = 'alice'").body["data"].size(), 1u);
  EXPECT_EQ(saveOf("alice")["PlayerData"], "first");
  EXPECT_EQ(saveOf("bob")["PlayerData"], "bob-save");
  // The refusal shows that the unique rule is in force again after the clean-up.
  EXPECT_EQ(post(*http, "GameData", R"({"PlayerID": "alice"})").status, 409);
  // Nothing lost: the younger records are kept, whole, beside the table.
  EXPECT_EQ(rawSql(database, R"(SELECT count(*) FROM "GameDataDuplicates")"), 3);
  EXPECT_EQ(rawSql(database, R"(SELECT count(*) FROM "GameDataDuplicates" WHERE "PlayerData" = 'third')"), 1);
  // The first save of alice and of bob: 2 here and 3 set aside account for all 5 rows, and the
  // refused create added none.
  EXPECT_EQ(rawSql(database, R"(SELECT count(*) FROM "GameData")"), 2);
}

// Both back ends run the same tests, so a difference in how they store or lock shows up as a
// failure of one suite alone.
INSTANTIATE_TEST_SUITE_P(SQLite, Writes, ::testing::Values(Backend::Sqlite), backendName);
INSTANTIATE_TEST_SUITE_P(PostgreSQL, Writes, ::testing::Values(Backend::Postgres), backendName);

}  // namespace
}  // namespace kf::testing
