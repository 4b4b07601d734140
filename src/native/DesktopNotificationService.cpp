#include "native/DesktopNotificationService.h"

#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "lumen/Log.h"

namespace {

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Why there is no user session to talk to, or "" when there is one.
std::string missingSession() {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir == nullptr || *runtimeDir == '\0') return "no user session (XDG_RUNTIME_DIR is not set)";
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if ((bus == nullptr || *bus == '\0') && !exists(std::string(runtimeDir) + "/bus"))
    return "no user session bus in " + std::string(runtimeDir);
  return {};
}

// The service manager expands "$NAME" in a command's arguments; "$$" is its literal dollar sign.
std::string withLiteralDollars(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out += c;
    if (c == '$') out += '$';
  }
  return out;
}

// Why reminders cannot be scheduled here, or "" when they can.
std::string missingSupport(const std::string& notifySend) {
  if (std::string session = missingSession(); !session.empty()) return session;
  for (const char* command : {"systemd-run", "systemctl"}) {
    if (kf::findProgram(command).empty()) return std::string("command missing: ") + command;
  }
  return notifySend.empty() ? "command missing: notify-send" : std::string();
}

}  // namespace

DesktopNotificationService::DesktopNotificationService()
    : notifySend_(kf::findProgram("notify-send")), whyUnsupported_(missingSupport(notifySend_)) {}

DesktopNotificationService::~DesktopNotificationService() {
  const size_t dropped = commands_.stop().size();
  if (dropped > 0) Log::debug("REMINDER COMMANDS DROPPED AT EXIT: " + std::to_string(dropped));
}

std::string DesktopNotificationService::unitName(int id) {
  return "keyfall-reminder-" + std::to_string(id);
}

void DesktopNotificationService::cancel(int id) {
  // Nothing pending under the id is the usual case, and systemctl's failure then says only that; a
  // systemctl that hung and was killed is worth a line.
  const std::string unit = unitName(id);
  commands_.push({{"systemctl", "--user", "stop", unit + ".timer"}, [unit](const kf::ErrorOr<int>& status) {
                    if (!status) Log::debug("REMINDER NOT STOPPED: " + unit + ": " + status.error().message);
                  }});
}

void DesktopNotificationService::schedule(const Notification& n) {
  const std::string unit = unitName(n.id);
  // The ticker text names the sender, as the status bar shows it on a phone; the body is empty.
  std::vector<std::string> argv = {"systemd-run",
                                   "--user",
                                   "--quiet",
                                   "--collect",
                                   "--unit=" + unit,
                                   "--description=Keyfall reminder " + std::to_string(n.id),
                                   "--on-active=" + std::to_string(n.delay),
                                   "--timer-property=AccuracySec=1s",
                                   "--",
                                   notifySend_,
                                   "--app-name=" + withLiteralDollars(n.tickerText),
                                   "--",
                                   withLiteralDollars(n.title)};
  commands_.push({std::move(argv), [unit](const kf::ErrorOr<int>& status) {
                    // Logged from the commands' thread: the log is only written to, never read, there.
                    if (!status) {
                      Log::debug("REMINDER NOT SCHEDULED: " + unit + ": " + status.error().message);
                    } else if (status.value() != 0) {
                      Log::debug("REMINDER NOT SCHEDULED: " + unit + ": systemd-run exited with status " +
                                 std::to_string(status.value()));
                    }
                  }});
}
