// Reminders on the desktop (systemd user timers, started through stand-in programs) and a headless run's
// recorder of them.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "native/DesktopNotificationService.h"
#include "native/NotificationManager.h"
#include "native/RecordingNotificationService.h"
#include "platform/Runtime.h"
#include "support/LogCapture.h"
#include "support/StandInPrograms.h"
#include "support/TempFolder.h"

using testsupport::LogCapture;

namespace {

using Argv = std::vector<std::string>;
using Calls = std::vector<Argv>;

// A user session (its runtime folder with the bus) and the three commands, all stand-ins.
class DesktopReminders : public ::testing::Test {
 protected:
  // The session is recognised by a file named "bus" in the runtime folder, so an empty one will
  // do. The members below are built before this body runs, so the environment already points at
  // the folder.
  DesktopReminders() {
    std::ofstream(session_.file("bus")) << "";
    for (const char* program : {"systemd-run", "systemctl", "notify-send"}) programs.add(program);
  }

  // A manager over a fresh desktop service, initialised; the service stays reachable for waitIdle.
  DesktopNotificationService& start(NotificationManager& manager) {
    auto service = std::make_unique<DesktopNotificationService>();
    // Taken before the move, which leaves the local pointer empty. The manager owns the service
    // from then on, so the reference is good only as long as the manager lives.
    DesktopNotificationService& desktop = *service;
    manager.setService(std::move(service));
    manager.init();
    return desktop;
  }

  // The exact argument list expected for starting a reminder. The id is part of the unit name,
  // which is what lets stop(id) find the timer again. The first "--" ends systemd-run's own
  // options and the second notify-send's, so a title beginning with a dash is still text.
  Argv timer(int id, int delay, const std::string& title) const {
    return {"systemd-run",
            "--user",
            "--quiet",
            "--collect",
            "--unit=keyfall-reminder-" + std::to_string(id),
            "--description=Keyfall reminder " + std::to_string(id),
            "--on-active=" + std::to_string(delay),
            "--timer-property=AccuracySec=1s",
            "--",
            programs.path("notify-send"),
            "--app-name=Starlane",
            "--",
            title};
  }
  // Names the ".timer" unit, the one that is still waiting; stopping it cancels the reminder
  // before it fires.
  static Argv stop(int id) {
    return {"systemctl", "--user", "stop", "keyfall-reminder-" + std::to_string(id) + ".timer"};
  }

  testsupport::Programs programs;
  testsupport::TempFolder session_;
  // Reads session_ while being initialised, so it has to stay declared after it.
  testsupport::ScopedEnv runtimeDir_{"XDG_RUNTIME_DIR", session_.path().c_str()};
  testsupport::ScopedEnv busAddress_{"DBUS_SESSION_BUS_ADDRESS", nullptr};
};

}  // namespace

TEST_F(DesktopReminders, SchedulingAnIdAgainStopsItsTimerThenStartsAFreshOne) {
  LogCapture log;
  NotificationManager manager;
  DesktopNotificationService& desktop = start(manager);
  EXPECT_TRUE(desktop.supported());
  // The stop is sent even for an id that was never scheduled, so every request yields a pair of
  // commands: three requests make the six calls below.
  manager.displayNotification("Spin the wheel again!", "Starlane", 8, 3600);
  manager.displayNotification("Spin the wheel again!", "Starlane", 8, 7200);
  // The service manager would expand "$NAME" in the timer's command: the text goes with "$$".
  manager.displayNotification("Win $5 or \"more\"", "Starlane", 2, 60);
  // The commands run apart from the caller; without this wait the recorded calls could still be
  // incomplete.
  desktop.waitIdle();
  EXPECT_EQ(programs.calls(),
            (Calls{stop(8), timer(8, 3600, "Spin the wheel again!"), stop(8),
                   timer(8, 7200, "Spin the wheel again!"), stop(2), timer(2, 60, "Win $$5 or \"more\"")}));
  EXPECT_TRUE(log.take().empty());
}

TEST_F(DesktopReminders, AFailedTimerIsOneLogLineAndAFailedStopNone) {
  // A failing stop is the ordinary case for a first scheduling, hence no log line for it, and the
  // start is still attempted, as its own failure in the log shows.
  programs.add("systemctl", 5);  // nothing was pending under the id
  programs.add("systemd-run", 1);
  LogCapture log;
  NotificationManager manager;
  DesktopNotificationService& desktop = start(manager);
  manager.displayNotification("Come back!", "Starlane", 6, 54000);
  desktop.waitIdle();
  EXPECT_EQ(log.take(), std::vector<std::string>{
                            "REMINDER NOT SCHEDULED: keyfall-reminder-6: systemd-run exited with status 1"});
}

// A service manager that stops answering: the game's exit waits for it about a second, then goes, and
// says what it left undone.
TEST_F(DesktopReminders, AHungServiceManagerNeverHoldsTheExit) {
  // With exec the shell becomes the sleep, so killing the started process ends the sleep too
  // instead of leaving a child behind.
  programs.add("systemctl", 0, "exec /bin/sleep 30");
  LogCapture log;
  {
    // The closing brace of this block is the exit under test: it destroys the manager and with it
    // the service. Calling waitIdle here would wait on the hung command.
    NotificationManager manager;
    start(manager);
    manager.displayNotification("Spin the wheel again!", "Starlane", 8, 3600);
    manager.displayNotification("Come back!", "Starlane", 6, 54000);
    // Makes sure the first stop is already running when the exit begins; otherwise it could be
    // counted among the dropped commands.
    ASSERT_EQ(programs.waitForCalls(1), Calls{stop(8)});
  }
  EXPECT_EQ(programs.calls(), Calls{stop(8)});
  // Two reminders make four commands: stop 8, start 8, stop 6, start 6. The first is killed while
  // running, which leaves three dropped.
  EXPECT_EQ(log.take(), (std::vector<std::string>{
                            "REMINDER NOT STOPPED: keyfall-reminder-8: systemctl was still running when the "
                            "queue stopped and was killed",
                            "REMINDER COMMANDS DROPPED AT EXIT: 3"}));
}

// Without a session or a command the game runs on without reminders: one log line, nothing started.
TEST_F(DesktopReminders, WithoutASessionOrACommandTheServiceIsUnsupported) {
  const std::string runtimeDir = session_.path().string();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"no runtime folder", [] { ::unsetenv("XDG_RUNTIME_DIR"); },
       "no user session (XDG_RUNTIME_DIR is not set)"},
      {"no bus", [&] { std::filesystem::remove(session_.file("bus")); },
       "no user session bus in " + runtimeDir},
      {"no systemd-run", [&] { std::filesystem::remove(programs.path("systemd-run")); },
       "command missing: systemd-run"},
      {"no notify-send", [&] { std::filesystem::remove(programs.path("notify-send")); },
       "command missing: notify-send"},
  };
  for (const Case& c : cases) {
    // Puts back the variable that the first case unsets. With the bus file and the programs
    // recreated below, each case lacks exactly one thing.
    testsupport::ScopedEnv keepRuntimeDir("XDG_RUNTIME_DIR", runtimeDir.c_str());
    std::ofstream(session_.file("bus")) << "";
    for (const char* program : {"systemd-run", "systemctl", "notify-send"}) programs.add(program);
    c.arrange();
    LogCapture log;
    NotificationManager manager;
    DesktopNotificationService& desktop = start(manager);
    // Asked for although unsupported, to show that a request adds neither a second log line nor a
    // started program.
    manager.displayNotification("Come back!", "Starlane", 6, 54000);
    desktop.waitIdle();
    EXPECT_FALSE(desktop.supported()) << c.name;
    EXPECT_EQ(log.take(), std::vector<std::string>{"NOTIFICATIONS UNSUPPORTED: " + c.why}) << c.name;
    EXPECT_TRUE(programs.calls().empty()) << c.name;
  }
}

TEST(RecordedReminders, OnePendingPerIdDueAfterTheLatestSchedulingUntilItFires) {
  // Time is moved by building another runtime with a later starting clock; the recorder follows
  // the one built last, as the 11:00 stamp below shows. The earlier runtimes stay alive until the
  // test ends.
  auto at = [](const char* iso) {
    kf::Runtime::Options options;
    options.clockAtStart = *kf::DateTime::parseIso8601(iso);
    return std::make_unique<kf::Runtime>(options);
  };
  NotificationManager manager;
  auto service = std::make_unique<RecordingNotificationService>();
  const RecordingNotificationService& recorder = *service;
  manager.setService(std::move(service));
  manager.init();

  auto ten = at("2026-12-23T10:00:00+01:00");
  manager.displayNotification("Spin the wheel again!", "Starlane", 8, 3600);
  manager.displayNotification("Come back!", "Starlane", 6, 54000);
  auto eleven = at("2026-12-23T11:00:00+01:00");
  manager.displayNotification("Spin the wheel again!", "Starlane", 8, 3600);
  auto pending = recorder.pending();
  // Not ordered by due time: 8 is due at 12:00, while 6, first in the list, is due 15 hours after
  // 10:00, at 01:00 the next day.
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].notification.id, 6);
  EXPECT_EQ(pending[1].notification.id, 8);
  EXPECT_EQ(pending[1].notification.title, "Spin the wheel again!");
  EXPECT_EQ(pending[1].notification.tickerText, "Starlane");
  EXPECT_EQ(pending[1].notification.delay, 3600);
  EXPECT_EQ(pending[1].scheduledAt.toIso8601(), "2026-12-23T11:00:00.000+01:00");

  // Exactly 11:00 plus 3600 seconds, so a reminder counts as fired at its due moment and not just
  // after it. The first scheduling, due at 11:00, no longer matters.
  auto noon = at("2026-12-23T12:00:00+01:00");
  pending = recorder.pending();
  ASSERT_EQ(pending.size(), 1u) << "the wheel's reminder has fired";
  EXPECT_EQ(pending[0].notification.id, 6);
}
