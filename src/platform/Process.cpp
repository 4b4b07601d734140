/*
 * Starts programs with posix_spawnp and turns the way they end into one integer, waiting in the
 * caller's thread, in a detached thread or on a queue's worker. Each started child has to be
 * reaped by a waitpid, and the paths after startProcess differ mainly in who does that.
 * ProcessQueue guards its list, flags and stop deadline with one mutex, and a single condition
 * variable serves both the worker and those who wait for it. The worker gives up the mutex while
 * it starts a program, reaps a killed one or calls onEnd, so other threads can push or stop
 * meanwhile.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

namespace kf {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The spawn's settings for the child: standard streams to /dev/null (the desktop's tools print notes the
// player never needs), every signal at its default and none blocked, whatever this process set up.
class SpawnSetup {
 public:
  // Both objects are initialised before anything is added to them, and the two signal sets count
  // only because the flags at the end name them; without the flags the child would inherit this
  // process's mask and ignored signals.
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  // The destructor destroys both spawn objects, so a copy would destroy them twice.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

}  // namespace

// A name with a slash is taken as a path and PATH is not searched. Otherwise the first directory
// holding an executable regular file wins.
std::string findProgram(std::string_view name) {
  if (name.empty()) return {};
  const std::string command(name);
  if (command.find('/') != std::string::npos) return isExecutableFile(command) ? command : std::string();
  const char* path = std::getenv("PATH");
  const std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The `<=` lets an empty last entry count: with "/bin:" the second round starts at 5, the size,
  // and tries "./name"; start then becomes 6 and the loop ends. An empty entry means the current
  // directory.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string_view::npos) end = dirs.size();
    const std::string_view dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + command;
    if (isExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

ErrorOr<pid_t> startProcess(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return Error{"no command to start"};
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which outlive the spawn call; the list ends with
  // the null pointer that posix_spawnp needs to find its end.
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const SpawnSetup setup;
  pid_t pid = 0;
  // The error comes back as the return value, not through errno.
  const int failure = posix_spawnp(&pid, args[0], setup.actions(), setup.attributes(), args.data(), environ);
  if (failure == ENOENT) return Error{"command missing: " + argv[0]};
  if (failure != 0) return Error{"cannot start " + argv[0] + ": " + std::strerror(failure)};
  return pid;
}

namespace {

// A signal is reported as 128 plus its number, so a child ended by SIGKILL (9) gives 137.
int exitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The exit status of a child that has ended, or none while it runs.
std::optional<int> endedProcess(pid_t pid) {
  int status = 0;
  pid_t done = 0;
  do {
    done = ::waitpid(pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  // With WNOHANG, 0 means the child is still running. A failed wait counts as ended with -1, so a
  // polling caller does not go on for ever.
  if (done == 0) return std::nullopt;
  return done < 0 ? -1 : exitStatus(status);
}

// Whole seconds are shown as such: 5000 gives "5 s", 1500 gives "1500 ms".
std::string duration(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

int waitForProcess(pid_t pid) {
  int status = 0;
  // A signal handled by this process can interrupt the wait, which is then simply repeated;
  // another failure means there is no child to wait for.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exitStatus(status);
}

ErrorOr<int> runProcess(const std::vector<std::string>& argv) {
  return waitForProcess(TRY(startProcess(argv)));
}

ErrorOr<pid_t> launchProcess(const std::vector<std::string>& argv) {
  const pid_t child = TRY(startProcess(argv));
  // The child is only reaped here: whoever launches it does not wait for how it ends.
  try {
    std::thread([child] { (void)waitForProcess(child); }).detach();
  } catch (const std::system_error&) {
    // No thread to wait with: wait here rather than leave a zombie behind.
    (void)waitForProcess(child);
  }
  return child;
}

ProcessQueue::ProcessQueue() : ProcessQueue(Limits{}) {}

ProcessQueue::ProcessQueue(Limits limits) : limits_(limits) {}

ProcessQueue::~ProcessQueue() {
  (void)stop();
}

std::vector<ProcessQueue::Command> ProcessQueue::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Only the first stop sets the deadline; a later one, such as the destructor's, does not
    // extend it.
    if (!stopping_) {
      stopping_ = true;
      stopDeadline_ = std::chrono::steady_clock::now() + limits_.atStop;
    }
  }
  changed_.notify_all();
  // The mutex must be free during the join, because the worker needs it to finish its command and
  // see stopping_. The join also waits for an onEnd under way.
  if (thread_.joinable()) thread_.join();
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Command> dropped(std::make_move_iterator(queue_.begin()),
                               std::make_move_iterator(queue_.end()));
  queue_.clear();
  changed_.notify_all();  // a waitIdle has nothing left to wait for
  return dropped;
}

void ProcessQueue::push(Command command) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(command));
    // Started under the lock, so two threads pushing at once cannot both start a worker.
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
  }
  changed_.notify_all();
}

void ProcessQueue::waitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The worker takes a command off the queue before running it, so an empty queue alone does not
  // mean idle. busy_ stays set until onEnd has returned.
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

// Enters and returns with the lock held, but releases it on the way, so the queue and stopping_
// may have changed by the time it returns.
ErrorOr<int> ProcessQueue::runLimited(const std::vector<std::string>& argv,
                                      std::unique_lock<std::mutex>& lock) {
  using Clock = std::chrono::steady_clock;
  lock.unlock();
  const ErrorOr<pid_t> started = startProcess(argv);
  lock.lock();
  if (!started) return started.error();
  const pid_t pid = started.value();
  const Clock::time_point limit = Clock::now() + limits_.perCommand;
  for (;;) {
    if (const std::optional<int> status = endedProcess(pid)) return *status;
    const Clock::time_point now = Clock::now();
    // The earlier deadline wins. With the default limits, a stop 2 s after the start cuts the
    // command at 3 s; a stop at 4.5 s would allow until 5.5 s, so the command's own 5 s limit
    // applies.
    const bool stopCuts = stopping_ && stopDeadline_ < limit;
    // The poll above found the child not yet reaped, so the pid still belongs to it when it is
    // killed. The wait that follows reaps it.
    if (now >= (stopCuts ? stopDeadline_ : limit)) {
      ::kill(pid, SIGKILL);
      lock.unlock();
      (void)waitForProcess(pid);
      lock.lock();
      return Error{argv[0] +
                   (stopCuts ? " was still running when the queue stopped and was killed"
                             : " did not end within " + duration(limits_.perCommand) + " and was killed")};
    }
    // The child's end is polled; a stop wakes the wait at once, and its deadline takes over.
    changed_.wait_for(lock, std::chrono::milliseconds(5));
  }
}

void ProcessQueue::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;  // what is still queued is the stop's to drop
    Command command = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    const ErrorOr<int> status = runLimited(command.argv, lock);
    // onEnd runs without the lock, so it may push further commands.
    lock.unlock();
    if (command.onEnd) command.onEnd(status);
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace kf
