#pragma once
// A throwaway PostgreSQL cluster for the tests and benchmarks: initdb into a temporary folder, one
// server listening on a Unix socket there (no TCP), run as `nobody` when we are root (initdb refuses
// root). Started on first use, once per process, and stopped with everything removed at exit; the
// server also stops by itself should the process die first.
#include <string>

namespace kf::testing {

class PostgresCluster {
 public:
  // The running cluster; null when there is none, with the reason in `why`.
  static const PostgresCluster* shared(std::string& why);
  // Whether the server programs are installed at all.
  static bool installed();

  // A libpq URI for the cluster's `postgres` database.
  const std::string& uri() const { return uri_; }
  // Drops the service's tables, so each test starts from an empty database.
  bool dropTables(std::string& why) const;

  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

 private:
  PostgresCluster() = default;
  bool start(std::string& why);

  std::string folder_;
  std::string uri_;
  int server_ = -1;  // the postgres process
};

// Every byte but letters, digits and "-_." as %XX, for URIs and paths.
std::string percentEncoded(const std::string& text);

}  // namespace kf::testing
