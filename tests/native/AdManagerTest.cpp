/*
 * Checks how the ad manager shares out interstitials, rewarded videos, banners and the more-apps
 * page among its registered networks. Some tests use addNetwork() with inert adapters, others put
 * counting fakes into a TestManager to see exactly what each network was asked to do.
 * Interstitials follow a counter that interstitialHandler() advances on every call: one turn of a
 * cycle may load, another shows, and the remaining ones do nothing. Since that counter, showTime
 * and the cached flags carry over between calls, the order of calls within a test decides its
 * result. Log lines, captured and emptied by take(), show the steps in order.
 */
#include "native/AdManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lumen/DebugBox.h"
#include "platform/Runtime.h"
#include "support/LogCapture.h"

using testsupport::LogCapture;

namespace {

// A network whose readiness the test controls; it counts what the manager asks of it.
class FakeAdapter : public Adapter {
 public:
  // Both flags are assigned because the base class starts with interstitials on and videos off.
  FakeAdapter(bool interstitials, bool videos) {
    hasInterstitial = interstitials;
    hasRewardedVideo = videos;
  }
  // Only counts: unlike the inert adapter it does not become ready, so a test has to set
  // hasCachedInterstitial itself.
  void cacheInterstitial() override { ++interstitialLoads; }
  void showInterstitial() override {
    ++interstitialShows;
    // A shown interstitial is used up, which keeps this fake out of later picks until the flag is
    // set again.
    hasCachedInterstitial = false;
  }
  void cacheRewardedVideo() override {
    ++videoLoads;
    // With the default false this also clears an earlier ready flag, as for a network that has not
    // answered yet.
    hasCachedRewardedVideo = videoAnswersAtOnce;
  }
  // The cached flag stays set, so one ready fake can play several videos in a row.
  void showRewardedVideo() override { ++videoShows; }

  bool videoAnswersAtOnce = false;
  int interstitialLoads = 0;
  int interstitialShows = 0;
  int videoLoads = 0;
  int videoShows = 0;
};

class TestManager : public AdManager {
 public:
  using AdManager::AdManager;
  FakeAdapter* add(int id, bool interstitials, bool videos) {
    auto adapter = std::make_unique<FakeAdapter>(interstitials, videos);
    // Taken before the move, since the manager owns the adapter afterwards. The pointer is valid
    // only while the manager lives, and null comes back when registration is refused.
    FakeAdapter* raw = adapter.get();
    return registerAdapter(id, std::move(adapter)) ? raw : nullptr;
  }
};

// Goes on from the counter's present value, so the same manager can give a different pattern on a
// second run.
std::vector<bool> runCycle(AdManager& ads, int calls) {
  std::vector<bool> out;
  for (int i = 0; i < calls; ++i) out.push_back(ads.interstitialHandler());
  return out;
}

int countLines(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  // Searching backwards from position 0 can match only at the start of the line, which makes this
  // a prefix test.
  for (const auto& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

}  // namespace

TEST(AdManager, NetworkNamesByIdentifier) {
  // The last two rows lie on either side of the valid slots 0 to 4 and give an empty name.
  const std::vector<std::pair<int, std::string>> cases = {{AdManager::ADMOB, "AdMob"},
                                                          {AdManager::CHARTBOOST, "ChartBoost"},
                                                          {AdManager::APPLOVIN, "AppLovin"},
                                                          {AdManager::VUNGLE, "Vungle"},
                                                          {AdManager::ADCOLONY, "AdColony"},
                                                          {-1, ""},
                                                          {5, ""}};
  for (const auto& [id, name] : cases) EXPECT_EQ(AdManager::getNetworkName(id), name) << id;
}

TEST(AdManager, ConstructionState) {
  bool rewarded = false;
  AdManager ads(2, [&] { rewarded = true; });
  EXPECT_EQ(ads.gap, 2);
  // Starting at 1 and not 0 makes the first cycle one call shorter than the later ones.
  EXPECT_EQ(ads.counter, 1);
  EXPECT_EQ(ads.times, 0);
  // Starting at 1 makes the first video call an odd one, and odd calls are those where Chartboost
  // has precedence.
  EXPECT_EQ(ads.videoTimes, 1);
  EXPECT_FALSE(ads.mustShowBanner);
  for (int id = 0; id < AdManager::NETWORK_COUNT; ++id) {
    EXPECT_EQ(ads.network(id), nullptr);
    EXPECT_EQ(ads.showTime[static_cast<size_t>(id)], 0);
  }
  ads.videoRewardedFunc();
  EXPECT_TRUE(rewarded);
  EXPECT_FALSE(ads.videoClosedFunc);
  EXPECT_EQ(AdManager().gap, 4);
}

TEST(AdManager, AddNetworkRegistersOnceAndLogs) {
  LogCapture log;
  AdManager ads;
  ads.addNetwork(AdManager::CHARTBOOST, {"0123456789abcdef01234567", "secret-signature"});
  Adapter* first = ads.network(AdManager::CHARTBOOST);
  ASSERT_NE(first, nullptr);
  // A second registration keeps the first adapter, so pointers from network() stay good. Like the
  // two identifiers out of range, it logs nothing.
  ads.addNetwork(AdManager::CHARTBOOST);
  ads.addNetwork(7);
  ads.addNetwork(-1);
  EXPECT_EQ(ads.network(AdManager::CHARTBOOST), first);
  // The settings never reach the log.
  EXPECT_EQ(log.take(), std::vector<std::string>{"ADDED NETWORK: ChartBoost"});
}

TEST(AdManager, InertAdapterFlags) {
  Adapter a;
  EXPECT_TRUE(a.hasBanner);
  EXPECT_TRUE(a.hasInterstitial);
  EXPECT_FALSE(a.hasRewardedVideo);
  a.cacheBanner();
  a.cacheInterstitial();
  a.cacheMoreApps();
  // The exception among these loads: the flag stays down, so an inert network never has a video to
  // offer.
  a.cacheRewardedVideo();
  EXPECT_TRUE(a.hasCachedBanner);
  EXPECT_TRUE(a.hasCachedInterstitial);
  EXPECT_TRUE(a.hasCachedMoreApps);
  EXPECT_FALSE(a.hasCachedRewardedVideo);
  a.showBanner();
  EXPECT_TRUE(a.isShowingBanner);
  a.hideBanner();
  a.showInterstitial();
  a.showMoreApps();
  EXPECT_FALSE(a.isShowingBanner);
  EXPECT_FALSE(a.hasCachedInterstitial);
  EXPECT_FALSE(a.hasCachedMoreApps);
}

TEST(AdManager, InterstitialCycleByGap) {
  struct Case {
    int gap;
    std::vector<bool> expected;
  };
  // For gap 4 the counter goes from 1 to 2, 3 and 4. Reaching the gap is the show turn and sets it
  // back to 0, so the first true comes on call 3 and the next on call 7. No network is registered
  // here: true marks the turn, not an ad that was shown.
  const std::vector<Case> cases = {
      {2, {true, false, true, false, true, false}},
      {4, {false, false, true, false, false, false, true}},
      // An odd gap has no loading turn, but still a show turn.
      {3, {false, true, false, false, true}},
  };
  for (const auto& c : cases) {
    AdManager ads(c.gap);
    EXPECT_EQ(runCycle(ads, static_cast<int>(c.expected.size())), c.expected) << "gap " << c.gap;
  }
}

TEST(AdManager, ForceMakesTheShowTurn) {
  AdManager ads(4);
  EXPECT_TRUE(ads.interstitialHandler(true));
  // A forced show resets the counter as a normal one does, so the next show is a full four calls
  // away and not three as after construction.
  EXPECT_EQ(ads.counter, 0);
  EXPECT_EQ(runCycle(ads, 4), (std::vector<bool>{false, false, false, true}));
}

TEST(AdManager, LoadingTurnsOnlyAskNetworksThatCanAndAreNotReady) {
  LogCapture log;
  TestManager ads(4);
  FakeAdapter* admob = ads.add(AdManager::ADMOB, true, false);
  FakeAdapter* vungle = ads.add(AdManager::VUNGLE, false, true);
  FakeAdapter* applovin = ads.add(AdManager::APPLOVIN, true, false);
  // Already loaded, so it must be passed over. Vungle is passed over for having no interstitials,
  // which leaves AdMob.
  applovin->hasCachedInterstitial = true;
  ads.interstitialHandler();  // counter 2: the loading turn
  EXPECT_EQ(admob->interstitialLoads, 1);
  EXPECT_EQ(applovin->interstitialLoads, 0);
  EXPECT_EQ(vungle->interstitialLoads, 0);
  EXPECT_EQ(log.take(), std::vector<std::string>{"CACHED INTERSTITIAL: AdMob"});
}

// The shell's set-up with the inert adapters: the first show turn finds nothing and only loads; the
// next show turn goes to Chartboost by its precedence, later ones to the least shown.
TEST(AdManager, ShellCycleWithInertAdapters) {
  LogCapture log;
  AdManager ads(2);
  // AppLovin is added before Chartboost, yet the loads below are logged in slot order:
  // registration order has no influence.
  for (int id : {AdManager::ADMOB, AdManager::APPLOVIN, AdManager::CHARTBOOST, AdManager::ADCOLONY})
    ads.addNetwork(id);
  // Drops the lines about added networks, so that later takes hold only what the turns logged.
  log.take();

  EXPECT_TRUE(ads.interstitialHandler());
  EXPECT_EQ(countLines(log.lines, "SHOW INTERSTITIAL"), 0);
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{"CACHED INTERSTITIAL: AdMob", "CACHED INTERSTITIAL: ChartBoost",
                                      "CACHED INTERSTITIAL: AppLovin", "CACHED INTERSTITIAL: AdColony"}));
  EXPECT_FALSE(ads.interstitialHandler());
  EXPECT_TRUE(log.take().empty());  // all were ready already

  EXPECT_TRUE(ads.interstitialHandler());
  EXPECT_EQ(ads.times, 1);
  EXPECT_EQ(ads.showTime[AdManager::CHARTBOOST], 1);
  EXPECT_FALSE(ads.network(AdManager::CHARTBOOST)->hasCachedInterstitial);
  EXPECT_TRUE(log.take().empty());  // the precedence show is not logged

  ads.interstitialHandler();  // loading turn: Chartboost loads again
  EXPECT_EQ(log.take(), std::vector<std::string>{"CACHED INTERSTITIAL: ChartBoost"});
  // AdMob, AppLovin and AdColony all stand at 0 shows and Chartboost at 1, so the lowest slot of
  // the three wins.
  ads.interstitialHandler();
  EXPECT_EQ(log.take(), std::vector<std::string>{"SHOW INTERSTITIAL: AdMob"});
  ads.interstitialHandler();
  ads.interstitialHandler();
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{"CACHED INTERSTITIAL: AdMob", "SHOW INTERSTITIAL: AppLovin"}));
  // Still 1 from the precedence show: the two picks by least shown raise showTime only.
  EXPECT_EQ(ads.times, 1);
  EXPECT_EQ(ads.showTime, (std::array<int, 5>{1, 1, 1, 0, 0}));
}

TEST(AdManager, LeastShownWinsAndTiesGoToTheLowerSlot) {
  TestManager ads(2);
  FakeAdapter* admob = ads.add(AdManager::ADMOB, true, false);
  FakeAdapter* chartboost = ads.add(AdManager::CHARTBOOST, true, true);
  FakeAdapter* applovin = ads.add(AdManager::APPLOVIN, true, false);
  ads.showTime = {3, 0, 1, 0, 0};
  for (FakeAdapter* a : {admob, chartboost, applovin}) a->hasCachedInterstitial = true;

  ads.interstitialHandler();  // precedence: Chartboost, though it has already shown the least
  EXPECT_EQ(chartboost->interstitialShows, 1);
  EXPECT_EQ(ads.times, 1);

  // The first show used up this ad and the fake does not reload. Without this line only two
  // networks would tie.
  chartboost->hasCachedInterstitial = true;
  ads.showTime = {1, 1, 1, 0, 0};
  // Takes the counter from 0 to 1, half the gap and so the loading turn. The show comes with the
  // next call.
  ads.interstitialHandler();
  ads.interstitialHandler();  // a tie of three: AdMob
  EXPECT_EQ(admob->interstitialShows, 1);
  ads.interstitialHandler();
  ads.interstitialHandler();  // Chartboost and AppLovin tie at 1: Chartboost
  EXPECT_EQ(chartboost->interstitialShows, 2);
  EXPECT_EQ(applovin->interstitialShows, 0);
}

TEST(AdManager, CheckRewardedVideoWalksInSlotOrderAndStopsAtTheFirstReady) {
  LogCapture log;
  TestManager ads;
  FakeAdapter* chartboost = ads.add(AdManager::CHARTBOOST, true, true);
  FakeAdapter* vungle = ads.add(AdManager::VUNGLE, false, true);
  FakeAdapter* adcolony = ads.add(AdManager::ADCOLONY, false, true);
  ads.add(AdManager::ADMOB, true, false);
  vungle->videoAnswersAtOnce = true;

  // With false the check only reports what is ready and asks no network to load.
  EXPECT_FALSE(ads.checkRewardedVideo(false));
  EXPECT_EQ(chartboost->videoLoads + vungle->videoLoads + adcolony->videoLoads, 0);

  // Chartboost is asked first and stays unready, Vungle answers at once, and the walk ends before
  // AdColony. AdMob, in the lowest slot, is skipped because it has no videos.
  EXPECT_TRUE(ads.checkRewardedVideo());
  EXPECT_EQ(chartboost->videoLoads, 1);
  EXPECT_EQ(vungle->videoLoads, 1);
  EXPECT_EQ(adcolony->videoLoads, 0);
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{"TRYING TO CACHE VIDEO: ChartBoost", "TRYING TO CACHE VIDEO: Vungle"}));

  // A ready network is not asked again, and a ready one answers even without loading.
  EXPECT_TRUE(ads.checkRewardedVideo());
  EXPECT_EQ(vungle->videoLoads, 1);
  EXPECT_TRUE(ads.checkRewardedVideo(false));
}

TEST(AdManager, NoRewardedVideoWithInertAdapters) {
  LogCapture log;
  AdManager ads(2);
  for (int id = 0; id < AdManager::NETWORK_COUNT; ++id) ads.addNetwork(id);
  log.take();
  EXPECT_FALSE(ads.checkRewardedVideo());
  ads.showRewardedVideo();
  EXPECT_TRUE(log.take().empty());
  // The call counts even though nothing could be played, so the alternation of odd and even calls
  // moves on.
  EXPECT_EQ(ads.videoTimes, 2);
}

TEST(AdManager, ShowRewardedVideoChartboostPrecedenceOnOddCalls) {
  kf::Runtime::Options options;
  options.seed = 7;
  kf::Runtime runtime(options);
  LogCapture log;
  TestManager ads;
  FakeAdapter* chartboost = ads.add(AdManager::CHARTBOOST, true, true);
  FakeAdapter* adcolony = ads.add(AdManager::ADCOLONY, false, true);
  // Ready but unable to play rewarded videos: never a candidate.
  FakeAdapter* applovin = ads.add(AdManager::APPLOVIN, true, false);
  for (FakeAdapter* a : {chartboost, adcolony, applovin}) a->hasCachedRewardedVideo = true;

  for (int call = 1; call <= 9; ++call) {
    const int before = chartboost->videoShows;
    ads.showRewardedVideo();
    // Calls 1, 3, 5, 7 and 9 must go to Chartboost. An even call may go to either candidate, so
    // only the total of 9 is checked for those.
    if (call % 2 == 1) {
      EXPECT_EQ(chartboost->videoShows, before + 1) << "call " << call;
    }
  }
  EXPECT_EQ(chartboost->videoShows + adcolony->videoShows, 9);
  EXPECT_EQ(applovin->videoShows, 0);
  EXPECT_EQ(log.lines.front(), "TRYING TO SHOW VIDEO: ChartBoost");
  EXPECT_EQ(ads.videoTimes, 10);
}

TEST(AdManager, ShowRewardedVideoWithoutChartboostGoesToTheOnlyCandidate) {
  TestManager ads;
  // Registered but with no video ready, so its precedence on calls 1 and 3 gives way and all four
  // shows reach AdColony.
  ads.add(AdManager::CHARTBOOST, true, true);
  FakeAdapter* adcolony = ads.add(AdManager::ADCOLONY, false, true);
  adcolony->hasCachedRewardedVideo = true;
  for (int i = 0; i < 4; ++i) ads.showRewardedVideo();
  EXPECT_EQ(adcolony->videoShows, 4);
}

TEST(AdManager, BannerShowsOnlyWhenWanted) {
  AdManager ads(2);
  ads.addNetwork(AdManager::ADMOB);
  // Six turns include three show turns at gap 2, and none of them raises the banner while
  // mustShowBanner is false.
  runCycle(ads, 6);
  EXPECT_FALSE(ads.network(AdManager::ADMOB)->isShowingBanner);
  ads.mustShowBanner = true;
  ads.showBanner();
  EXPECT_TRUE(ads.network(AdManager::ADMOB)->isShowingBanner);
  ads.hideBanner();
  EXPECT_FALSE(ads.network(AdManager::ADMOB)->isShowingBanner);

  AdManager empty;  // nothing registered: the calls do nothing
  empty.mustShowBanner = true;
  empty.showBanner();
  empty.hideBanner();
  empty.showMoreApps();
}

TEST(AdManager, MoreAppsGoToChartboost) {
  AdManager ads;
  ads.addNetwork(AdManager::CHARTBOOST);
  ads.cacheMoreApps();
  EXPECT_TRUE(ads.network(AdManager::CHARTBOOST)->hasCachedMoreApps);
  ads.showMoreApps();
  // The inert adapter clears this flag on a show, which proves that the call reached it.
  EXPECT_FALSE(ads.network(AdManager::CHARTBOOST)->hasCachedMoreApps);
}

TEST(AdManager, StepsReachTheDebugBoxWhenItExists) {
  AdManager ads;
  ads.addNetwork(AdManager::ADMOB);
  EXPECT_FALSE(DebugBox::exists());
  auto box = DebugBox::getInstance();
  ads.addNetwork(AdManager::APPLOVIN);
  // AdMob was added before the box existed. Its line is not kept for later, so AppLovin's comes
  // first.
  EXPECT_EQ(box->lineText(0), "ADDED NETWORK: AppLovin");
  EXPECT_EQ(box->lineText(1), "");
  // The instance is shared, so it is released here to keep it from outliving the test.
  DebugBox::releaseInstance();
}
