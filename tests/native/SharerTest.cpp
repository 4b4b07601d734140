/*
 * Drives each share and link call of a Sharer and compares the exact text it logs. The first test
 * gives the sharer a display object and a store address, the second gives it neither, which shows
 * where a warning appears and where the address stays empty. LogCapture has to exist before the
 * calls under test, since its take() supplies the lines to compare.
 */
#include "native/Sharer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/DisplayObject.h"
#include "support/LogCapture.h"

using testsupport::LogCapture;

namespace {

const std::string kStore = "https://store.example/keyfall";

}  // namespace

TEST(Sharer, EveryOperationLogsItsLine) {
  auto root = std::make_shared<kf::DisplayObject>();
  Sharer sharer(root.get(), kStore);
  EXPECT_EQ(sharer.cacheDirPath, "Test/Test.jpg");
  // The lambdas hold the sharer by reference and only run in the loop below, once the log capture
  // has begun.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      // The shell's Facebook share passes the empty message.
      {[&] { sharer.launchFacebook(""); }, "FACEBOOK:  - " + kStore},
      {[&] { sharer.launchFacebook("hi", false); }, "FACEBOOK: hi - "},
      {[&] { sharer.launchTwitter("I've scored 40 on Star! Can you beat me?! #KeyfallStarlane"); },
       "TWITTER: I've scored 40 on Star! Can you beat me?! #KeyfallStarlane - " + kStore},
      {[&] { sharer.launchTwitter("x", false, false); }, "TWITTER: x - "},
      {[&] { sharer.launchInstagram(); }, "INSTAGRAM LAUNCHED!"},
      {[&] { sharer.openStoreUrl(); }, "OPEN URL: " + kStore},
      {[&] { sharer.openStoreUrl(false); }, "OPEN URL: " + kStore},
      {[&] { sharer.openInstagramPage("keyfall"); }, "OPEN INSTAGRAM: keyfall"},
      {[&] { sharer.openInstagramPageWithoutPrompt("keyfall"); }, "OPEN INSTAGRAM: keyfall"},
      {[&] { sharer.openTwitterProfilePage("keyfallgame"); }, "OPEN TWITTER: keyfallgame"},
      {[&] { sharer.displayAlert("Error", "Twitter not installed."); },
       "ALERT: Error Twitter not installed."},
  };
  LogCapture log;
  for (const auto& [run, line] : cases) {
    run();
    // take() must also empty the log, or the second case would see two lines.
    EXPECT_EQ(log.take(), std::vector<std::string>{line});
  }
}

TEST(Sharer, SharesWarnWhenThereIsNothingToPicture) {
  LogCapture log;
  Sharer sharer;
  sharer.launchFacebook("a");
  sharer.launchTwitter("b");
  sharer.launchInstagram();
  sharer.openStoreUrl();  // not a share: no warning
  const std::string warning = "[WARNING] Caller is null...!";
  EXPECT_EQ(log.take(), (std::vector<std::string>{warning, "FACEBOOK: a - ", warning, "TWITTER: b - ",
                                                  warning, "INSTAGRAM LAUNCHED!", "OPEN URL: "}));
}
