// The mouse wheel through the real program: it moves the song list, the settings and instrument lists
// and the home strip, as far as a drag would and back within their limits.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/HeadlessRun.h"
#include "support/TempFolder.h"

namespace {

using nlohmann::json;

constexpr const char* kArgs = "--seed 1 --clock 2027-01-03T10:00:00";

// Each line of JSON the run printed that answers an inspect (it has a "name").
std::vector<json> inspected(const std::string& out) {
  std::vector<json> v;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // With exceptions off, a line that is not JSON gives a discarded value, which is no object and
    // is passed over. The objects are kept in the order printed, so the callers can index them by
    // the order of their inspect commands.
    const json j = json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("name")) v.push_back(j);
  }
  return v;
}

// Reads the list's y three times: at rest, straight after a wheel of -40, and after a wheel of +80
// with 40 frames to settle. The second wheel is twice the first, so it asks for more than the way
// back and runs into the limit at the top.
TEST(ScrollWheelRun, TheWheelScrollsEveryListOneWayAndBackWithinItsLimits) {
  struct Case {
    const char* what;
    const char* steps;  // from home, to the list in view
  };
  const Case cases[] = {
      {"song list", "tap-part bottomBar.musicButton\n"},
      {"settings list", "tap-part bottomBar.settingsButton\n"},
      {"instrument list",
       "tap-part bottomBar.settingsButton\nwait 30\ntap-part optionsScene.menu.item1.button\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so that no list position saved by one case can shift the start
    // of the next.
    testsupport::TempFolder folder;
    const testsupport::RunResult r = testsupport::runHeadless(folder.path(), kArgs,
                                                              std::string("wait 400\n") + c.steps +
                                                                  "wait 60\n"
                                                                  "state\n"
                                                                  "wheel 384 600 -40\n"
                                                                  "state\n"
                                                                  "wheel 384 600 80\n"
                                                                  "wait 40\n"
                                                                  "state\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<json> states = r.states();
    ASSERT_EQ(states.size(), 3u);
    // The limits are measured from where the list rests on opening, so the test needs no layout
    // numbers of its own.
    const double top = states[0]["list"]["y"].get<double>();
    // 40 units of wheel move the list by 100, that is 2.5 for each unit. No wait stands between
    // the wheel and this state, so the move has to be complete at once, hence the tight tolerance.
    // The return below is an eased one and gets a tolerance of 1.
    EXPECT_NEAR(states[1]["list"]["y"].get<double>(), top - 100, 0.01)
        << "a notch moves it as 40 units of finger";
    EXPECT_NEAR(states[2]["list"]["y"].get<double>(), top, 1) << "pulled past its top, it went back";
  }
}

// Unlike the lists, the strip does not move in proportion to the wheel: the same -40 that shifts a
// list by 100 takes it 706 units, a whole step to its other position. The 20 frames after each
// wheel leave time for that movement to finish before the next inspect.
TEST(ScrollWheelRun, TheWheelTurnsTheHomeStripToTheOptionsAndBack) {
  testsupport::TempFolder folder;
  const testsupport::RunResult r = testsupport::runHeadless(folder.path(), kArgs,
                                                            "wait 400\n"
                                                            "inspect homeScene.container\n"
                                                            "wheel 384 600 -40\n"
                                                            "wait 20\n"
                                                            "inspect homeScene.container\n"
                                                            "wheel 384 600 40\n"
                                                            "wait 20\n"
                                                            "inspect homeScene.container\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<json> strip = inspected(r.out);
  ASSERT_EQ(strip.size(), 3u);
  // Both later positions are compared with this first one, so an error in the way back cannot hide
  // behind the way out.
  const double rest = strip[0]["y"].get<double>();
  EXPECT_NEAR(strip[1]["y"].get<double>(), rest - 706, 0.5) << "up to the options";
  EXPECT_NEAR(strip[2]["y"].get<double>(), rest, 0.5) << "back to the record";
}

}  // namespace
