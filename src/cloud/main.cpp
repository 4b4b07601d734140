// keyfall-cloud: the game's cloud save service. `serve` answers the game's cloud client over HTTP;
// `message` adds a message to every player's inbox, or to one player's.
#include <pthread.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "cloud/CloudServer.h"
#include "cloud/CloudService.h"
#include "cloud/CreationLimiter.h"
#include "cloud/CrossOrigin.h"
#include "cloud/Store.h"

namespace {

// These names are used twice: CLI11 reads the variables when the flags are absent, and
// withoutSecrets reads them so that values from there are blanked too.
constexpr const char* kIdVariable = "KEYFALL_CLOUD_APPLICATION_ID";
constexpr const char* kKeyVariable = "KEYFALL_CLOUD_SECRET_KEY";

// CLI11 quotes what it could not place ("The following argument was not expected: …"), and that may be
// a key given twice or in the wrong place. Every word of the command line that is, or could be, an id
// or a key is blanked out of the message, as are the keys of the environment; it becomes one line.
std::string withoutSecrets(std::string message, int argc, char** argv) {
  std::vector<std::string> secrets;
  for (const char* variable : {kIdVariable, kKeyVariable}) {
    if (const char* value = std::getenv(variable); value && *value) secrets.emplace_back(value);
  }
  bool afterSecretFlag = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const size_t eq = word.find('=');
    const std::string flag = word.substr(0, eq);
    const bool secretFlag = flag == "--secret-key" || flag == "--application-id";
    // --secret-key=VALUE carries its value in the same word; in the two-word form afterSecretFlag
    // marks the next word instead.
    if (secretFlag && eq != std::string::npos) secrets.push_back(word.substr(eq + 1));
    // Catches a key with no flag in front of it: 16 or more characters, all hexadecimal digits of
    // either case or dashes.
    const bool keyLike =
        word.size() >= 16 && word.find_first_not_of("0123456789abcdefABCDEF-") == std::string::npos;
    if (afterSecretFlag || keyLike) secrets.push_back(word);
    afterSecretFlag = secretFlag && eq == std::string::npos;
  }
  // Longest first: if one secret is part of another, replacing the short one first would break up
  // the long one and leave the rest of it in the message.
  std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const std::string& secret : secrets) {
    // An empty value, as from "--secret-key=", would match at every position and the replacing
    // loop would never end.
    if (secret.empty()) continue;
    const std::string hidden = "(not shown)";
    // The search resumes after the inserted text, so a secret such as "not" cannot match inside
    // "(not shown)" again and again.
    for (size_t at = message.find(secret); at != std::string::npos;
         at = message.find(secret, at + hidden.size())) {
      message.replace(at, secret.size(), hidden);
    }
  }
  for (char& c : message) {
    if (c == '\n') c = ' ';
  }
  return message;
}

// Status 2 marks a wrong command line or setting; 1 is for failures while doing the work.
int badArgument(const std::string& line) {
  std::cerr << "keyfall-cloud: " << line << "\n";
  return 2;
}

// Five groups of 8, 4, 4, 4 and 12 upper-case hexadecimal digits joined by "-".
bool isUuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = s[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// HOST:PORT, or [IPv6]:PORT.
bool parseListen(const std::string& text, std::string& host, int& port) {
  // The last colon separates the port, so the colons of an IPv6 host stay in the host:
  // "[::1]:8080" gives "[::1]", then "::1" once the brackets are cut.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  }
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, port);
  // The number must fill all the text after the colon: "80a" stops early, and a port too large for
  // int sets ec. Port 0 passes and asks for a free one. host and port may have been changed even
  // when the result is false.
  return first != last && ec == std::errc() && end == last && port >= 0 && port <= 65535;
}

// Parses and opens in one step for both subcommands. status is written only on failure: 2 for an
// address that cannot be read, 1 for a database that cannot be opened. The error has been printed
// by then, so callers just return status.
kf::ErrorOr<std::unique_ptr<cloud::Store>> open(const std::string& database, int& status) {
  auto address = cloud::parseDatabaseAddress(database);
  if (!address) {
    status = badArgument(address.error().message);
    return address.error();
  }
  auto store = cloud::openStore(address.value());
  if (!store) {
    std::cerr << "keyfall-cloud: cannot open the database: " << store.error().message << "\n";
    status = 1;
  }
  return store;
}

// Every connection is a descriptor: the soft limit is raised to what the connections need (and the
// hard one too, where we may). When that is not allowed, the log says how many can be served.
void raiseOpenFiles(int connections) {
  constexpr rlim_t kSpare = 256;  // database files, PostgreSQL connections, the listener, standard streams
  // 1000 connections ask for 1256 descriptors.
  const rlim_t wanted = static_cast<rlim_t>(connections) + kSpare;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
  // max leaves a higher hard limit as it is, because an unprivileged process could not raise it
  // again after lowering it. When the hard limit already suffices, only the soft one changes.
  rlimit raised{wanted, std::max(wanted, limit.rlim_max)};
  if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return;
  // The hard limit could not be raised, so the soft one goes as far as it allows. With 1256
  // wanted, soft 256 and hard 1024, the soft limit becomes 1024, and limit is updated so that the
  // message shows what is in force.
  raised = {std::min(wanted, limit.rlim_max), limit.rlim_max};
  if (raised.rlim_cur > limit.rlim_cur && setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  std::cerr << "keyfall-cloud: open files are limited to " << limit.rlim_cur << " (ulimit -n), below the "
            << wanted << " that --max-connections " << connections << " needs; connections past the limit "
            << "wait to be accepted\n";
}

// Settings are checked before the database is opened, so a mistake in them ends with status 2 and
// touches no database.
int serve(const std::string& database, cloud::ServerOptions options, const std::string& listen) {
  for (const auto& [value, flag, variable] :
       {std::tuple{&options.applicationId, "--application-id", kIdVariable},
        std::tuple{&options.secretKey, "--secret-key", kKeyVariable}}) {
    if (value->empty()) return badArgument(std::string(flag) + " (or " + variable + ") is required");
    // The value itself is never echoed: it is a secret.
    if (!isUuid(*value)) return badArgument(std::string(flag) + ": not a 36-character upper-case UUID");
  }
  if (!parseListen(listen, options.host, options.port)) {
    return badArgument("--listen: expected HOST:PORT, got \"" + listen + "\"");
  }
  for (std::string& proxy : options.trustedProxies) {
    // The canonical spelling replaces what was typed; an empty result means the text is no IP
    // address.
    std::string address = cloud::canonicalAddress(proxy);
    if (address.empty()) return badArgument("--trusted-proxy: expected an IP address, got \"" + proxy + "\"");
    proxy = std::move(address);
  }
  for (const std::string& origin : options.corsOrigins) {
    if (!cloud::isOriginForm(origin)) {
      return badArgument(
          "--cors-origin: expected scheme://host[:port] in lower case, as a browser sends it, "
          "got \"" +
          origin + "\"");
    }
  }
  raiseOpenFiles(options.maxConnections);

  // SIGTERM and SIGINT go to one thread that stops the server; every other thread, started below,
  // inherits the mask. A client gone mid-reply must not end the process.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGUSR1);  // wakes the waiter once the server has stopped by itself
  // Must come before open() and the server: a thread started earlier would keep these signals
  // unblocked and could take a SIGTERM with its default action, ending the process. sigwait needs
  // them blocked as well, and one that arrives early stays pending until the waiter asks for it.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  int status = 0;
  // Declared before service and server, so the store is destroyed after both.
  auto store = open(database, status);
  if (!store) return status;
  cloud::CloudService service(*store.value());
  // Taken before options is moved into the server. A host with a colon gets its brackets back:
  // "::1" is shown as "[::1]".
  const std::string shownHost =
      options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
  cloud::CloudServer server(service, std::move(options));
  auto port = server.bind();
  if (!port) {
    std::cerr << "keyfall-cloud: " << port.error().message << "\n";
    return 1;
  }
  std::atomic<bool> served{false};
  // SIGTERM or SIGINT calls stop() and ends this thread. SIGUSR1 ends it only once served is set,
  // so one sent from outside while the server runs has no effect.
  std::thread waiter([&] {
    for (int signal = 0; sigwait(&stopSignals, &signal) == 0;) {
      if (signal != SIGUSR1) server.stop();
      if (signal != SIGUSR1 || served) return;
    }
  });
  std::printf("listening on %s:%d\n", shownHost.c_str(), port.value());
  // Standard output is buffered in blocks when it is a pipe or a file; without the flush, a
  // process waiting for this line might not see it while the server runs.
  std::fflush(stdout);
  server.run();
  // Set before the signal: a waiter woken with served still false would go back to sigwait, and
  // join would not return.
  served = true;
  pthread_kill(waiter.native_handle(), SIGUSR1);
  waiter.join();
  return 0;
}

int message(const std::string& database, const cloud::NewMessage& m) {
  int status = 0;
  auto store = open(database, status);
  if (!store) return status;
  auto id = cloud::CloudService(*store.value()).addMessage(m);
  if (!id) {
    std::cerr << "keyfall-cloud: " << id.error().message << "\n";
    return 1;
  }
  // Standard output carries the id alone and errors go to standard error, so a script can capture
  // the id.
  std::printf("%s\n", id.value().c_str());
  return 0;
}

int run(int argc, char** argv) {
  CLI::App cli{"keyfall-cloud: the cloud save service of Keyfall (player saves and inbox messages)"};
  // Exactly one subcommand runs, which is why both can bind --database to the same variable.
  cli.require_subcommand(1, 1);

  std::string database;
  const char* databaseHelp = "sqlite:PATH (created when missing) or postgresql://… (a libpq URI)";

  auto* serveCommand = cli.add_subcommand("serve", "answer the game's cloud client over HTTP");
  cloud::ServerOptions options;
  std::string listen = "127.0.0.1:8080";
  serveCommand->add_option("--database", database, databaseHelp)->required();
  serveCommand->add_option("--application-id", options.applicationId, "the application id, a UUID")
      ->envname(kIdVariable);
  serveCommand->add_option("--secret-key", options.secretKey, "the secret key, a UUID; never logged")
      ->envname(kKeyVariable);
  serveCommand->add_option("--listen", listen, "HOST:PORT to listen on; port 0 picks a free port")
      ->capture_default_str();
  // hardware_concurrency may return 0 when the count is unknown, hence the minimum of 1. The value
  // is set before the option is added because capture_default_str copies the current value into
  // the help.
  options.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  serveCommand->add_option("--threads", options.threads, "worker threads that run requests (one per core)")
      ->check(CLI::Range(1, 1024))
      ->capture_default_str();
  serveCommand
      ->add_option("--max-connections", options.maxConnections, "connections open at once; past it: 503")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  serveCommand
      ->add_option("--trusted-proxy", options.trustedProxies,
                   "a proxy's IP address whose X-Forwarded-For names the client (repeatable)")
      ->take_all();
  serveCommand
      ->add_option("--cors-origin", options.corsOrigins,
                   "a web page's origin (https://host[:port]) that may call the service (repeatable)")
      ->take_all();
  serveCommand
      ->add_option("--create-rate", options.createsPerSecond,
                   "records one client address may create per second, on average; past it: 429")
      ->check(CLI::Range(0.001, 1e6))
      ->capture_default_str();
  serveCommand
      ->add_option("--create-burst", options.createBurst, "records one client address may create at once")
      ->check(CLI::Range(1.0, 1e6))
      ->capture_default_str();

  auto* messageCommand = cli.add_subcommand("message", "add a message to the inbox and print its objectId");
  cloud::NewMessage m;
  messageCommand->add_option("--database", database, databaseHelp)->required();
  messageCommand->add_option("--title", m.title, "the message window's title")->required();
  messageCommand->add_option("--body", m.body, "the message text")->required();
  messageCommand->add_option("--id", m.messageId, "the message id, above every earlier message's")
      ->required()
      ->check(CLI::Range(1, INT_MAX));
  auto* item = messageCommand->add_option("--item", m.item, "the prize: hearts, notes or diamonds");
  auto* amount = messageCommand->add_option("--amount", m.amount, "how many of the prize");
  // Each option needs the other: a prize without an amount, or an amount without a prize, is
  // refused as a command line error.
  item->needs(amount);
  amount->needs(item);
  messageCommand->add_option("--receiver", m.receiver, "the one player's id; without it, every player's");

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help as an exception too, with exit code 0, and exit prints the help. Errors
    // do not go through exit, which would print the message with its secrets; they are blanked
    // first and end with status 2.
    if (e.get_exit_code() == 0) return cli.exit(e);  // --help
    return badArgument(withoutSecrets(e.what(), argc, argv));
  }
  if (serveCommand->parsed()) return serve(database, std::move(options), listen);
  return message(database, m);
}

}  // namespace

// An exception derived from std::exception that gets this far ends as one line on standard error
// and status 1 instead of terminating the process abnormally.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "keyfall-cloud: " << e.what() << "\n";
    return 1;
  }
}
