// The desktop's sharer over a browser and alerts the test watches, the browser that starts xdg-open, and
// alerts shown between frames.
#include "native/DesktopSharer.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lumen/Memory.h"
#include "native/Browser.h"
#include "native/ModalAlerts.h"
#include "native/Screen.h"
#include "platform/Picture.h"
#include "platform/Runtime.h"
#include "platform/render/Image.h"
#include "support/LogCapture.h"
#include "support/StandInPrograms.h"
#include "support/TempFolder.h"

using testsupport::LogCapture;

namespace {

// A store address with the characters a query must encode.
const std::string kStore = "https://store.example/app?id=1&ref=share";
// Written out by hand rather than computed, so the sharer's encoding is compared with something
// independent. The "%26" matters most: a bare "&" would end the query parameter and cut the link
// short.
const std::string kEncodedStore = "https%3A%2F%2Fstore.example%2Fapp%3Fid%3D1%26ref%3Dshare";

// Records what it is asked to do and reports success. It accepts every address, so when a test
// sees an address refused, the sharer did it and not this browser.
class WatchedBrowser final : public Browser {
 public:
  bool available() const override { return present; }
  kf::ErrorOr<void> open(const std::string& address) override {
    opened.push_back(address);
    return {};
  }
  kf::ErrorOr<void> share(const SharedPost& post, const std::string& page) override {
    shared.emplace_back(post, page);
    return {};
  }
  // Set to false to play a machine without a browser.
  bool present = true;
  std::vector<std::string> opened;
  std::vector<std::pair<SharedPost, std::string>> shared;
};

// Keeps every alert so the test can press its buttons.
class PressableAlerts final : public AlertService {
 public:
  void show(Alert alert) override { shown.push_back(std::move(alert)); }
  std::vector<std::string> labels(size_t i) const {
    std::vector<std::string> out;
    for (const AlertButton& b : shown.at(i).buttons) out.push_back(b.label);
    return out;
  }
  // Runs the action of the matching button and leaves the alert in place, so a test can press "No"
  // and later "Yes!" on the same one. A label that is not there does nothing, while an index
  // without an alert throws.
  void press(size_t i, const std::string& label) {
    for (const AlertButton& b : shown.at(i).buttons) {
      if (b.label == label && b.action) b.action();
    }
  }
  std::vector<Alert> shown;
};

// A 1080 by 1920 phone-like screen, its documents and data folders fresh, the local store open.
class DesktopSharerTest : public ::testing::Test {
 protected:
  DesktopSharerTest() {
    kf::Runtime::Options options;
    options.device.osDescription = "Linux 6.1 x86_64";
    options.device.screenWidth = 1080;
    options.device.screenHeight = 1920;
    options.device.documentsDir = documents_.path().string();
    options.device.dataDir = data_.path().string();
    // A fixed clock makes the picture names predictable: 17:42:05 becomes "17.42.05" in them.
    options.clockAtStart = *kf::DateTime::parseIso8601("2027-01-03T17:42:05+01:00");
    runtime_ = std::make_unique<kf::Runtime>(options);
    root_->picture = kf::Picture::box({0, 0, 768, 1024}, 0xFF3355AA);
    // The store is static and may still be open from an earlier test. It is closed and opened
    // again after the runtime exists, because the runtime's options carry the fresh data folder.
    Memory::closeObject();
    Memory::initObject("GameDataSecret");
  }
  // Runs before the members are destroyed, so the store is closed while its folder still exists.
  ~DesktopSharerTest() override { Memory::closeObject(); }

  std::string document(const std::string& relative) const { return documents_.file(relative); }
  // Every sharer made here reports to the same browser and alerts, so records add up across them
  // until a test clears them.
  DesktopSharer sharer(const std::string& store = kStore) {
    return DesktopSharer(root_.get(), store, browser, alerts);
  }
  // Clears the list at the end so that the next call can again expect exactly one. The ASSERT
  // leaves this helper alone, not the calling test.
  void expectOneAlert(const std::string& title, const std::string& message) {
    ASSERT_EQ(alerts.shown.size(), 1u) << message;
    EXPECT_EQ(alerts.shown[0].title, title);
    EXPECT_EQ(alerts.shown[0].message, message);
    EXPECT_EQ(alerts.labels(0), std::vector<std::string>{"OK"});
    alerts.shown.clear();
  }

  WatchedBrowser browser;
  PressableAlerts alerts;

 private:
  // Declared before the runtime and therefore destroyed after it, so the folders outlast whatever
  // uses them.
  testsupport::TempFolder documents_;
  testsupport::TempFolder data_;
  std::unique_ptr<kf::Runtime> runtime_;
  std::shared_ptr<kf::DisplayObject> root_ = std::make_shared<kf::DisplayObject>();
};

}  // namespace

TEST_F(DesktopSharerTest, SharesCarryTheTextAndTheStoreLinkOnTheServicesWebPages) {
  DesktopSharer s = sharer();
  s.launchFacebook("", false, false);  // the shell's empty message; the flags change nothing
  s.launchTwitter("I've scored 40 on Ode to Joy! Can you beat me?! #KeyfallStarlane");
  ASSERT_EQ(browser.shared.size(), 2u);
  const auto& [facebook, facebookPage] = browser.shared[0];
  EXPECT_EQ(facebook.service, "facebook");
  // The text is message, space, link; an empty message still leaves the space, which shows up as
  // the "%20" after "quote=" in the page address.
  EXPECT_EQ(facebook.text, " " + kStore);
  EXPECT_EQ(facebook.image, "Keyfall 2027-01-03 17.42.05.jpg");
  EXPECT_EQ(facebookPage,
            "https://www.facebook.com/sharer/sharer.php?u=" + kEncodedStore + "&quote=%20" + kEncodedStore);
  const auto& [twitter, twitterPage] = browser.shared[1];
  EXPECT_EQ(twitter.service, "twitter");
  EXPECT_EQ(twitter.text, "I've scored 40 on Ode to Joy! Can you beat me?! #KeyfallStarlane " + kStore);
  EXPECT_EQ(twitter.image, "Keyfall 2027-01-03 17.42.05 (2).jpg");  // the first is kept
  EXPECT_EQ(twitterPage,
            "https://twitter.com/intent/"
            "tweet?text=I%27ve%20scored%2040%20on%20Ode%20to%20Joy%21%20Can%20you%20beat%"
            "20me%3F%21%20%23KeyfallStarlane%20" +
                kEncodedStore);
  EXPECT_TRUE(alerts.shown.empty());
  EXPECT_TRUE(browser.opened.empty());

  // The picture of the screen, 768 wide and the screen's proportion high, under the documents folder.
  auto picture = kf::Image::readJpeg(document("Keyfall 2027-01-03 17.42.05.jpg"));
  // Has to stop the test on failure, since the lines after it read the decoded value.
  ASSERT_TRUE(picture) << picture.error().message;
  EXPECT_EQ(picture.value().width, 768);
  EXPECT_EQ(picture.value().height, 1365);  // 768 × 1920 / 1080, truncated
}

TEST_F(DesktopSharerTest, WhatCannotBeSharedSaysSoAndSharesNothing) {
  browser.present = false;
  {
    DesktopSharer s = sharer();
    s.launchTwitter("hi");
    expectOneAlert("Error", "Twitter not installed.");
    s.launchInstagram();  // a desktop never has the app
    expectOneAlert("Error", "Instagram not installed.");
  }
  browser.present = true;
  DesktopSharer s = sharer();
  std::ofstream(document("plain")) << "x";  // a file where the documents folder should be
  // A path below a regular file cannot be written by any user, whereas a read-only folder would
  // not stop root. The picture therefore fails to save for both services.
  kf::Runtime::get().device().documentsDir = document("plain");
  s.launchFacebook("");
  expectOneAlert("Error", "Couldn't process your request.");
  EXPECT_TRUE(browser.shared.empty());
  // Past the capability check a Twitter failure is silent: the text goes without the picture.
  s.launchTwitter("hi");
  EXPECT_TRUE(alerts.shown.empty());
  ASSERT_EQ(browser.shared.size(), 1u);
  // The post still goes out, with no image name in place of the missing picture. Facebook, by
  // contrast, gave up with an alert above.
  EXPECT_EQ(browser.shared[0].first.image, std::nullopt);
}

TEST_F(DesktopSharerTest, OnlyWebAddressesBuiltFromTheSettingsAreOpened) {
  // Without an argument the store opens directly, with no prompt; the prompted form is
  // openStoreUrl(true).
  sharer().openStoreUrl();
  sharer().openTwitterProfilePage("keyfall game");
  EXPECT_EQ(browser.opened, (std::vector<std::string>{kStore, "https://twitter.com/keyfall%20game"}));
  browser.opened.clear();

  LogCapture log;
  sharer().openInstagramPageWithoutPrompt("keyfall");  // the app's own link: a desktop has no app
  // The store address comes from the settings, so its scheme is checked when it is opened:
  // anything other than a web address gives one log line and no call to the browser.
  sharer("file:///etc/passwd").openStoreUrl(false);
  sharer("javascript:alert(1)").openStoreUrl(false);
  EXPECT_TRUE(browser.opened.empty());
  EXPECT_EQ(log.take(), (std::vector<std::string>{"ADDRESS REFUSED: instagram://user?username=keyfall",
                                                  "ADDRESS REFUSED: file:///etc/passwd",
                                                  "ADDRESS REFUSED: javascript:alert(1)"}));
}

TEST_F(DesktopSharerTest, PromptsDoNothingOnNoAndActOnYes) {
  DesktopSharer s = sharer();
  s.openStoreUrl(true);
  s.openInstagramPage("keyfall");
  // Both prompts are held at once and answered independently below, by their index.
  ASSERT_EQ(alerts.shown.size(), 2u);
  EXPECT_EQ(alerts.shown[0].title, "Rate our app!");
  EXPECT_EQ(
      alerts.shown[0].message,
      "We would love to hear from you!</n> If you enjoy playing the game, please rate it and share your "
      "feedback! Thanks for your support! \u263A");
  EXPECT_EQ(alerts.shown[1].title, "Instagram");
  EXPECT_EQ(alerts.shown[1].message, "Open in Instagram?");
  for (size_t i : {0u, 1u}) EXPECT_EQ(alerts.labels(i), (std::vector<std::string>{"No", "Yes!"}));
  EXPECT_TRUE(browser.opened.empty()) << "nothing opens before an answer";

  alerts.press(0, "No");
  alerts.press(1, "No");
  EXPECT_TRUE(browser.opened.empty());
  EXPECT_TRUE(Memory::getProperty("hasRated").isNone());

  alerts.press(0, "Yes!");
  EXPECT_EQ(browser.opened, std::vector<std::string>{kStore});
  EXPECT_TRUE(Memory::getProperty("hasRated").isNone()) << "rating is not the Instagram page";
  // This press is the one that sets "hasRated": the property is still none after the store
  // prompt's "Yes!" and true after the Instagram prompt's.
  alerts.press(1, "Yes!");
  EXPECT_EQ(browser.opened, (std::vector<std::string>{kStore, "https://www.instagram.com/keyfall"}));
  EXPECT_EQ(Memory::getProperty("hasRated"), kf::Value(true));

  alerts.shown.clear();
  s.displayAlert("Title", "Message");
  expectOneAlert("Title", "Message");
}

TEST(XdgBrowser, AnAddressReachesXdgOpenAsOneArgumentUnchanged) {
  testsupport::Programs programs;
  XdgBrowser browser;
  EXPECT_FALSE(browser.available());
  auto missing = browser.open("https://example.org");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "command missing: xdg-open");

  programs.add("xdg-open");
  EXPECT_TRUE(browser.available());
  EXPECT_FALSE(browser.open("ftp://example.org/file")) << "only http and https";
  // Passed on, this would be taken by xdg-open as an option instead of an address.
  EXPECT_FALSE(browser.open("--help"));
  PressableAlerts alerts;
  // A space, both kinds of quote and a "$": a shell would split or expand these, so their
  // unchanged arrival shows that none is involved.
  const std::string store = "https://store.example/it's a \"game\"?q=$HOME";
  // No root object is needed, as opening an address takes no picture.
  DesktopSharer(nullptr, store, browser, alerts).openStoreUrl(false);
  (void)programs.waitForCalls(1);  // the two starts run on their own: the first is recorded first
  // The scheme is matched without regard to case, and the address is passed on as written, neither
  // lowercased nor encoded.
  ASSERT_TRUE(browser.open("HTTP://EXAMPLE.ORG/a b"));
  EXPECT_EQ(programs.waitForCalls(2), (std::vector<std::vector<std::string>>{
                                          {"xdg-open", store}, {"xdg-open", "HTTP://EXAMPLE.ORG/a b"}}));
}

TEST(ModalAlerts, AlertsWaitForTheFrameBoundaryAndRunThePressedButtonsAction) {
  std::vector<std::string> dialogs;
  // Indexes of the buttons pressed, one per dialog: 1 is "Yes!", -1 is a dialog closed without a
  // choice, 0 is "OK".
  std::vector<int> answers = {1, -1, 0};
  ModalAlerts modal([&](const Alert& alert) {
    dialogs.push_back(alert.title);
    const int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  });
  std::vector<std::string> ran;
  auto button = [&ran](const std::string& label) {
    // The label is captured by value because the parameter is gone by the time the button is
    // pressed; ran is a local that outlives the presses.
    return AlertButton{label, [&ran, label] { ran.push_back(label); }};
  };
  modal.show({"first", "", {button("No"), button("Yes!")}});
  modal.show({"closed", "", {button("No"), button("Yes!")}});
  modal.show({"third", "", {button("OK")}});
  EXPECT_TRUE(dialogs.empty()) << "nothing shows while the tap is handled";
  modal.showQueued();
  EXPECT_EQ(dialogs, (std::vector<std::string>{"first", "closed", "third"}));
  // Two entries for three dialogs: the one closed with -1 ran no action and did not keep the third
  // from showing.
  EXPECT_EQ(ran, (std::vector<std::string>{"Yes!", "OK"}));
}

// "Progress cannot be saved" has only an OK without an action: the player is told while the game plays on,
// and a notice nobody has answered by the exit does not hold the exit.
TEST(ModalAlerts, ANoticeShowsWithoutHoldingTheGameAndIsLeftOpenAtExit) {
  // Two signals between the test and the dialog: shown carries the title once the dialog is up,
  // answered lets it return.
  struct Dialog {
    std::promise<std::string> shown;
    std::promise<void> answered;
  };
  // Shared with the dialog function, which may still be running after the alerts object is gone
  // and even as the test returns.
  auto dialog = std::make_shared<Dialog>();
  // A shared_future because the lambda has to be copyable to fit a std::function, and a plain
  // future can only be moved.
  std::shared_future<void> answered = dialog->answered.get_future().share();
  auto modal = std::make_unique<ModalAlerts>([dialog, answered](const Alert& alert) {
    dialog->shown.set_value(alert.title);
    answered.wait();
    return 0;
  });
  // An empty action on a single button is what makes this a notice. If showQueued waited for the
  // answer, the test would hang, as the answer is given only in its last line.
  modal->show({"Progress cannot be saved", "The disk is full", {{"OK", {}}}});
  modal->showQueued();  // returns at once: the notice is not the frame loop's to show
  auto shown = dialog->shown.get_future();
  // The dialog comes up on another thread, so its title has to be waited for; the limit turns a
  // notice that never shows into a failure instead of a hang.
  ASSERT_EQ(shown.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(shown.get(), "Progress cannot be saved");
  modal.reset();  // with the notice still open: returns without waiting for an answer
  // Releases the dialog still waiting, so its thread can finish.
  dialog->answered.set_value();
}
