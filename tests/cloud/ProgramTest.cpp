// The real program, as a studio runs it: its command line, its start and stop, the message command
// beside a running server, and the date reply read by the game's own date client.
#include <ctime>

#include "cloud/CloudProgram.h"
#include "lumen/DateGetter.h"

namespace kf::testing {
namespace {

using nlohmann::json;

// Runs the cloud program as a child process and checks what a studio sees of it: exit status, the
// two output streams, signals and HTTP replies. A test starts Program with arguments and
// environment strings, waits in startServing for the port, talks to it over an HTTP client or raw
// sockets, then sends a signal and calls finish for the exit status. The database lives in a
// TempFolder, so two processes, or a stopped server and a later Service, can share one file. The
// last test needs no child process: it feeds the service's date reply to the game's own parser.
TEST(Program, BadArgumentsGiveOneLineNamingThemAndStatus2) {
  TempFolder folder;
  const std::string db = "sqlite:" + folder.file("cloud.sqlite");
  const std::string secret = "F9E8D7C6-B5A4-9382-7160-5F4E3D2C1B0";  // one digit short
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string names;
  };
  // A case that passes a single element of kKeys takes one key from the environment and types the
  // other on the command line, so the complaint must concern the typed one. Cases with an empty
  // environment check that a missing key is named too.
  const std::vector<Case> cases = {
      {{}, {}, "subcommand"},
      {{"serve", "--database", db, "--bogus"}, kKeys, "--bogus"},
      {{"serve"}, kKeys, "--database"},
      {{"serve", "--database", db}, {}, "--application-id"},
      {{"serve", "--database", db, "--application-id", kApplicationId}, {}, "--secret-key"},
      {{"serve", "--database", db, "--secret-key", secret}, {kKeys[0]}, "--secret-key"},
      {{"serve", "--database", db, "--application-id", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"},
       {kKeys[1]},
       "--application-id"},
      {{"serve", "--database", db, "--listen", "localhost"}, kKeys, "--listen"},
      {{"serve", "--database", db, "--listen", "127.0.0.1:65536"}, kKeys, "--listen"},
      {{"serve", "--database", db, "--threads", "0"}, kKeys, "--threads"},
      {{"serve", "--database", db, "--max-connections", "0"}, kKeys, "--max-connections"},
      {{"serve", "--database", db, "--trusted-proxy", "proxy.example"}, kKeys, "--trusted-proxy"},
      {{"serve", "--database", db, "--create-rate", "0"}, kKeys, "--create-rate"},
      {{"serve", "--database", db, "--cors-origin", "https://play.example.org/"}, kKeys, "--cors-origin"},
      {{"serve", "--database", db, "--cors-origin", "*"}, kKeys, "--cors-origin"},
      {{"serve", "--database", db, "--cors-origin", "https://Play.example.org"}, kKeys, "--cors-origin"},
      // A key typed twice, or where another argument goes: CLI11 would quote it.
      {{"serve", "--database", db, "--secret-key", kSecretKey, kSecretKey}, {kKeys[0]}, "not expected"},
      {{"serve", "--database", db, "--application-id=" + std::string(kApplicationId), kApplicationId},
       {kKeys[1]},
       "not expected"},
      {{"serve", "--database", db, "--threads", kSecretKey}, kKeys, "--threads"},
      {{"serve", "--database", "mysql://db"}, kKeys, "--database"},
      {{"serve", "--database", "sqlite:"}, kKeys, "--database"},
      {{"message", "--database", db, "--title", "t", "--body", "b"}, {}, "--id"},
      {{"message", "--database", db, "--title", "t", "--body", "b", "--id", "0"}, {}, "--id"},
      {{"message", "--database", db, "--title", "t", "--body", "b", "--id", "2", "--item", "notes"},
       {},
       "--amount"},
      {{"message", "--database", db, "--title", "t", "--body", "b", "--id", "2", "--amount", "x", "--item",
        "notes"},
       {},
       "--amount"},
  };
  for (const Case& c : cases) {
    Program p(c.args, c.env);
    EXPECT_EQ(p.finish(), 2) << c.names;
    EXPECT_EQ(p.out, "") << c.names;
    // Must stay an ASSERT before the next check: with empty output both find and size() - 1 give
    // npos, and the one-line check would pass.
    ASSERT_FALSE(p.err.empty()) << c.names;
    // The first newline is also the last character, so there is exactly one line and it is ended.
    EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << p.err;
    EXPECT_NE(p.err.find(c.names), std::string::npos) << p.err;
    // An error line may end up in logs, so it must not repeat a key, not even the one typed a
    // digit short or put in the place of another argument.
    for (const std::string& key : {secret, std::string(kSecretKey), std::string(kApplicationId)}) {
      EXPECT_EQ(p.err.find(key), std::string::npos) << p.err;
    }
  }
  // Arguments are checked before the database is opened, so a refused command leaves no file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(folder.file("cloud.sqlite")));

  Program help({"--help"});
  EXPECT_EQ(help.finish(), 0);
  EXPECT_NE(help.out.find("serve"), std::string::npos);
  EXPECT_NE(help.out.find("message"), std::string::npos);
}

TEST(Program, ServesWithKeysFromTheEnvironmentAndTakesMessagesBesideIt) {
  TempFolder folder;
  const std::string db = "sqlite:" + folder.file("cloud.sqlite");
  // Port 0 lets the system pick a free port, so tests running side by side do not collide;
  // startServing returns the port really taken.
  Program server({"serve", "--database", db, "--listen", "127.0.0.1:0", "--threads", "4"}, kKeys);
  const int port = startServing(server);
  ASSERT_GT(port, 0);
  auto http = clientFor(port);

  // A second process writes to the SQLite file while the server has it open.
  Program everybody({"message", "--database", db, "--title", "Welcome", "--body",
                     "<font color = '#FFD700'>hi</font>", "--id", "7", "--item", "notes", "--amount", "100"});
  // Waiting for the exit matters: the message must be stored before the read over HTTP below.
  ASSERT_EQ(everybody.finish(), 0) << everybody.err;
  Program personal({"message", "--database", db, "--title", "Yours", "--body", "b", "--id", "8", "--item",
                    "gems", "--amount", "3", "--receiver", "alice"});
  ASSERT_EQ(personal.finish(), 0) << personal.err;
  const std::string mine = "ReceiverGameCenterID IS NULL OR ReceiverGameCenterID = 'alice'";
  const Answer a = get(*http, "Messages", &mine);
  ASSERT_EQ(a.status, 200) << a.body;
  ASSERT_EQ(a.body["totalObjects"], 2);
  // The command prints the new record's objectId and a newline, which lets a script find the
  // message again. Records come in the order they were added, so the message for everybody is
  // first.
  EXPECT_EQ(everybody.out, a.body["data"][0]["objectId"].get<std::string>() + "\n");
  EXPECT_EQ(personal.out, a.body["data"][1]["objectId"].get<std::string>() + "\n");
  EXPECT_EQ(a.body["data"][0]["Body"], "<font color = '#FFD700'>hi</font>");
  EXPECT_EQ(a.body["data"][1]["Item"], "gems");
  // Without a condition no receiver is named, so alice's message is left out and 1 of the 2
  // remains.
  EXPECT_EQ(get(*http, "Messages").body["totalObjects"], 1);

  server.signal(SIGINT);
  EXPECT_EQ(server.finish(), 0);
  // Standard output stays empty while serving; whatever the server reports goes to the error
  // stream, and the secret key must not appear there.
  EXPECT_EQ(server.out, "");
  EXPECT_EQ(server.err.find(kSecretKey), std::string::npos);
}

// Each --cors-origin given counts, not only the last.
TEST(Program, EveryCorsOriginGivenIsAnswered) {
  TempFolder folder;
  Program server({"serve", "--database", "sqlite:" + folder.file("cloud.sqlite"), "--listen", "127.0.0.1:0",
                  "--cors-origin", "http://a.example", "--cors-origin", "https://b.example:8443"},
                 kKeys);
  const int port = startServing(server);
  ASSERT_GT(port, 0);
  // A plain client without the two keys, as a browser sends its preflight before it may add custom
  // headers.
  httplib::Client browser("127.0.0.1", port);
  for (const char* origin : {"http://a.example", "https://b.example:8443"}) {
    const auto r = browser.Options("/v1/data/GameData", {{"Origin", origin},
                                                         {"Access-Control-Request-Method", "POST"},
                                                         {"Access-Control-Request-Headers", "secret-key"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 204) << origin;
    // The reply has to name the very origin that asked; a browser accepts neither a list nor
    // another allowed origin here.
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), origin);
  }
  server.signal(SIGINT);
  EXPECT_EQ(server.finish(), 0);
}

TEST(Program, SigtermLetsTheRequestUnderWayFinish) {
  TempFolder folder;
  const std::string db = "sqlite:" + folder.file("cloud.sqlite");
  Program server({"serve", "--database", db, "--listen", "127.0.0.1:0"}, kKeys);
  const int port = startServing(server);
  ASSERT_GT(port, 0);

  // The head of a request, answered by "100 Continue" once a worker reads it; then the signal: the
  // server stops accepting, the body arrives, the reply comes.
  const std::string body = R"({"PlayerID": "alice", "PlayerData": "saved while stopping"})";
  // Content-Length announces a body that is held back, so the request stays under way for as long
  // as the test wants.
  const std::string head = std::string("POST /v1/data/GameData HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
                           "application-id: " + kApplicationId + "\r\nsecret-key: " + kSecretKey +
                           "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  // A raw socket, because an HTTP client would send head and body in one go and leave no gap for
  // the signal.
  const int s = connectTo(port);
  ASSERT_GE(s, 0);
  // MSG_NOSIGNAL turns a connection closed by the server into a failed send; without it SIGPIPE
  // would end the whole test process.
  ASSERT_EQ(::send(s, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(readReply(s).rfind("HTTP/1.1 100 Continue", 0), 0u);
  server.signal(SIGTERM);
  bool refused = false;
  // The signal is handled some time after it is sent, so the port is probed until a connection
  // fails: 500 tries 10 ms apart, about 5 s at most. A probe that gets through is closed at once
  // so that it does not linger as an open connection.
  for (int i = 0; i < 500 && !refused; ++i) {
    const int probe = connectTo(port);
    refused = probe < 0;
    if (!refused) ::close(probe);
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(refused) << "the server kept accepting after SIGTERM";
  // Sent once new connections are refused, which proves that the stop had begun before the body
  // arrived.
  ASSERT_EQ(::send(s, body.data(), body.size(), MSG_NOSIGNAL), static_cast<ssize_t>(body.size()));
  const std::string reply = readReply(s);
  ::close(s);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  EXPECT_NE(reply.find("saved while stopping"), std::string::npos);
  EXPECT_EQ(server.finish(), 0) << server.err;

  // It was written, and the file serves again.
  Service again(db);
  // The first process has ended by now, so this read comes from the file and not from the old
  // server's memory.
  auto http = again.client();
  const std::string where = "PlayerID = 'alice'";
  EXPECT_EQ(get(*http, "GameData", &where).body["data"][0]["PlayerData"], "saved while stopping");
}

TEST(Program, SigtermEndsPromptlyWithIdleKeptAliveAndSilentConnectionsOpen) {
  TempFolder folder;
  Program server({"serve", "--database", "sqlite:" + folder.file("cloud.sqlite"), "--listen", "127.0.0.1:0"},
                 kKeys);
  const int port = startServing(server);
  ASSERT_GT(port, 0);
  std::vector<int> sockets;
  // Even numbers get a reply and stay open, odd ones stay silent: 20 of each, with number 0 also
  // left in the middle of a second request.
  for (int i = 0; i < 40; ++i) {
    const int s = connectTo(port);
    ASSERT_GE(s, 0);
    sockets.push_back(s);
    if (i % 2 == 1) continue;  // silent: never sends a byte
    // Kept alive after a reply; and one more with half a head sent.
    ASSERT_TRUE(sendAll(s, "GET /time HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Reading the reply first makes sure the connection has been served and is idle when the
    // signal comes.
    ASSERT_EQ(readReply(s).rfind("HTTP/1.1 200", 0), 0u);
    if (i == 0) {
      ASSERT_TRUE(sendAll(s, "GET /time HTTP/1.1\r\nHo"));
    }
  }
  const auto signalled = std::chrono::steady_clock::now();
  server.signal(SIGTERM);
  EXPECT_EQ(server.finish(), 0) << server.err;
  // Before, it waited out the kept-alive connections (5 s); a generous bound for slow builds.
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2s);
  // The server must have closed its end of the connections, whichever of the three states they
  // were in.
  for (size_t i = 0; i < sockets.size(); ++i) {
    EXPECT_TRUE(closedByService(sockets[i])) << "connection " << i << ": " << std::strerror(errno);
    ::close(sockets[i]);
  }
}

TEST(Program, AnAnsweredWriteSurvivesAKillRightAfter) {
  TempFolder folder;
  const std::string db = "sqlite:" + folder.file("cloud.sqlite");
  std::string id;
  {
    // The inner block destroys this Program before the file is opened again below.
    Program server({"serve", "--database", db, "--listen", "127.0.0.1:0"}, kKeys);
    const int port = startServing(server);
    ASSERT_GT(port, 0);
    auto http = clientFor(port);
    const Answer a = post(*http, "GameData", R"({"PlayerID": "alice", "PlayerData": "before the kill"})");
    // The kill comes before the status is even checked, to leave the server as little time as
    // possible between its answer and its end. SIGKILL cannot be caught, so nothing can be flushed
    // on the way out.
    server.signal(SIGKILL);
    ASSERT_EQ(a.status, 200);
    id = a.body["objectId"];
    // A process ended by a signal has no exit status of its own, and finish reports -1.
    EXPECT_EQ(server.finish(), -1);
  }
  Service again(db);
  auto http = again.client();
  const std::string where = "PlayerID = 'alice'";
  const Answer a = get(*http, "GameData", &where);
  // One record with the id from the answer: the write was neither lost nor stored twice.
  ASSERT_EQ(a.body["totalObjects"], 1);
  EXPECT_EQ(a.body["data"][0]["objectId"], id);
}

TEST(Program, TheDateReplyIsReadByTheGamesDateClient) {
  TempFolder folder;
  Service service("sqlite:" + folder.file("cloud.sqlite"));
  httplib::Client plain("127.0.0.1", service.port);  // the date client sends no keys
  for (const char* path : {"/time", "/time/scripts/clock-8/time_request.php"}) {
    // The two clock readings enclose the request, since the second may change while it is being
    // answered.
    const std::time_t before = std::time(nullptr);
    const auto r = plain.Get(path);
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    std::tm local{};
    localtime_r(&before, &local);
    // tm_gmtoff counts seconds east of UTC and the parser takes minutes: 7200 becomes 120.
    const auto date = DateGetter::parseReply(r->body, static_cast<int>(local.tm_gmtoff / 60));
    ASSERT_TRUE(date) << r->body;
    // The game reads every date as one of 2015; the rest is the server's local time now.
    bool matches = false;
    // Tries the seconds from before to after; a request begun at 12:00:00 and finished at 12:00:01
    // may carry either time.
    for (std::time_t t = before; t <= after; ++t) {
      localtime_r(&t, &local);
      // tm_mon counts from 0, hence the + 1. The year is fixed at 2015 to match what the parser
      // returns.
      const auto expected = kf::DateTime::fromLocal(
          {2015, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 0},
          static_cast<int>(local.tm_gmtoff / 60));
      matches = matches || expected == *date;
    }
    EXPECT_TRUE(matches) << r->body;
  }
}

}  // namespace
}  // namespace kf::testing
