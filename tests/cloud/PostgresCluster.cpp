/*
 * Runs a throwaway PostgreSQL server for the tests: it finds the installed programs, makes a
 * database in a new folder under /tmp, starts the server there and waits until it answers. This
 * happens once per process, on the first call of shared; later callers get the same cluster, or
 * the same failure text. The server listens on a Unix socket in that folder, so the connection
 * address is built from the folder's path. PostgreSQL refuses to run as root, so a root process
 * runs its programs as nobody. The destructor waits for the server to exit before it removes the
 * folder.
 */
#include "cloud/PostgresCluster.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace kf::testing {
namespace {

namespace fs = std::filesystem;

// The newest installed server's programs (Debian: /usr/lib/postgresql/VERSION/bin).
std::string binaries() {
  std::vector<fs::path> found;
  std::error_code ignored;
  // With the error code, a missing directory gives an empty loop instead of an exception, and so
  // an empty result.
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ignored)) {
    if (fs::exists(entry.path() / "bin" / "initdb")) found.push_back(entry.path() / "bin");
  }
  if (found.empty()) return {};
  // Compares the version folders as numbers: as text, "9" would sort after "16".
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    return std::stoi(a.parent_path().filename()) < std::stoi(b.parent_path().filename());
  });
  return found.back().string();
}

struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  bool change = false;  // run as this account instead of ourselves
};

// Starts a program as `account`, its output appended to `log`. The child dies with us.
pid_t spawn(const std::vector<std::string>& args, const Account& account, const std::string& log) {
  // Built before the fork, since the child of a threaded process should not allocate memory before
  // it execs. The pointers borrow from args.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    // The user id goes last, because giving up root removes the right to change the groups. The
    // death signal is set after it, since a change of credentials clears that signal.
    if (account.change &&
        (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 || ::setuid(account.uid) != 0)) {
      ::_exit(126);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGINT);  // PostgreSQL's fast shutdown
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (out >= 0) ::close(out);
  return pid;
}

std::string tail(const std::string& log) {
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

}  // namespace

std::string percentEncoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      // Room for three characters, such as "%2F", and the final zero.
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", c);
      out += buffer;
    }
  }
  return out;
}

bool PostgresCluster::installed() {
  return !binaries().empty();
}

const PostgresCluster* PostgresCluster::shared(std::string& why) {
  static std::string failure;
  static std::unique_ptr<PostgresCluster> cluster = [] {
    std::unique_ptr<PostgresCluster> c(new PostgresCluster());
    if (!c->start(failure)) c.reset();
    return c;
  }();
  why = failure;
  return cluster.get();
}

bool PostgresCluster::start(std::string& why) {
  const std::string bin = binaries();
  if (bin.empty()) return why = "PostgreSQL is not installed (/usr/lib/postgresql/*/bin/initdb)", false;

  char folder[] = "/tmp/keyfall-pg-XXXXXX";
  if (!::mkdtemp(folder)) return why = "cannot make a temporary folder", false;
  // Recorded at once, so that the destructor removes the folder if a later step fails.
  folder_ = folder;
  Account account;
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) return why = "running as root, and there is no user nobody to run PostgreSQL as", false;
    account = {nobody->pw_uid, nobody->pw_gid, true};
    if (::chown(folder, account.uid, account.gid) != 0)
      return why = "cannot hand the folder to nobody", false;
  }
  const std::string data = folder_ + "/data", log = folder_ + "/log";

  const pid_t init = spawn({bin + "/initdb", "--pgdata=" + data, "--username=keyfall", "--auth=trust",
                            "--encoding=UTF8", "--no-locale", "--no-sync"},
                           account, log);
  int status = 0;
  if (init < 0 || ::waitpid(init, &status, 0) != init || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return why = "initdb failed: " + tail(log), false;
  }
  // Settings appended here override earlier ones in the file. An empty listen_addresses turns TCP
  // off. The temporary stream closes at the end of the statement, before the server reads the
  // file.
  std::ofstream(data + "/postgresql.conf", std::ios::app) << "listen_addresses = ''\n"
                                                          << "unix_socket_directories = '" << folder_ << "'\n"
                                                          << "max_connections = 200\n";

  server_ = spawn({bin + "/postgres", "-D", data}, account, log);
  if (server_ < 0) return why = "cannot start postgres", false;
  const std::string conninfo = "host=" + folder_ + " user=keyfall dbname=postgres";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (PQping(conninfo.c_str()) != PQPING_OK) {
    if (::waitpid(server_, &status, WNOHANG) == server_) {
      // Already reaped, so the destructor must not signal or wait for this pid.
      server_ = -1;
      return why = "postgres stopped: " + tail(log), false;
    }
    if (std::chrono::steady_clock::now() > deadline)
      return why = "postgres did not start: " + tail(log), false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The slashes are encoded so that the query can carry the folder as host: "/tmp/x" becomes
  // "%2Ftmp%2Fx".
  uri_ = "postgresql:///postgres?host=" + percentEncoded(folder_) + "&user=keyfall";
  return true;
}

bool PostgresCluster::dropTables(std::string& why) const {
  PGconn* c = PQconnectdb(uri_.c_str());
  PQsetNoticeProcessor(
      c, [](void*, const char*) {}, nullptr);
  // On a failed connection PQexec gives null, whose status is an error, so that case also ends
  // with ok false. The message must be read before PQfinish frees the connection.
  PGresult* r = PQexec(c, R"(DROP TABLE IF EXISTS "GameData", "Messages", "GameDataDuplicates")");
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  if (!ok) why = PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  return ok;
}

PostgresCluster::~PostgresCluster() {
  if (server_ > 0) {
    ::kill(server_, SIGINT);
    int status = 0;
    ::waitpid(server_, &status, 0);
  }
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

}  // namespace kf::testing
