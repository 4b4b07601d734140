// The real program, as a studio runs it: its command line, its start and stop, the message command
// beside a running server, and the date reply read by the game's own date client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>

#include "cloud/CloudTestKit.h"
#include "lumen/DateGetter.h"

extern char** environ;

namespace kf::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kProgram = std::string(KEYFALL_BINARY_DIR) + "/keyfall-cloud";

// One run of keyfall-cloud with its standard output and error on pipes.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> env = environment;
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "KEYFALL_CLOUD_", 14) != 0) env.emplace_back(*e);
    }
    std::vector<char*> argv{const_cast<char*>(kProgram.c_str())}, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int outPipe[2], errPipe[2];
    EXPECT_EQ(::pipe2(outPipe, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    EXPECT_EQ(posix_spawn(&pid_, kProgram.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
  }
  ~Program() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The next line of standard output; empty after `limit` or at its end.
  std::string line(std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const size_t nl = out.find('\n'); nl != std::string::npos) {
        std::string l = out.substr(0, nl);
        out.erase(0, nl + 1);
        return l;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(out_, out, static_cast<int>(left.count()))) return {};
    }
  }

  void signal(int s) const { ::kill(pid_, s); }

  // Waits for the end (killing it after `limit`); gives its exit status, -1 when killed by a signal.
  int finish(std::chrono::milliseconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int raw = 0;
    while (::waitpid(pid_, &raw, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "keyfall-cloud did not end in time";
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &raw, 0);
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    while (readSome(out_, out, 0)) {
    }
    while (readSome(err_, err, 0)) {
    }
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return status_;
  }

  std::string out, err;

 private:
  static bool readSome(int fd, std::string& into, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  int status_ = -1;
};

const std::vector<std::string> kKeys = {std::string("KEYFALL_CLOUD_APPLICATION_ID=") + kApplicationId,
                                        std::string("KEYFALL_CLOUD_SECRET_KEY=") + kSecretKey};

// `serve` on a free port with the keys from the environment; gives the port it printed.
int startServing(Program& p) {
  const std::string first = p.line();
  const std::string prefix = "listening on 127.0.0.1:";
  EXPECT_EQ(first.rfind(prefix, 0), 0u) << first;
  return first.rfind(prefix, 0) == 0 ? std::stoi(first.substr(prefix.size())) : 0;
}

std::unique_ptr<httplib::Client> clientFor(int port) {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
  c->set_default_headers(Service::keys());
  c->set_tcp_nodelay(true);
  return c;
}

int connectTo(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// One HTTP reply read off a socket: its head and as much body as its Content-Length says.
std::string readReply(int s) {
  std::string reply;
  char buffer[4096];
  for (;;) {
    const size_t head = reply.find("\r\n\r\n");
    if (head != std::string::npos) {
      const size_t at = reply.find("Content-Length: ");
      const size_t length = at == std::string::npos ? 0 : std::stoul(reply.substr(at + 16));
      if (reply.size() >= head + 4 + length) return reply;
    }
    const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) return reply;
    reply.append(buffer, static_cast<size_t>(n));
  }
}

TEST(Program, BadArgumentsGiveOneLineNamingThemAndStatus2) {
  TempFolder folder;
  const std::string db = "sqlite:" + folder.file("cloud.sqlite");
  const std::string secret = "F9E8D7C6-B5A4-9382-7160-5F4E3D2C1B0";  // one digit short
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string names;
  };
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
    ASSERT_FALSE(p.err.empty()) << c.names;
    EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << p.err;
    EXPECT_NE(p.err.find(c.names), std::string::npos) << p.err;
    EXPECT_EQ(p.err.find(secret), std::string::npos) << p.err;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.file("cloud.sqlite")));

  Program help({"--help"});
  EXPECT_EQ(help.finish(), 0);
  EXPECT_NE(help.out.find("serve"), std::string::npos);
  EXPECT_NE(help.out.find("message"), std::string::npos);
}

TEST(Program, ServesWithKeysFromTheEnvironmentAndTakesMessagesBesideIt) {
  TempFolder folder;
  const std::string db = "sqlite:" + folder.file("cloud.sqlite");
  Program server({"serve", "--database", db, "--listen", "127.0.0.1:0", "--threads", "4"}, kKeys);
  const int port = startServing(server);
  ASSERT_GT(port, 0);
  auto http = clientFor(port);

  Program everybody({"message", "--database", db, "--title", "Welcome", "--body",
                     "<font color = '#FFD700'>hi</font>", "--id", "7", "--item", "notes", "--amount", "100"});
  ASSERT_EQ(everybody.finish(), 0) << everybody.err;
  Program personal({"message", "--database", db, "--title", "Yours", "--body", "b", "--id", "8", "--item",
                    "gems", "--amount", "3", "--receiver", "alice"});
  ASSERT_EQ(personal.finish(), 0) << personal.err;
  const std::string mine = "ReceiverGameCenterID IS NULL OR ReceiverGameCenterID = 'alice'";
  const Answer a = get(*http, "Messages", &mine);
  ASSERT_EQ(a.status, 200) << a.body;
  ASSERT_EQ(a.body["totalObjects"], 2);
  EXPECT_EQ(everybody.out, a.body["data"][0]["objectId"].get<std::string>() + "\n");
  EXPECT_EQ(personal.out, a.body["data"][1]["objectId"].get<std::string>() + "\n");
  EXPECT_EQ(a.body["data"][0]["Body"], "<font color = '#FFD700'>hi</font>");
  EXPECT_EQ(a.body["data"][1]["Item"], "gems");
  EXPECT_EQ(get(*http, "Messages").body["totalObjects"], 1);

  server.signal(SIGINT);
  EXPECT_EQ(server.finish(), 0);
  EXPECT_EQ(server.out, "");
  EXPECT_EQ(server.err.find(kSecretKey), std::string::npos);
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
  const std::string head = std::string("POST /v1/data/GameData HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
                           "application-id: " + kApplicationId + "\r\nsecret-key: " + kSecretKey +
                           "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  const int s = connectTo(port);
  ASSERT_GE(s, 0);
  ASSERT_EQ(::send(s, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(readReply(s).rfind("HTTP/1.1 100 Continue", 0), 0u);
  server.signal(SIGTERM);
  bool refused = false;
  for (int i = 0; i < 500 && !refused; ++i) {
    const int probe = connectTo(port);
    refused = probe < 0;
    if (!refused) ::close(probe);
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(refused) << "the server kept accepting after SIGTERM";
  ASSERT_EQ(::send(s, body.data(), body.size(), MSG_NOSIGNAL), static_cast<ssize_t>(body.size()));
  const std::string reply = readReply(s);
  ::close(s);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  EXPECT_NE(reply.find("saved while stopping"), std::string::npos);
  EXPECT_EQ(server.finish(), 0) << server.err;

  // It was written, and the file serves again.
  Service again(db);
  auto http = again.client();
  const std::string where = "PlayerID = 'alice'";
  EXPECT_EQ(get(*http, "GameData", &where).body["data"][0]["PlayerData"], "saved while stopping");
}

TEST(Program, AnAnsweredWriteSurvivesAKillRightAfter) {
  TempFolder folder;
  const std::string db = "sqlite:" + folder.file("cloud.sqlite");
  std::string id;
  {
    Program server({"serve", "--database", db, "--listen", "127.0.0.1:0"}, kKeys);
    const int port = startServing(server);
    ASSERT_GT(port, 0);
    auto http = clientFor(port);
    const Answer a = post(*http, "GameData", R"({"PlayerID": "alice", "PlayerData": "before the kill"})");
    server.signal(SIGKILL);
    ASSERT_EQ(a.status, 200);
    id = a.body["objectId"];
    EXPECT_EQ(server.finish(), -1);
  }
  Service again(db);
  auto http = again.client();
  const std::string where = "PlayerID = 'alice'";
  const Answer a = get(*http, "GameData", &where);
  ASSERT_EQ(a.body["totalObjects"], 1);
  EXPECT_EQ(a.body["data"][0]["objectId"], id);
}

TEST(Program, TheDateReplyIsReadByTheGamesDateClient) {
  TempFolder folder;
  Service service("sqlite:" + folder.file("cloud.sqlite"));
  httplib::Client plain("127.0.0.1", service.port);  // the date client sends no keys
  for (const char* path : {"/time", "/time/scripts/clock-8/time_request.php"}) {
    const std::time_t before = std::time(nullptr);
    const auto r = plain.Get(path);
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    std::tm local{};
    localtime_r(&before, &local);
    const auto date = DateGetter::parseReply(r->body, static_cast<int>(local.tm_gmtoff / 60));
    ASSERT_TRUE(date) << r->body;
    // The game reads every date as one of 2015; the rest is the server's local time now.
    bool matches = false;
    for (std::time_t t = before; t <= after; ++t) {
      localtime_r(&t, &local);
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
