// The game's cloud client against the real keyfall-cloud program on loopback (SQLite): the save it
// creates, updates and downloads, the messages it takes and marks, and what it does when the service is
// missing, slow, redirects or answers nonsense. The last test runs the real game headless against it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cloud/CloudProgram.h"
#include "game/ShellTestKit.h"
#include "keyfall/main/Main.h"
#include "keyfall/player/Backendless.h"
#include "keyfall/player/SharedInterface.h"
#include "lumen/Memory.h"
#include "native/GameService.h"
#include "platform/Runtime.h"
#include "platform/net/HttpClient.h"
#include "storage/TestDisk.h"
#include "support/HeadlessRun.h"
#include "support/TempFolder.h"

namespace kf::testing {
namespace {

using nlohmann::json;
using testsupport::TempFolder;
namespace SI = SharedInterface;

// Two ids of 32 characters. Most tests sign in with the first; the second receives a message that
// the first player must not get.
const std::string kMe = "3f0c9a2e5b7d41c8a6e2f9b0d1c4e7a5";
const std::string kOther = "9d8c7b6a5f4e3d2c1b0a9f8e7d6c5b4a";

// Wraps a text in single quotes for a `where` filter and doubles the quotes inside it, so o'brien
// becomes 'o''brien'. The fixture's own lookups depend on this when an id contains quotes.
std::string literal(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// Gives the game a fixed player id in place of a real sign-in, so a test can come back as the same
// player or switch to another one.
class SignedInAs final : public GameService {
 public:
  explicit SignedInAs(std::string id) : id_(std::move(id)) {}
  std::string signIn() override { return id_; }

 private:
  std::string id_;
};

using Requests = std::vector<Backendless::AnsweredRequest>;

// Requests in the order they were answered may come in any order: compare them sorted.
Requests sorted(Requests r) {
  // Orders by method, then table, then status, so expected lists have to be written in that order:
  // GET GameData, GET Messages, POST GameData.
  std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) {
    return std::tie(a.method, a.table, a.status) < std::tie(b.method, b.table, b.status);
  });
  return r;
}

// A stand-in for a service that misbehaves: every request gets `reply`.
class FakeService {
 public:
  explicit FakeService(httplib::Server::Handler reply) {
    // Each registration below copies this handler and the reply inside it. A reply that keeps
    // state must therefore capture it by reference, and as the server calls it on its own threads,
    // shared counters and flags are atomic.
    auto counted = [this, reply = std::move(reply)](const httplib::Request& q, httplib::Response& r) {
      ++hits;
      reply(q, r);
    };
    server_.Get(".*", counted);
    server_.Post(".*", counted);
    server_.Put(".*", counted);
    server_.set_keep_alive_max_count(1);  // so that stopping waits for no idle connection
    // Binding here, before the thread starts, means that the port is known and base() can be used
    // as soon as the constructor returns.
    port = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the server runs would be missed and leave the thread waiting.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeService() {
    // The stop makes listen_after_bind return, which lets the join finish. The join has to come
    // before the members go, because the thread uses server_.
    server_.stop();
    thread_.join();
  }
  // The handlers and the thread hold `this`, so the object must stay where it was built.
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port) + "/v1/data/"; }

  int port = 0;
  std::atomic<int> hits{0};

 private:
  httplib::Server server_;
  std::thread thread_;
};

// Runs the real service on a fresh database for each test and the real shell of the game against
// it. Tests call start to launch the game, change its state, call settle to let the traffic
// finish, then compare `answered` with what the service holds. The service is read through `http`,
// a client separate from the game's, so a check doesn't rest on the game's own view.
class CloudClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system choose a free one, so test runs don't collide. The program prints its
    // choice, which startServing reads.
    server_ = std::make_unique<Program>(
        std::vector<std::string>{"serve", "--database", "sqlite:" + folder_.file("cloud.sqlite"), "--listen",
                                 "127.0.0.1:0", "--threads", "4"},
        kKeys);
    port_ = startServing(*server_);
    // startServing gives 0 when the first line isn't the expected one. A fatal failure here keeps
    // the test body from running without a service.
    ASSERT_GT(port_, 0);
    http = clientFor(port_);
  }
  void TearDown() override {
    // The game goes down first, while the service it talks to is still there; the process-wide
    // state it used is reset after that.
    stop();
    Backendless::reset();
    GameService::set(nullptr);
    // The game's connections are kept alive for its next request: a gentle stop would wait them out.
    server_->signal(SIGKILL);
    // The exit status is not checked: a program ended by a signal gives -1 here.
    server_->finish();
  }

  Backendless::Config cloud() const {
    return {"http://127.0.0.1:" + std::to_string(port_) + "/v1/data/", kApplicationId, kSecretKey};
  }

  // One start of the game on this device's data folder, signed in as `player`, run until the cloud
  // has nothing more to answer. The requests answered so far are taken.
  void start(const std::string& player, const Backendless::Config& config,
             const std::string& device = "device") {
    // A previous run is taken down before the global state it uses is reset. The data folder is
    // left alone, so a second start with the same device name finds what the first one stored.
    stop();
    testsupport::resetGameState();
    // The address, the keys and the player must be in place before shell->start(), because
    // starting already sends requests.
    Backendless::configure(config);
    GameService::set(std::make_unique<SignedInAs>(player));
    kf::Runtime::Options o;
    o.seed = 5;
    o.device.dataDir = folder_.file(device);
    o.device.osDescription = "Linux 6.1 x86_64";
    runtime = std::make_unique<kf::Runtime>(o);
    // The HTTP client is polled between frames, so it is the stepping of the runtime in settle
    // that drives the game's replies.
    runtime->addBetweenFrames([] { kf::HttpClient::get().poll(); });
    shell = std::make_shared<Main>();
    runtime->stage().addChild(shell);
    shell->start();
    settle();
  }
  void start(const std::string& player) { start(player, cloud()); }
  void stop() {
    // Before the first start there is no shell, and nothing to take down.
    if (shell) shelltest::takeDown(shell, runtime);
  }

  // Frames until no request is out (and none was started by the last replies).
  void settle() {
    // Three frames in a row without a request count as quiet, and a new request sets the count
    // back: 1, 2, request, 0, 1, 2, 3. The limit of 3000 frames ends the loop even if a request
    // never finishes.
    for (int quiet = 0, i = 0; quiet < 3 && i < 3000; ++i) {
      kf::HttpClient::get().waitForActivity(5);
      runtime->step();
      quiet = kf::HttpClient::get().inFlight() == 0 ? quiet + 1 : 0;
    }
    // Taking the list empties it at the source, so `answered` covers just the time since the
    // previous settle. After a start and then one upload it holds the PUT alone.
    answered = Backendless::takeAnsweredRequests();
  }

  // The GameData records of a player, as the service holds them.
  json saves(const std::string& player) {
    // The result is an array, empty when the player has no record. PlayerData inside a record is
    // itself JSON text, so callers parse it a second time.
    const std::string where = "PlayerID = " + literal(player);
    Answer a = get(*http, "GameData", &where);
    EXPECT_EQ(a.status, 200) << a.body;
    return a.body["data"];
  }
  std::string createSave(const std::string& player, const json& save) {
    // The save is dumped to text first and then placed as a string in the outer object, the form
    // in which the game's own uploads are read back.
    Answer a = post(*http, "GameData", json{{"PlayerID", player}, {"PlayerData", save.dump()}}.dump());
    EXPECT_EQ(a.status, 200) << a.body;
    return a.body.value("objectId", "");
  }
  // A message added as the studio adds one; its objectId.
  std::string message(int id, const std::string& item, int amount, const std::string& receiver = "") {
    // A second run of the program writes to the same database file that the serving one has open,
    // so the message is there for the next request without a restart.
    std::vector<std::string> args = {"message",
                                     "--database",
                                     "sqlite:" + folder_.file("cloud.sqlite"),
                                     "--title",
                                     "Title " + std::to_string(id),
                                     "--body",
                                     "Body",
                                     "--id",
                                     std::to_string(id),
                                     "--item",
                                     item,
                                     "--amount",
                                     std::to_string(amount)};
    // Without a receiver the message is for every player; with one it is personal and has a read
    // mark of its own.
    if (!receiver.empty()) args.insert(args.end(), {"--receiver", receiver});
    Program p(args);
    // finish also drains the pipes, so `out` is complete only after it.
    EXPECT_EQ(p.finish(), 0) << p.err;
    return p.out.substr(0, p.out.find('\n'));
  }
  // Whether the service has this player's message marked read.
  bool markedRead(const std::string& receiver, const std::string& objectId) {
    // The filter narrows the list to the receiver and the loop then looks for the id. An id that
    // isn't found is reported as a failure, so that EXPECT_FALSE can't pass merely because the
    // message is absent.
    const std::string where = "ReceiverGameCenterID = " + literal(receiver);
    const Answer a = get(*http, "Messages", &where);
    for (const json& m : a.body["data"])
      if (m["objectId"] == objectId) return m["HasBeenRead"] == true;
    ADD_FAILURE() << "no message " << objectId;
    return false;
  }
  // Titles in inbox order. The list starts with "WELCOME!", which comes from the game and not from
  // the service.
  std::vector<std::string> inboxTitles() const {
    std::vector<std::string> titles;
    for (const auto& m : SI::messages) titles.push_back(m.title);
    return titles;
  }

  int port() const { return port_; }
  std::string device() const { return folder_.file("device"); }

  std::unique_ptr<kf::Runtime> runtime;
  std::shared_ptr<Main> shell;
  std::unique_ptr<httplib::Client> http;
  Requests answered;

 private:
  // Declared before server_ and so destroyed after it: the folder with the database outlives the
  // program that uses it.
  TempFolder folder_;
  std::unique_ptr<Program> server_;
  int port_ = 0;
};

TEST_F(CloudClient, TheFirstStartCreatesOneRecordThatRoundsUpdateAndLaterStartsFind) {
  start(kMe);
  // The read finds no record, so the game creates one; the messages are fetched in the same start.
  EXPECT_EQ(sorted(answered),
            (Requests{{"GET", "GameData", 200}, {"GET", "Messages", 200}, {"POST", "GameData", 200}}));
  json records = saves(kMe);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Backendless::state.objectID, records[0]["objectId"]);
  EXPECT_FALSE(Backendless::state.isGameNotUpdated);
  const json created = json::parse(records[0]["PlayerData"].get<std::string>());
  EXPECT_EQ(created["gameCenterID"], kMe);
  EXPECT_EQ(created["totalGamesPlayed"], 0);

  // A round ends: the game-over screen uploads.
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::totalGamesPlayed, kf::Value(1)));
  // Coins are kept as `notes`, so this changes a second field of the save beside the round count.
  ASSERT_TRUE(SI::getItem(SI::ITEM_COINS, 40));
  Backendless::syncPlayerData();
  settle();
  EXPECT_EQ(answered, (Requests{{"PUT", "GameData", 200}}));
  records = saves(kMe);
  ASSERT_EQ(records.size(), 1u);
  // Both sides are parsed before they are compared, so the order of keys and the spacing don't
  // matter.
  EXPECT_EQ(json::parse(records[0]["PlayerData"].get<std::string>()), json::parse(SI::stringifyData()));

  start(kMe);
  // Device and cloud have the same round count now, so this start neither creates nor uploads
  // anything.
  EXPECT_EQ(sorted(answered), (Requests{{"GET", "GameData", 200}, {"GET", "Messages", 200}}));
  EXPECT_EQ(saves(kMe).size(), 1u);
  EXPECT_EQ(Backendless::state.objectID, records[0]["objectId"]);
}

TEST_F(CloudClient, ANewerCloudSaveBlocksUploadsAndMessagesUntilItIsDownloaded) {
  start(kMe);  // the device's own save, 0 rounds
  // Starting from the game's own output keeps every field a save needs; just the ones under test
  // are changed.
  json newer = json::parse(SI::stringifyData());
  newer["totalGamesPlayed"] = 12;
  newer["notes"] = 500;
  newer["lastBonusDate"] = nullptr;
  newer["lastLifeDate"] = "2026-03-05T10:20:30.000+01:00";
  const std::string id = saves(kMe)[0]["objectId"];
  ASSERT_EQ(put(*http, "GameData", id, json{{"PlayerData", newer.dump()}}.dump()).status, 200);
  message(7, "notes", 100);
  // 10 rounds on the device against 12 in the cloud: the device has progress of its own but is
  // still behind, which is what sets the block.
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::totalGamesPlayed, kf::Value(10)));

  start(kMe);
  EXPECT_TRUE(Backendless::state.isGameNotUpdated);
  EXPECT_EQ(answered, (Requests{{"GET", "GameData", 200}})) << "no messages are read";
  Backendless::syncPlayerData();
  settle();
  EXPECT_TRUE(answered.empty()) << "nothing is uploaded";
  EXPECT_EQ(json::parse(saves(kMe)[0]["PlayerData"].get<std::string>()), newer);

  shell->switchScene(Main::HOME_SCENE);
  Backendless::loadPlayerData();
  // Loading a save restarts the game from its loading scene. The values below are checked before
  // settle, so they come from the download itself and not from the requests of the restart.
  EXPECT_EQ(shell->currentContext, Main::LOADING_SCENE);
  EXPECT_EQ(SI::notes, 500);
  EXPECT_EQ(Memory::getProperty("notes"), kf::Value(500)) << "the download is stored";
  EXPECT_EQ(Memory::getProperty("totalGamesPlayed"), kf::Value(12));
  EXPECT_EQ(SI::lastBonusDate, kf::DateTime{}) << "null is the start of the epoch: the wheel is ready";
  EXPECT_EQ(SI::lastLifeDate, kf::DateTime::parseIso8601("2026-03-05T10:20:30.000+01:00"));
  settle();
  // The restart fetched equal round counts: the block is gone, the message arrived, uploads go through.
  EXPECT_FALSE(Backendless::state.isGameNotUpdated);
  // This holds the id of the newest message taken, not a number of messages: one message with id 7
  // makes it 7.
  EXPECT_EQ(SI::messageCount, 7);
  Backendless::syncPlayerData();
  settle();
  EXPECT_EQ(answered, (Requests{{"PUT", "GameData", 200}}));
}

TEST_F(CloudClient, MessagesReachTheirOwnPlayerOnce) {
  message(7, "notes", 100);
  const std::string unknownItem = message(8, "gems", 3, kMe);
  const std::string mine = message(9, "diamonds", 3, kMe);
  const std::string theirs = message(10, "hearts", 5, kOther);

  start(kMe);
  EXPECT_EQ(inboxTitles(), (std::vector<std::string>{"WELCOME!", "Title 7", "Title 9"}));
  EXPECT_EQ(SI::messages[1].prizeType, "notes");
  EXPECT_EQ(SI::messages[1].prizeAmount, 100);
  // Id 9 is the highest that reached this player; 10 belongs to the other one.
  EXPECT_EQ(SI::messageCount, 9);
  EXPECT_TRUE(markedRead(kMe, unknownItem)) << "not delivered, but read";
  EXPECT_TRUE(markedRead(kMe, mine));
  EXPECT_FALSE(markedRead(kOther, theirs));
  // One mark each for the personal messages 8 and 9. Message 7 is for everyone, so no PUT is sent
  // for it.
  EXPECT_EQ(
      std::count(answered.begin(), answered.end(), Backendless::AnsweredRequest{"PUT", "Messages", 200}), 2);

  start(kMe);
  EXPECT_EQ(inboxTitles(), (std::vector<std::string>{"WELCOME!", "Title 7", "Title 9"})) << "nothing twice";
  EXPECT_EQ(sorted(answered), (Requests{{"GET", "GameData", 200}, {"GET", "Messages", 200}}));
}

// A personal message whose receipt the disk refuses stays unread on the service, so it comes again and
// is stored at a start where the disk takes it; only then is it marked read.
TEST_F(CloudClient, APersonalMessageIsMarkedReadOnlyOnceItsReceiptIsStored) {
  // This save is stored while the disk still works, so the failures below hit a device that
  // already has one.
  start(kMe);  // a save on the device
  const std::string mine = message(9, "diamonds", 3, kMe);
  for (const int error : {ENOSPC, EIO}) {
    TestDisk::fail(error, TestDisk::Moment::Write, device());
    start(kMe);
    // start returns after its requests have settled, so the disk refuses writes during the whole
    // run and recovers only here.
    TestDisk::heal();
    EXPECT_EQ(inboxTitles(), (std::vector<std::string>{"WELCOME!", "Title 9"})) << "shown in this run";
    EXPECT_FALSE(markedRead(kMe, mine)) << error;
    EXPECT_EQ(
        std::count(answered.begin(), answered.end(), Backendless::AnsweredRequest{"PUT", "Messages", 200}),
        0);
  }
  start(kMe);
  EXPECT_EQ(inboxTitles(), (std::vector<std::string>{"WELCOME!", "Title 9"}));
  EXPECT_TRUE(markedRead(kMe, mine));
  start(kMe);
  EXPECT_EQ(inboxTitles(), (std::vector<std::string>{"WELCOME!", "Title 9"})) << "stored, and only once";
  // Read from the stored properties and not from the game's variables, which would also be 9 if
  // the write had failed.
  EXPECT_EQ(Memory::getProperty("messageCount"), kf::Value(9));
}

TEST_F(CloudClient, AQuoteInAnIdReadsOnlyThatPlayersRecord) {
  const json save = {{"totalGamesPlayed", 0}};
  // These two records are there to be matched by mistake. Put between quotes without doubling, the
  // second id below would give PlayerID = '' OR PlayerID = 'victim', which selects this record.
  const std::string victim = createSave("victim", save);
  createSave("o", save);
  for (const std::string id : {"o'brien", "' OR PlayerID = 'victim", "victim'", "o''"}) {
    SCOPED_TRACE(id);
    const std::string own = createSave(id, save);
    start(id, cloud(), "device of " + id);  // each player on a device of their own
    EXPECT_EQ(Backendless::state.objectID, own);
    EXPECT_EQ(saves(id).size(), 1u) << "found, so not created again";
  }
  EXPECT_EQ(saves("victim").size(), 1u);
  EXPECT_EQ(saves("victim")[0]["objectId"], victim);
}

TEST_F(CloudClient, WithoutAnApplicationIdOrKeyNothingIsSent) {
  for (const bool idMissing : {true, false}) {
    // Each pass empties one of the two values and leaves the other valid, so either one missing
    // must be enough to stop the traffic.
    Backendless::Config config = cloud();
    (idMissing ? config.applicationId : config.secretKey).clear();
    start(kMe, config);
    EXPECT_EQ(Backendless::state.userObjectID, kMe);
    Backendless::syncPlayerData();
    Backendless::retrieveMessages();
    // Checked before settle, so a request that had started would still be counted as out.
    EXPECT_EQ(kf::HttpClient::get().inFlight(), 0);
    settle();
    EXPECT_TRUE(answered.empty());
  }
  EXPECT_TRUE(saves(kMe).empty());
}

TEST_F(CloudClient, AMissingSlowOrNonsenseServiceCostsNothingLocally) {
  start(kMe, {});  // a first start without the cloud, then progress made offline
  ASSERT_TRUE(SI::getItem(SI::ITEM_COINS, 321));
  // Checks the running game and its stored properties separately, because a bad reply could damage
  // either. The one message is the welcome.
  auto nothingLost = [] {
    EXPECT_EQ(SI::notes, 321);
    EXPECT_EQ(Memory::getProperty("notes"), kf::Value(321));
    EXPECT_EQ(SI::gameCenterID, kMe);
    EXPECT_EQ(SI::messages.size(), 1u);
  };

  std::atomic<int> redirectedHits{0};
  // Where the redirect case points. It answers with a well-formed empty table, so a client that
  // followed the redirect would go on to create a record, and the expected request list would no
  // longer match.
  FakeService elsewhere([&](const httplib::Request&, httplib::Response& r) {
    ++redirectedHits;
    r.set_content(R"({"totalObjects": 0, "data": []})", "application/json");
  });
  struct Case {
    const char* name;
    int status;  // of the one request answered; 0 for none
    std::function<void(httplib::Response&)> reply;
  };
  const Case cases[] = {
      {"not JSON", 200, [](httplib::Response& r) { r.set_content("<html>busy</html>", "text/html"); }},
      {"not a table", 200, [](httplib::Response& r) { r.set_content("{}", "application/json"); }},
      {"wrong types", 200,
       [](httplib::Response& r) {
         r.set_content(R"({"totalObjects": "1", "data": {}})", "application/json");
       }},
      {"a count without records", 200,
       [](httplib::Response& r) {
         r.set_content(R"({"totalObjects": 1, "data": [7]})", "application/json");
       }},
      {"an error", 500, [](httplib::Response& r) { r.status = 500; }},
      {"a redirect", 302, [&](httplib::Response& r) { r.set_redirect(elsewhere.base() + "GameData", 302); }},
      {"too slow", 0,
       [](httplib::Response& r) {
         // 800 ms is well past the limit of 300 given to the game below, so the request ends with
         // status 0.
         std::this_thread::sleep_for(std::chrono::milliseconds(800));
         r.set_content(R"({"totalObjects": 0, "data": []})", "application/json");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service([&](const httplib::Request&, httplib::Response& r) { c.reply(r); });
    start(kMe, {service.base(), kApplicationId, kSecretKey, 300});
    // A reply that can't be read is not taken as "no record": treating it so would add a POST here
    // and could make a second save for the player.
    EXPECT_EQ(answered, (Requests{{"GET", "GameData", c.status}})) << "nothing created, no messages";
    EXPECT_TRUE(Backendless::state.objectID.empty());
    EXPECT_FALSE(Backendless::state.isGameNotUpdated);
    Backendless::syncPlayerData();
    settle();
    EXPECT_TRUE(answered.empty()) << "no record to update";
    nothingLost();
    // Enough frames for the shell to leave the loading scene, although the cloud gave it nothing
    // useful.
    for (int i = 0; i < 120; ++i) runtime->step();
    EXPECT_EQ(shell->currentContext, Main::HOME_SCENE) << "the game goes on";
  }
  EXPECT_EQ(redirectedHits, 0) << "the key never went where the redirect pointed";

  // Nobody listening at all.
  int closedPort = 0;
  {
    // Binding a port and letting the server go at the end of the block gives a port number that
    // nobody listens on.
    FakeService gone([](const httplib::Request&, httplib::Response&) {});
    closedPort = gone.port;
  }
  start(kMe, {"http://127.0.0.1:" + std::to_string(closedPort) + "/v1/data/", kApplicationId, kSecretKey});
  EXPECT_EQ(answered, (Requests{{"GET", "GameData", 0}}));
  nothingLost();
}

TEST_F(CloudClient, ARecordMadeByAnotherDeviceMeanwhileIsFetchedWhenTheCreateIsRefused) {
  // The other device creates the record between this device's read (which found none) and its
  // create: a stand-in passes every request to the service but answers that first read with none.
  const std::string theirs = createSave(kMe, json{{"totalGamesPlayed", 0}, {"gameCenterID", kMe}});
  // exchange reads and clears the flag in one step, so exactly one read gets the empty answer even
  // if requests arrive on several threads.
  std::atomic<bool> firstRead{true};
  FakeService between([&](const httplib::Request& q, httplib::Response& r) {
    if (q.method == "GET" && q.path == "/v1/data/GameData" && firstRead.exchange(false)) {
      return r.set_content(R"({"totalObjects": 0, "data": []})", "application/json");
    }
    // A client for each request, so handlers running at the same time share no connection.
    httplib::Client service("127.0.0.1", port());
    // The service checks the keys itself, so the game's own headers are passed on.
    service.set_default_headers({{"application-id", q.get_header_value("application-id")},
                                 {"secret-key", q.get_header_value("secret-key")}});
    std::string target = q.path;
    // The path comes without its query and the parameter is already decoded, so it is encoded
    // again before it is sent on.
    if (q.has_param("where"))
      target += "?where=" + httplib::detail::encode_query_param(q.get_param_value("where"));
    // The last branch can only be PUT, as FakeService registers no methods but GET, POST and PUT.
    const auto answer = q.method == "GET"    ? service.Get(target)
                        : q.method == "POST" ? service.Post(target, q.body, "application/json")
                                             : service.Put(target, q.body, "application/json");
    r.status = answer ? answer->status : 502;
    if (answer) r.set_content(answer->body, "application/json");
  });
  start(kMe, {between.base(), kApplicationId, kSecretKey});
  // In time order: a read that finds none, a create refused with 409, a second read that finds the
  // other device's record, then the messages.
  EXPECT_EQ(sorted(answered), (Requests{{"GET", "GameData", 200},
                                        {"GET", "GameData", 200},
                                        {"GET", "Messages", 200},
                                        {"POST", "GameData", 409}}));
  EXPECT_EQ(Backendless::state.objectID, theirs);
  EXPECT_EQ(saves(kMe).size(), 1u);

  // So the next round's upload reaches that record.
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::totalGamesPlayed, kf::Value(1)));
  Backendless::syncPlayerData();
  settle();
  EXPECT_EQ(answered, (Requests{{"PUT", "GameData", 200}}));
  EXPECT_EQ(json::parse(saves(kMe)[0]["PlayerData"].get<std::string>())["totalGamesPlayed"], 1);
}

// The real game, headless, pointed at the service by its settings file.
TEST_F(CloudClient, TheHeadlessGameKeepsItsSaveInTheCloudUnderItsOwnId) {
  TempFolder run;
  // The stream is a temporary, closed at the end of this statement, so the settings are on disk
  // before the game starts.
  std::ofstream(run.file("keyfall.json"))
      << json{{"cloud",
               {{"baseUrl", cloud().baseUrl}, {"applicationId", kApplicationId}, {"secretKey", kSecretKey}}}}
             .dump();
  // The script prints the state twice: on the home screen once the network is quiet, and after a
  // round that autoplay begins and then abandons, so that it ends.
  const testsupport::RunResult result =
      testsupport::runHeadless(run.path(), "--seed 3 --log --config '" + run.file("keyfall.json") + "'",
                               "wait 130\nwait-net\nstate\n"
                               "tap-part homeScene.playButton\nwait 60\nautoplay on\nwait 600\n"
                               "autoplay off\nwait 900\nwait-net\nstate\n");
  ASSERT_EQ(result.status, 0);
  const std::vector<json> states = result.states();
  ASSERT_EQ(states.size(), 2u);

  // On its first start the game writes its own id to this file in the data folder; the first line
  // is the id it signs in with.
  std::ifstream identity(run.file("data/" + DeviceGameService::FILE_NAME));
  std::string player;
  std::getline(identity, player);
  ASSERT_EQ(player.size(), 32u);
  const json& home = states[0];
  EXPECT_EQ(home["player"]["gameCenterID"], player);
  EXPECT_EQ(home["cloud"]["userObjectID"], player);
  // Read after the game has exited, so the record already holds the upload made at the end of the
  // round. Its objectId is the one the home screen showed earlier.
  const json records = saves(player);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(home["cloud"]["objectID"], records[0]["objectId"]);

  const json& over = states[1];
  ASSERT_EQ(over["scene"], "gameOverScene");
  // Searched for and not compared as a whole, because the list may hold other requests as well.
  EXPECT_NE(std::find(over["cloud"]["requests"].begin(), over["cloud"]["requests"].end(),
                      json{{"method", "PUT"}, {"table", "GameData"}, {"status", 200}}),
            over["cloud"]["requests"].end());
  const json uploaded = json::parse(records[0]["PlayerData"].get<std::string>());
  EXPECT_EQ(uploaded["totalGamesPlayed"], 1);
  EXPECT_EQ(uploaded["notes"], over["player"]["notes"]);
  EXPECT_EQ(uploaded["songData"], over["player"]["songData"]);

  // The run had --log on, so its error output is searched for the player's id and for the key.
  EXPECT_EQ(result.err.find(player), std::string::npos) << "the id is never logged";
  EXPECT_EQ(result.err.find(kSecretKey), std::string::npos);
}

}  // namespace
}  // namespace kf::testing
