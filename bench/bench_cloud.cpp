// The cloud service under load on loopback: 32 clients on kept-alive connections, each reading its
// player's save by player id, or updating it (every update durable before its reply). Reported:
// requests per second over all clients, and the 50th and 99th percentile of a request's time.
// SQLite in a file on the temporary folder's disk; PostgreSQL in a throwaway cluster, fsync on.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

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

 private:
  bool start(Backend backend, std::string& why) {
    std::string database;
    if (backend == Backend::Sqlite) {
      folder_ =
          std::filesystem::temp_directory_path() / ("keyfall-bench-cloud-" + std::to_string(::getpid()));
      std::filesystem::remove_all(folder_);
      std::filesystem::create_directories(folder_);
      database = "sqlite:" + (folder_ / "cloud.sqlite").string();
    } else {
      const auto* cluster = kf::testing::PostgresCluster::shared(why);
      // The cluster is shared, so its tables are dropped to begin with an empty store.
      if (!cluster || !cluster->dropTables(why)) return false;
      database = cluster->uri();
    }
    auto opened = cloud::openStore(cloud::parseDatabaseAddress(database).value());
    if (!opened) return why = opened.error().message, false;
    store_ = opened.release_value();
    service_ = std::make_unique<cloud::CloudService>(*store_);
    cloud::ServerOptions options;
    // Port 0 lets the system choose a free one; bind() returns the port that the clients then
    // connect to.
    options.port = 0;
    options.threads = 64;
    options.applicationId = kId;
    options.secretKey = kKey;
    server_ = std::make_unique<cloud::CloudServer>(*service_, options);
    auto port = server_->bind();
    if (!port) return why = port.error().message, false;
    thread_ = std::thread([this] { server_->run(); });

    // The saves are created through the service directly, without HTTP. Position p in ids_ and
    // reads_ belongs to player p, which run() relies on when it indexes them.
    for (int p = 0; p < kPlayers; ++p) {
      const std::string player = "player-" + std::to_string(p);
      const cloud::Reply r = service_->create(
          "GameData", nlohmann::json{{"PlayerID", player}, {"PlayerData", save(p, 0)}}.dump());
      if (r.status != 200) return why = r.body, false;
      ids_.push_back(nlohmann::json::parse(r.body)["objectId"]);
      // The condition holds spaces, quotes and an equals sign, so it must be encoded to fit in a
      // query string.
      reads_.push_back("/v1/data/GameData?where=" +
                       httplib::detail::encode_query_param("PlayerID = '" + player + "'"));
    }
    for (int c = 0; c < kClients; ++c) {
      auto client = std::make_unique<httplib::Client>("127.0.0.1", port.value());
      client->set_keep_alive(true);
      // Without this, Nagle's algorithm could hold back small writes and add waiting time to the
      // figures.
      client->set_tcp_nodelay(true);
      client->set_default_headers(
          {{"application-id", kId}, {"secret-key", kKey}, {"application-type", "REST"}});
      clients_.push_back(std::move(client));
    }
    return true;
  }

  std::filesystem::path folder_;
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

}  // namespace

BENCHMARK_MAIN();
