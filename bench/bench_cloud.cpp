// The cloud service under load on loopback, each case a counter of its own, on both back ends:
//   BM_Cloud            32 clients on kept-alive connections, each reading its player's save by player
//                       id, or updating it (every update durable before its reply), in-process
//   BM_ManyConnections  10,000 kept-alive connections reading, 60,000 (or 20,000) reads a second
//                       offered in all
//   BM_SlowClients      32 honest clients reading while 1,000 clients send their heads a byte a second
//                       and 64 connections send nothing
//   BM_Updates128       128 clients updating 6 KiB saves back to back
// The last three run the real keyfall-cloud program (a process of its own, so the service's and the
// clients' descriptors each fit under `ulimit -n`). Reported: requests per second, and the 50th and
// 99th percentile of a request's time (from when it was due, for the paced load). Every loop is
// bounded in time; all traffic goes to 127.0.0.1. SQLite in a file on the temporary folder's disk;
// PostgreSQL in a throwaway cluster, fsync on.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <functional>
#include <random>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "cloud/CloudServer.h"
#include "cloud/CloudService.h"
#include "cloud/PostgresCluster.h"
#include "cloud/Store.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each client is one thread with one connection, so an iteration sends 32 * 300 = 9600 requests.
constexpr int kClients = 32;
constexpr int kRequestsPerClient = 300;  // per iteration
constexpr int kPlayers = 1000;
constexpr size_t kSaveBytes = 6 * 1024;  // about the game's save text
constexpr const char* kId = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
constexpr const char* kKey = "F9E8D7C6-B5A4-9382-7160-5F4E3D2C1B0A";

enum class Backend { Sqlite, Postgres };
enum class Load { Reads, Updates };

// The JSON is padded with spaces to exactly 6144 bytes. Trailing whitespace keeps it valid JSON,
// and an update replaces a save with one of equal size.
std::string save(int player, int round) {
  std::string text = nlohmann::json{{"player", player}, {"round", round}}.dump();
  text.resize(kSaveBytes, ' ');
  return text;
}

// A server with kPlayers saves, and one client per simulated player connection.
class Rig {
 public:
  // The rig outlives a benchmark call because the library may call the function several times
  // while it settles on an iteration count, and filling the store each time would be slow. A
  // failed start leaves the map entry null, with the reason in why, so the next call tries again.
  static Rig* get(Backend backend, std::string& why) {
    static std::map<Backend, std::unique_ptr<Rig>> rigs;
    auto& rig = rigs[backend];
    if (!rig) {
      auto made = std::make_unique<Rig>();
      if (made->start(backend, why)) rig = std::move(made);
    }
    return rig.get();
  }

  ~Rig() {
    // Stopping comes first so that run() can return and the join can end; a joinable thread left
    // to its destructor would terminate the program. Both checks matter because start() may fail
    // before either exists.
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    std::error_code ignored;
    // Empty for PostgreSQL, which has no folder here. The error code overload keeps a failed
    // removal from throwing out of the destructor.
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // One iteration: every client sends its requests back to back; gives the wall time.
  double run(Load load, std::vector<double>& latenciesMs) {
    // One list per thread, sized before any thread starts, so the threads need no lock to record
    // their times.
    std::vector<std::vector<double>> perClient(kClients);
    std::vector<std::thread> threads;
    threads.reserve(kClients);
    const auto start = Clock::now();
    for (int c = 0; c < kClients; ++c) {
      threads.emplace_back([&, c] {
        auto& mine = perClient[static_cast<size_t>(c)];
        for (int i = 0; i < kRequestsPerClient; ++i) {
          // Spreads the clients over the players: client 2 at request 1 takes (15838 + 31) % 1000
          // = 869. As 31 shares no factor with 1000, one client's 300 requests go to 300 different
          // players.
          const int player = (c * 7919 + i * 31) % kPlayers;
          // The clock starts before the request's arguments are built, so an update's time
          // includes making its JSON body.
          const auto sent = Clock::now();
          httplib::Result r =
              load == Load::Reads
                  ? clients_[static_cast<size_t>(c)]->Get(reads_[static_cast<size_t>(player)])
                  : clients_[static_cast<size_t>(c)]->Put(
                        "/v1/data/GameData/" + ids_[static_cast<size_t>(player)],
                        nlohmann::json{{"PlayerData", save(player, ++round_)}}.dump(), "application/json");
          // A result without a response (a transport error) is tested before its status is read. A
          // failed request still adds its time to the list.
          if (!r || r->status != 200) ++failures_;
          mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
      });
    }
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& l : perClient) latenciesMs.insert(latenciesMs.end(), l.begin(), l.end());
    return seconds;
  }

  int failures() const { return failures_; }
  const std::string& database() const { return database_; }
  const std::vector<std::string>& ids() const { return ids_; }
  const std::vector<std::string>& reads() const { return reads_; }

 private:
  bool start(Backend backend, std::string& why) {
    std::string& database = database_;
    if (backend == Backend::Sqlite) {
      folder_ =
          std::filesystem::temp_directory_path() / ("keyfall-bench-cloud-" + std::to_string(::getpid()));
      std::filesystem::remove_all(folder_);
      std::filesystem::create_directories(folder_);
      database = "sqlite:" + (folder_ / "cloud.sqlite").string();
    } else {
      const auto* cluster = kf::testing::PostgresCluster::shared(why);
      if (!cluster || !cluster->dropTables(why)) return false;
      database = cluster->uri();
    }
    auto opened = cloud::openStore(cloud::parseDatabaseAddress(database).value());
    if (!opened) return why = opened.error().message, false;
    store_ = opened.release_value();
    service_ = std::make_unique<cloud::CloudService>(*store_);
    cloud::ServerOptions options;
    options.port = 0;
    options.threads = 64;
    options.applicationId = kId;
    options.secretKey = kKey;
    server_ = std::make_unique<cloud::CloudServer>(*service_, options);
    auto port = server_->bind();
    if (!port) return why = port.error().message, false;
    thread_ = std::thread([this] { server_->run(); });

    for (int p = 0; p < kPlayers; ++p) {
      const std::string player = "player-" + std::to_string(p);
      const cloud::Reply r = service_->create(
          "GameData", nlohmann::json{{"PlayerID", player}, {"PlayerData", save(p, 0)}}.dump());
      if (r.status != 200) return why = r.body, false;
      ids_.push_back(nlohmann::json::parse(r.body)["objectId"]);
      reads_.push_back("/v1/data/GameData?where=" +
                       httplib::detail::encode_query_param("PlayerID = '" + player + "'"));
    }
    for (int c = 0; c < kClients; ++c) {
      auto client = std::make_unique<httplib::Client>("127.0.0.1", port.value());
      client->set_keep_alive(true);
      client->set_tcp_nodelay(true);
      client->set_default_headers(
          {{"application-id", kId}, {"secret-key", kKey}, {"application-type", "REST"}});
      clients_.push_back(std::move(client));
    }
    return true;
  }

  std::filesystem::path folder_;
  std::string database_;
  // Declaration order matters: the service refers to the store and the server to the service, and
  // members are destroyed in reverse.
  std::unique_ptr<cloud::Store> store_;
  std::unique_ptr<cloud::CloudService> service_;
  std::unique_ptr<cloud::CloudServer> server_;
  std::thread thread_;
  std::vector<std::string> ids_, reads_;
  std::vector<std::unique_ptr<httplib::Client>> clients_;
  // Atomic because all client threads increment them. Rounds begin at 1 for updates, as the first
  // saves carry round 0.
  std::atomic<int> round_{0}, failures_{0};
};

double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  // With 9600 values and p = 0.50 the index is 4800; the minimum keeps p = 1 inside the list.
  // nth_element reorders the caller's values, which does not affect a later percentile.
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

void BM_Cloud(benchmark::State& state, Backend backend, Load load) {
  std::string why;
  Rig* rig = Rig::get(backend, why);
  if (!rig) {
    state.SkipWithError(("no service to measure: " + why).c_str());
    return;
  }
  std::vector<double> latencies;
  double seconds = 0;
  for (auto _ : state) {
    const double s = rig->run(load, latencies);
    // Manual time leaves out the merging of the latency lists, which run() does after taking its
    // wall time.
    state.SetIterationTime(s);
    seconds += s;
  }
  if (rig->failures() > 0) state.SkipWithError("some requests failed");
  state.counters["requests_per_s"] = static_cast<double>(latencies.size()) / seconds;
  state.counters["p50_ms"] = percentile(latencies, 0.50);
  state.counters["p99_ms"] = percentile(latencies, 0.99);
}

BENCHMARK_CAPTURE(BM_Cloud, sqlite_reads, Backend::Sqlite, Load::Reads)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cloud, sqlite_updates, Backend::Sqlite, Load::Updates)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cloud, postgresql_reads, Backend::Postgres, Load::Reads)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cloud, postgresql_updates, Backend::Postgres, Load::Updates)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// --- The real program under many connections ---

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

extern "C" char** environ;

// keyfall-cloud serve on a free loopback port over the rig's database, stopped (SIGTERM) at exit.
class Served {
 public:
  static Served* get(Backend backend, std::string& why) {
    static std::map<Backend, std::unique_ptr<Served>> served;
    auto& s = served[backend];
    if (!s) {
      Rig* rig = Rig::get(backend, why);
      if (!rig) return nullptr;
      auto made = std::make_unique<Served>();
      if (made->start(*rig, why)) s = std::move(made);
    }
    return s.get();
  }
  ~Served() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
  }
  Rig* rig = nullptr;
  int port = 0;

 private:
  bool start(Rig& r, std::string& why) {
    rig = &r;
    const std::string program = std::string(KEYFALL_BINARY_DIR) + "/keyfall-cloud";
    std::vector<std::string> args = {program,    "serve",       "--database",        r.database(),
                                     "--listen", "127.0.0.1:0", "--max-connections", "12000"};
    std::vector<std::string> env = {std::string("KEYFALL_CLOUD_APPLICATION_ID=") + kId,
                                    std::string("KEYFALL_CLOUD_SECRET_KEY=") + kKey};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return why = "no pipe", false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    if (spawned != 0) return why = "cannot run " + program, false;
    std::string line;
    char c = 0;
    while (::read(out_, &c, 1) == 1 && c != '\n') line += c;
    const std::string prefix = "listening on 127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) return why = "keyfall-cloud did not start: " + line, false;
    port = std::stoi(line.substr(prefix.size()));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
};

// What a client of the load does.
struct Traffic {
  tcp::endpoint at;
  Clock::time_point until;
  Clock::duration period{};  // between one client's requests; zero: back to back
  std::function<std::string(int client, int n)> request;
};

struct Tally {
  std::mutex mutex;
  std::vector<double> latenciesMs;
  std::atomic<int> failures{0};
};

// One kept-alive client: connects, then sends its requests (paced, or back to back) until the end,
// recording each reply's time.
class Visitor : public std::enable_shared_from_this<Visitor> {
 public:
  Visitor(asio::io_context& io, const Traffic& traffic, Tally& tally, int id)
      : socket_(asio::make_strand(io)),
        timer_(socket_.get_executor()),
        traffic_(traffic),
        tally_(tally),
        id_(id) {}

  void connect(std::function<void(bool)> connected) {
    socket_.async_connect(traffic_.at, [self = shared_from_this(), connected](error_code ec) {
      if (!ec) self->socket_.set_option(tcp::no_delay(true), ec);
      connected(!ec);
    });
  }

  // Begins sending, the first request at a random moment of the first period.
  void go(Clock::time_point first) {
    due_ = first;
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->next(); });
  }

  ~Visitor() {
    std::lock_guard<std::mutex> lock(tally_.mutex);
    tally_.latenciesMs.insert(tally_.latenciesMs.end(), mine_.begin(), mine_.end());
  }

 private:
  void next() {
    if (Clock::now() >= traffic_.until) return;
    if (traffic_.period == Clock::duration::zero()) return send(Clock::now());
    timer_.expires_at(due_);
    timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->send(self->due_);
    });
  }

  void send(Clock::time_point due) {
    due_ = due;
    out_ = traffic_.request(id_, n_++);
    asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this()](error_code ec, size_t) {
      if (ec) return self->fail();
      self->parser_.emplace();
      self->parser_->body_limit(16 * 1024 * 1024);
      http::async_read(self->socket_, self->buffer_, *self->parser_, [self](error_code e, size_t) {
        if (e) return self->fail();
        self->mine_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - self->due_).count());
        if (self->parser_->get().result_int() != 200) ++self->tally_.failures;
        self->due_ += self->traffic_.period;
        self->next();
      });
    });
  }

  void fail() { ++tally_.failures; }

  tcp::socket socket_;
  asio::steady_timer timer_;
  const Traffic& traffic_;
  Tally& tally_;
  int id_;
  int n_ = 0;
  Clock::time_point due_;
  std::string out_;
  beast::flat_buffer buffer_;
  std::optional<http::response_parser<http::string_body>> parser_;
  std::vector<double> mine_;
};

// A client that holds a connection and gives the service nothing useful: `trickle` sends a request
// head a byte a second (the service answers 408 after a few seconds), otherwise nothing at all (closed
// when idle too long). Whenever the service closes, another connects in its place, until the event
// loop is stopped.
class Hanger : public std::enable_shared_from_this<Hanger> {
 public:
  Hanger(asio::io_context& io, tcp::endpoint at, bool trickle)
      : io_(io), socket_(asio::make_strand(io)), timer_(socket_.get_executor()), at_(at), trickle_(trickle) {}

  void start() {
    socket_.async_connect(at_, [self = shared_from_this()](error_code ec) {
      if (ec) return self->again();
      ++connected;
      self->watch();
      if (self->trickle_) self->drip();
    });
  }
  static inline std::atomic<int> connected{0};

 private:
  // Any reply or close ends this connection.
  void watch() {
    socket_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](error_code ec, size_t) {
      if (!ec) return self->watch();
      error_code ignored;
      self->socket_.close(ignored);
      self->timer_.cancel();
      self->again();
    });
  }
  void drip() {
    static const std::string head =
        "GET /time HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(64, 's');
    if (!socket_.is_open()) return;
    const char* byte = &head[sent_++ % head.size()];
    asio::async_write(socket_, asio::buffer(byte, 1), [self = shared_from_this()](error_code ec, size_t) {
      if (ec) return;
      self->timer_.expires_after(std::chrono::seconds(1));
      self->timer_.async_wait([self](error_code e) {
        if (!e) self->drip();
      });
    });
  }
  void again() { std::make_shared<Hanger>(io_, at_, trickle_)->start(); }

  asio::io_context& io_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  tcp::endpoint at_;
  bool trickle_;
  size_t sent_ = 0;
  std::array<char, 512> scratch_{};
};

std::string readRequest(const Rig& rig, int client) {
  const auto& reads = rig.reads();
  return "GET " + reads[static_cast<size_t>(client) % reads.size()] + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         "application-id: " + kId + "\r\nsecret-key: " + kKey + "\r\napplication-type: REST\r\n\r\n";
}

std::string updateRequest(const Rig& rig, int client, int n) {
  const auto& ids = rig.ids();
  const size_t player = static_cast<size_t>(client) % ids.size();
  const std::string body = nlohmann::json{{"PlayerData", save(client, n)}}.dump();
  return "PUT /v1/data/GameData/" + ids[player] + " HTTP/1.1\r\nHost: 127.0.0.1\r\napplication-id: " + kId +
         "\r\nsecret-key: " + kKey +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

// Connects `clients` visitors (and whatever `beside` starts), then lets them run for `seconds`;
// gives the replies per second.
double runVisitors(Traffic& traffic, int clients, double seconds, Tally& tally,
                   const std::function<void(asio::io_context&)>& beside = {}) {
  // As the service does: an event loop per thread, the clients dealt out among them.
  constexpr int kLoops = 4;
  std::vector<std::unique_ptr<asio::io_context>> ios;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> loops;
  for (int i = 0; i < kLoops; ++i) {
    ios.push_back(std::make_unique<asio::io_context>(1));
    work.push_back(asio::make_work_guard(*ios.back()));
    loops.emplace_back([io = ios.back().get()] { io->run(); });
  }
  if (beside) beside(*ios.front());
  std::vector<std::shared_ptr<Visitor>> visitors;
  std::mutex mutex;
  std::condition_variable done;
  int pending = clients;
  for (int c = 0; c < clients; ++c) {
    visitors.push_back(std::make_shared<Visitor>(*ios[static_cast<size_t>(c % kLoops)], traffic, tally, c));
    visitors.back()->connect([&](bool ok) {
      if (!ok) ++tally.failures;
      std::lock_guard<std::mutex> lock(mutex);
      if (--pending == 0) done.notify_one();
    });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait_for(lock, std::chrono::seconds(30), [&] { return pending == 0; });
  }
  const auto start = Clock::now();
  traffic.until = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::mt19937 random(11);
  const auto spread = std::max<Clock::duration::rep>(1, traffic.period.count());
  for (auto& v : visitors)
    v->go(start + Clock::duration(static_cast<Clock::duration::rep>(random()) % spread));
  visitors.clear();
  // Replies still out at the end are not counted; the loops stop a moment after it.
  std::this_thread::sleep_until(traffic.until + std::chrono::milliseconds(500));
  work.clear();
  for (auto& io : ios) io->stop();
  for (auto& t : loops) t.join();
  ios.clear();  // every visitor adds its times as it goes
  return static_cast<double>(tally.latenciesMs.size()) / seconds;
}

void raiseOpenFiles() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

void report(benchmark::State& state, Tally& tally, double perSecond, const char* rate) {
  if (tally.failures > 0) state.SkipWithError((std::to_string(tally.failures) + " requests failed").c_str());
  state.counters[rate] = perSecond;
  state.counters["p50_ms"] = percentile(tally.latenciesMs, 0.50);
  state.counters["p99_ms"] = percentile(tally.latenciesMs, 0.99);
}

constexpr int kManyConnections = 10000;
constexpr double kSeconds = 4;

void BM_ManyConnections(benchmark::State& state, Backend backend) {
  raiseOpenFiles();
  std::string why;
  Served* served = Served::get(backend, why);
  if (!served) return state.SkipWithError(("no service to measure: " + why).c_str());
  Tally tally;
  double perSecond = 0;
  for (auto _ : state) {
    Traffic traffic;
    traffic.at =
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(served->port));
    traffic.period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(kManyConnections / static_cast<double>(state.range(0))));
    traffic.request = [rig = served->rig](int client, int) { return readRequest(*rig, client); };
    perSecond = runVisitors(traffic, kManyConnections, kSeconds, tally);
    state.SetIterationTime(kSeconds);
  }
  state.counters["connections"] = kManyConnections;
  state.counters["offered_per_s"] = static_cast<double>(state.range(0));
  report(state, tally, perSecond, "reads_per_s");
}

void BM_SlowClients(benchmark::State& state, Backend backend) {
  raiseOpenFiles();
  std::string why;
  Served* served = Served::get(backend, why);
  if (!served) return state.SkipWithError(("no service to measure: " + why).c_str());
  Tally tally;
  double perSecond = 0;
  for (auto _ : state) {
    Traffic traffic;
    traffic.at =
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(served->port));
    traffic.request = [rig = served->rig](int client, int) { return readRequest(*rig, client); };
    Hanger::connected = 0;
    perSecond = runVisitors(traffic, 32, 8, tally, [&](asio::io_context& io) {
      for (int i = 0; i < 1064; ++i) std::make_shared<Hanger>(io, traffic.at, i < 1000)->start();
      // The honest clients begin once the slow ones hang on.
      for (int i = 0; i < 300 && Hanger::connected < 1064; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    state.SetIterationTime(8);
    state.counters["slow_connections_made"] = static_cast<double>(Hanger::connected.load());
  }
  report(state, tally, perSecond, "honest_reads_per_s");
}

void BM_Updates128(benchmark::State& state, Backend backend) {
  std::string why;
  Served* served = Served::get(backend, why);
  if (!served) return state.SkipWithError(("no service to measure: " + why).c_str());
  Tally tally;
  double perSecond = 0;
  for (auto _ : state) {
    Traffic traffic;
    traffic.at =
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(served->port));
    traffic.request = [rig = served->rig](int client, int n) { return updateRequest(*rig, client, n); };
    perSecond = runVisitors(traffic, 128, kSeconds, tally);
    state.SetIterationTime(kSeconds);
  }
  report(state, tally, perSecond, "updates_per_s");
}

BENCHMARK_CAPTURE(BM_ManyConnections, sqlite, Backend::Sqlite)
    ->Arg(60000)  // the goal's 50,000 a second, and more
    ->Arg(20000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ManyConnections, postgresql, Backend::Postgres)
    ->Arg(60000)  // the goal's 50,000 a second, and more
    ->Arg(20000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SlowClients, sqlite, Backend::Sqlite)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SlowClients, postgresql, Backend::Postgres)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Updates128, sqlite, Backend::Sqlite)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Updates128, postgresql, Backend::Postgres)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
