// The ad manager with the networks' own adapters over the house network: the interstitial cycle and the
// network each show turn picks, rewarded videos (readiness, precedence, reward and close), the form of
// the settings, and the reports that are read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "native/AdColonyAdapter.h"
#include "native/AndroidAdManager.h"
#include "native/HouseNetwork.h"
#include "platform/Runtime.h"
#include "support/LogCapture.h"

using testsupport::LogCapture;

namespace {

constexpr int kFps = 60;
constexpr int kLoaded = 100;  // frames after which every network has answered a load

// Records what the networks put on screen.
struct Display : HouseAdDisplay {
  bool hasAdvert() const override { return advert; }
  void open(std::string_view network, Format shown, int seconds) override {
    opened.emplace_back(network);
    format = shown;
    secondsLeft = seconds;
  }
  void setSecondsLeft(int seconds) override { secondsLeft = seconds; }
  void close() override { ++closes; }

  bool advert = true;
  std::vector<std::string> opened;
  Format format = Format::Card;
  int secondsLeft = -1;
  int closes = 0;
};

kf::Runtime::Options options() {
  kf::Runtime::Options o;
  o.seed = 11;
  o.frameRate = kFps;
  return o;
}

class HouseAds : public ::testing::Test {
 protected:
  HouseAds() : runtime_(options()) { HouseNetwork::setDisplay(&display); }
  ~HouseAds() override {
    ads.reset();
    HouseNetwork::setDisplay(nullptr);
  }

  // Networks registered as the shell does, with empty settings (no ids configured).
  void make(std::initializer_list<int> ids) {
    ads = std::make_unique<AndroidAdManager>(
        2, [this] { ++rewarded; }, [this] { ++closed; });
    for (int id : ids) ads->addNetwork(id, std::vector<std::string>(settingsCount(id)));
  }
  static size_t settingsCount(int id) {
    if (id == AdManager::ADCOLONY) return 3;
    return id == AdManager::ADMOB || id == AdManager::CHARTBOOST ? 2 : 1;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime_.step();
  }
  // The advert on screen runs out its countdown and is closed; its reports arrive with the next frame.
  void sitThrough(int seconds) {
    frames(seconds * kFps);
    EXPECT_TRUE(HouseNetwork::pressClose());
    frames(1);
  }

  kf::Runtime runtime_;
  Display display;
  std::unique_ptr<AndroidAdManager> ads;
  int rewarded = 0;
  int closed = 0;
};

std::string repeat(char c, size_t n) {
  return std::string(n, c);
}

}  // namespace

// Gap 2: show turns at calls 1, 3, 5, …; the first finds nothing loaded and only starts the loading.
// Chartboost's precedence takes the first show that finds it ready; then the least shown wins, ties
// going to the lower slot. The banner never shows.
TEST_F(HouseAds, TwelveGameOversShowOnTheShowTurnsTheNetworkTheRulesPick) {
  make({AdManager::ADMOB, AdManager::APPLOVIN, AdManager::CHARTBOOST, AdManager::ADCOLONY});
  std::vector<bool> turns;
  std::vector<std::string> shown;
  for (int call = 0; call < 12; ++call) {
    const size_t before = display.opened.size();
    turns.push_back(ads->interstitialHandler());
    shown.push_back(display.opened.size() > before ? display.opened.back() : "");
    if (HouseNetwork::onScreen()) {
      EXPECT_FALSE(HouseNetwork::pressClose()) << "closable only after its countdown";
      sitThrough(HouseNetwork::CARD_SECONDS);
    }
    frames(kLoaded);
    EXPECT_FALSE(ads->network(AdManager::ADMOB)->isShowingBanner);
  }
  EXPECT_EQ(turns, (std::vector<bool>{true, false, true, false, true, false, true, false, true, false, true,
                                      false}));
  EXPECT_EQ(shown, (std::vector<std::string>{"", "", "ChartBoost", "", "AdMob", "", "AppLovin", "", "AdMob",
                                             "", "ChartBoost", ""}));
  EXPECT_EQ(ads->times, 1);
  EXPECT_EQ(ads->showTime, (std::array<int, 5>{2, 2, 1, 0, 0}));
  EXPECT_EQ(display.format, HouseAdDisplay::Format::Card);
}

TEST_F(HouseAds, ReadinessWithAndWithoutLoading) {
  LogCapture log;
  make({AdManager::CHARTBOOST, AdManager::VUNGLE});
  log.take();
  // Without loading nobody is asked, however long one waits.
  EXPECT_FALSE(ads->checkRewardedVideo(false));
  frames(kLoaded);
  EXPECT_FALSE(ads->checkRewardedVideo(false));
  EXPECT_TRUE(log.take().empty());

  // Vungle's network loads by itself; its adapter learns of it only when it asks, and then at once.
  EXPECT_TRUE(ads->checkRewardedVideo());
  EXPECT_EQ(log.take(), (std::vector<std::string>{"TRYING TO CACHE VIDEO: ChartBoost", "VUNGLE CACHED VIDEO!",
                                                  "TRYING TO CACHE VIDEO: Vungle"}));
  // Chartboost answers after its delay; from then on the walk stops at it and asks nobody.
  EXPECT_FALSE(ads->network(AdManager::CHARTBOOST)->hasCachedRewardedVideo);
  frames(kLoaded);
  EXPECT_EQ(log.take(), std::vector<std::string>{"CB CACHED VIDEO"});
  EXPECT_TRUE(ads->checkRewardedVideo());
  EXPECT_TRUE(log.take().empty());
}

// With Chartboost and AdColony ready, the first, third and fifth videos are Chartboost's; the others
// are either network's.
TEST_F(HouseAds, ChartboostPlaysEveryOtherVideoFromTheFirst) {
  make({AdManager::CHARTBOOST, AdManager::ADCOLONY});
  for (int video = 1; video <= 5; ++video) {
    SCOPED_TRACE(video);
    ads->checkRewardedVideo();
    frames(kLoaded);
    ASSERT_TRUE(ads->checkRewardedVideo(false));
    ads->showRewardedVideo();
    ASSERT_EQ(display.opened.size(), static_cast<size_t>(video));
    if (video % 2 == 1) {
      EXPECT_EQ(display.opened.back(), "ChartBoost");
    } else {
      EXPECT_TRUE(display.opened.back() == "ChartBoost" || display.opened.back() == "AdColony");
    }
    sitThrough(HouseNetwork::VIDEO_SECONDS);
  }
  EXPECT_EQ(rewarded, 5);
  EXPECT_EQ(ads->videoTimes, 6);
}

// Watched to its end a video calls the reward, then the close; closed before its end (the Back key) the
// close alone. Either way the network has a video again afterwards.
TEST_F(HouseAds, AWatchedVideoRewardsAnEarlyClosedOneOnlyCloses) {
  for (int id : {AdManager::CHARTBOOST, AdManager::VUNGLE, AdManager::ADCOLONY}) {
    SCOPED_TRACE(AdManager::getNetworkName(id));
    make({id});
    rewarded = closed = 0;
    auto ready = [this] {
      ads->checkRewardedVideo();
      frames(kLoaded);
      return ads->checkRewardedVideo();
    };

    ASSERT_TRUE(ready());
    ads->showRewardedVideo();
    ASSERT_TRUE(HouseNetwork::onScreen());
    EXPECT_EQ(HouseNetwork::onScreen()->network, AdManager::getNetworkName(id));
    EXPECT_EQ(display.format, HouseAdDisplay::Format::Video);
    EXPECT_EQ(display.secondsLeft, 5);
    frames(kFps);
    EXPECT_EQ(display.secondsLeft, 4);
    EXPECT_FALSE(HouseNetwork::pressClose());
    frames(4 * kFps);
    EXPECT_EQ(display.secondsLeft, 0);
    EXPECT_TRUE(HouseNetwork::pressClose());
    EXPECT_FALSE(HouseNetwork::onScreen());
    EXPECT_EQ(rewarded, 0) << "reports come between frames";
    frames(1);
    EXPECT_EQ(rewarded, 1);
    EXPECT_GE(closed, 1);

    ASSERT_TRUE(ready());
    ads->showRewardedVideo();
    frames(2 * kFps);
    EXPECT_TRUE(HouseNetwork::pressBack());
    frames(1);
    EXPECT_EQ(rewarded, 1);
    EXPECT_GE(closed, 2);

    ASSERT_TRUE(ready()) << "a video closed early leaves no stale ready mark";
    const size_t shows = display.opened.size();
    ads->showRewardedVideo();
    EXPECT_EQ(display.opened.size(), shows + 1);
    sitThrough(HouseNetwork::VIDEO_SECONDS);
    EXPECT_EQ(rewarded, 2);
  }
}

TEST_F(HouseAds, NothingToShowOrNowhereToShowIt) {
  LogCapture log;
  display.advert = false;  // the player owns every song
  make({AdManager::ADMOB, AdManager::APPLOVIN, AdManager::CHARTBOOST, AdManager::ADCOLONY});
  EXPECT_TRUE(ads->interstitialHandler());
  EXPECT_FALSE(ads->checkRewardedVideo());
  frames(kLoaded);
  const std::vector<std::string> lines = log.take();
  for (const char* line : {"NO HOUSE ADVERT TO SHOW", "APPLOVIN FAILED LOADED INTERSTITIAL!"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  EXPECT_FALSE(ads->checkRewardedVideo(false));
  ads->interstitialHandler();
  EXPECT_TRUE(ads->interstitialHandler());
  EXPECT_TRUE(display.opened.empty());

  // No display at all: the networks that need their SDK started stay registered and silent.
  log.take();
  ads.reset();
  HouseNetwork::setDisplay(nullptr);
  make({AdManager::VUNGLE, AdManager::ADCOLONY});
  EXPECT_EQ(log.take(), std::vector<std::string>{"INITIALIZING VUNGLE..."});
  ASSERT_NE(ads->network(AdManager::ADCOLONY), nullptr);
  ads->checkRewardedVideo();
  frames(kLoaded);
  EXPECT_FALSE(ads->checkRewardedVideo());
}

// An empty set of settings is a network without ids (the house network needs none); otherwise every
// setting must have its form. A wrong one is one log line, never the value, and no adapter.
TEST_F(HouseAds, ASettingOfTheWrongFormKeepsItsNetworkOut) {
  const std::string unit = "ca-app-pub-" + repeat('1', 16) + "/" + repeat('2', 10);
  const std::string hex24 = repeat('a', 24), hex40 = repeat('f', 40);
  const std::string appId = "app" + repeat('B', 18), zone = "vz" + repeat('0', 18);
  struct Case {
    int id;
    std::vector<std::string> settings;
    const char* error;  // null: registered
  };
  const std::vector<Case> cases = {
      {AdManager::ADMOB, {unit, unit}, nullptr},
      {AdManager::ADMOB,
       {unit, "ca-app-pub-" + repeat('1', 16) + "/" + repeat('2', 9)},
       "AdMob: setting 2, the ad unit id, must be \"ca-app-pub-\", 16 digits, a slash and 10 digits"},
      {AdManager::CHARTBOOST, {"", ""}, nullptr},
      {AdManager::CHARTBOOST, {hex24, hex40}, nullptr},
      {AdManager::CHARTBOOST,
       {hex24, repeat('F', 40)},
       "ChartBoost: setting 2, the app signature, must be 40 lowercase hexadecimal digits"},
      {AdManager::CHARTBOOST,
       {hex24, ""},
       "ChartBoost: setting 2, the app signature, must be 40 lowercase hexadecimal digits"},
      {AdManager::APPLOVIN, {repeat('k', 80) + "_-AZ09"}, nullptr},
      {AdManager::APPLOVIN,
       {repeat('k', 85) + "."},
       "AppLovin: setting 1, the SDK key, must be 86 letters, digits, \"_\" or \"-\""},
      {AdManager::VUNGLE,
       {hex24.substr(1)},
       "Vungle: setting 1, the app id, must be 24 lowercase hexadecimal digits"},
      {AdManager::ADCOLONY, {appId, zone, zone}, nullptr},
      {AdManager::ADCOLONY,
       {appId, zone, "zz" + repeat('0', 18)},
       "AdColony: setting 3, the zone id, must be \"vz\" and 18 hexadecimal digits"},
      {AdManager::ADCOLONY, {appId, zone}, "AdColony takes 3 settings, not 2"},
      {7, {}, "no ad network has the id 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << (c.settings.empty() ? "" : c.settings.back()));
    AndroidAdManager manager;
    LogCapture log;
    manager.addNetwork(c.id, c.settings);
    const std::vector<std::string> lines = log.take();
    if (!c.error) {
      EXPECT_NE(manager.network(c.id), nullptr);
      continue;
    }
    EXPECT_EQ(manager.network(c.id), nullptr);
    EXPECT_EQ(lines, std::vector<std::string>{std::string("AD NETWORK NOT ADDED: ") + c.error});
  }
}

TEST_F(HouseAds, TheFirstRegistrationOfANetworkStays) {
  AndroidAdManager manager;
  manager.addNetwork(AdManager::CHARTBOOST, {"", ""});
  const Adapter* first = manager.network(AdManager::CHARTBOOST);
  manager.addNetwork(AdManager::CHARTBOOST, {"wrong"});
  EXPECT_EQ(manager.network(AdManager::CHARTBOOST), first);
}

// AdColony reads reports of its own level only; the first code that matches acts.
TEST_F(HouseAds, AdColonyStatusCodes) {
  int completed = 0, closes = 0;
  AdColonyAdapter adapter(
      "", "", "", [&] { ++completed; }, [&] { ++closes; });
  struct Case {
    const char* level;
    const char* code;
    int completed, closes;
    bool ready;
  };
  const std::vector<Case> cases = {
      {"AdColony", "AdAvailabilityChange|true|vz1", 0, 0, true},
      {"Other", "AdFinished", 0, 0, true},
      {"AdColony", "AdStarted", 0, 0, true},
      {"AdColony", "AdStarted|zone", 0, 0, true},
      {"AdColony", "zone|AdFinished", 0, 1, true},
      {"AdColony", "V4VCReward|true|vz1", 1, 0, true},
      {"AdColony", "V4VCReward|false", 0, 1, true},
      {"AdColony", "V4VCReward", 0, 1, true},
      {"AdColony", "AdFinished|V4VCReward|true", 0, 1, true},
      {"AdColony", "AdAvailabilityChange|yes", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    completed = closes = 0;
    adapter.onStatus(c.level, c.code);
    EXPECT_EQ(completed, c.completed);
    EXPECT_EQ(closes, c.closes);
    EXPECT_EQ(adapter.hasCachedRewardedVideo, c.ready);
  }
}
