// The three shops: prices, the K format, the once-an-hour free diamonds and the video offer.
#include "game/PopUpTestKit.h"
#include "keyfall/bars/BottomBar.h"
#include "keyfall/bars/TopBar.h"
#include "lumen/StringUtils.h"
#include "platform/render/Artwork.h"

namespace popuptest {
namespace {

// Opens the hearts, notes and diamonds shops through the shell, taps their buy buttons and checks
// what is left behind. Where a test needs certain balances or a network date, it sets them before
// opening the shop, since the window reads the network status only while it is set up. Results
// come from the SharedInterface balances, the stored properties, the kind of window now open, and
// the texts and frames of its parts.
class PopUpShopTest : public PopUpFixture {};

// Pairs a balance that just covers a price with one a single unit short. With 20 notes the first
// hearts offer leaves 22 hearts and 0 notes; with 19 nothing changes hands and the notes shop
// opens instead. In the notes shop, 5 notes and 3 diamonds become 175 notes and 0 diamonds.
TEST_F(PopUpShopTest, BuyingAtExactlyThePriceSucceedsAndOneShortOpensTheMissingCurrencysShop) {
  struct Case {
    int shop, item;
    int32_t notes, diamonds;
    bool bought;
    int32_t hearts, notesAfter, diamondsAfter;
    int windowAfter;
  };
  const Case cases[] = {
      // hearts for notes: 2 for 20, 10 for 80
      {PopUp::HEARTS_WINDOW, 0, 20, 0, true, 22, 0, 0, PopUp::HEARTS_WINDOW},
      {PopUp::HEARTS_WINDOW, 0, 19, 0, false, 20, 19, 0, PopUp::COINS_WINDOW},
      {PopUp::HEARTS_WINDOW, 2, 80, 0, true, 30, 0, 0, PopUp::HEARTS_WINDOW},
      // notes for diamonds: 50 for 1, 170 for 3
      {PopUp::COINS_WINDOW, 0, 0, 1, true, 20, 50, 0, PopUp::COINS_WINDOW},
      {PopUp::COINS_WINDOW, 2, 5, 3, true, 20, 175, 0, PopUp::COINS_WINDOW},
      {PopUp::COINS_WINDOW, 2, 5, 2, false, 20, 5, 2, PopUp::DIAMONDS_WINDOW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("shop " + std::to_string(c.shop) + " item " + std::to_string(c.item) + " with " +
                 std::to_string(c.notes) + " notes, " + std::to_string(c.diamonds) + " diamonds");
    // All cases run in one runtime, so every balance is set again; otherwise the 22 hearts from
    // the first case would carry over into the second.
    ASSERT_TRUE(SI::setSharedVariable(SI::Variable::hearts, kf::Value(20)));
    ASSERT_TRUE(SI::setSharedVariable(SI::Variable::notes, kf::Value(c.notes)));
    ASSERT_TRUE(SI::setSharedVariable(SI::Variable::diamonds, kf::Value(c.diamonds)));
    open(c.shop);
    buy(c.item);
    EXPECT_EQ(SI::hearts, c.hearts);
    EXPECT_EQ(SI::notes, c.notesAfter);
    EXPECT_EQ(SI::diamonds, c.diamondsAfter);
    EXPECT_EQ(kind(), c.windowAfter);
    // A refused purchase must replace the shop, not stack a second window on top of it.
    EXPECT_EQ(windowsOnScreen(), 1);
    // What was paid is in the store at once.
    EXPECT_EQ(Memory::getProperty("notes"), kf::Value(c.notesAfter));
    EXPECT_EQ(Memory::getProperty("diamonds"), kf::Value(c.diamondsAfter));
  }
}

// The 100 notes cover the price of 20, so a shortage cannot explain the refusal: at 99 hearts the
// grant itself is turned down. The notes must then stay untouched, and no other shop may open.
TEST_F(PopUpShopTest, HeartsAreNotPaidForWhenTheEconomyRefusesThem) {
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::hearts, kf::Value(99)));
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::notes, kf::Value(100)));
  open(PopUp::HEARTS_WINDOW);
  buy(0);
  EXPECT_EQ(SI::hearts, 99);
  EXPECT_EQ(SI::notes, 100);
  EXPECT_EQ(kind(), PopUp::HEARTS_WINDOW);
}

TEST_F(PopUpShopTest, CountsShowInKFormatWhenTheShopOpensAndPlainAfterAPurchase) {
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::notes, kf::Value(123456)));
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::diamonds, kf::Value(1)));
  open(PopUp::COINS_WINDOW);
  EXPECT_EQ(text("amount"), "123K");
  EXPECT_EQ(textOf(find("item0"), "label"), "x 50");
  EXPECT_EQ(textOf(find("item2", "btnBuy"), "label"), "x 3");
  // The purchase adds 50 to 123456 and the same open window rewrites its amount in full, as
  // 123506.
  buy(0);
  EXPECT_EQ(text("amount"), "123506");

  // Five digits are still written out in full when the shop opens, unlike the 123456 above.
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::notes, kf::Value(99999)));
  open(PopUp::COINS_WINDOW);
  EXPECT_EQ(text("amount"), "99999");
}

TEST_F(PopUpShopTest, TheHeartsAndNotesShopsShowThreeOffersAndTheDiamondsShopTwo) {
  for (int shop : {PopUp::HEARTS_WINDOW, PopUp::COINS_WINDOW, PopUp::DIAMONDS_WINDOW}) {
    open(shop);
    EXPECT_TRUE(find("item0")->visible) << shop;
    EXPECT_TRUE(find("item1")->visible) << shop;
    // The third offer is looked up in the diamonds shop too, so the part has to exist there and be
    // hidden, not be missing.
    EXPECT_EQ(find("item2")->visible, shop != PopUp::DIAMONDS_WINDOW) << shop;
    EXPECT_EQ(frameOf(find("item0", "icon")), shop) << "the shop's own item icon";
  }
}

// Follows the offer through one full cycle: available, taken, refused within the hour, available
// again. The date set by dateArrived is what the grant records as its starting moment.
TEST_F(PopUpShopTest, FreeDiamondsOnceAnHour) {
  dateArrived();
  open(PopUp::DIAMONDS_WINDOW);
  kf::DisplayObject* free = find("item0", "btnBuy");
  EXPECT_EQ(frameOf(free), 1);
  EXPECT_EQ(frameOf(find("item0", "btnBuy")->findByName("icon")), 5);
  EXPECT_EQ(textOf(free, "label"), "GET IT!");

  buy(0);
  EXPECT_EQ(SI::diamonds, 2);
  EXPECT_EQ(text("amount"), "2");
  ASSERT_TRUE(SI::lastDiamondBonusDate);
  EXPECT_EQ(*SI::lastDiamondBonusDate, kServiceDate);
  EXPECT_EQ(Memory::getProperty("lastDiamondBonusDate"), kf::Value(kServiceDate));
  // The countdown shows in the window that is already open, on the same button, and one frame
  // after the grant it has already dropped below the full hour.
  EXPECT_EQ(textOf(free, "label"), "59:59");
  frames(60);
  EXPECT_EQ(textOf(free, "label"), "59:58");

  // Pressed again within the hour.
  buy(0);
  EXPECT_EQ(SI::diamonds, 2);
  EXPECT_EQ(kind(), PopUp::ALERT_WINDOW);
  EXPECT_EQ(
      window().snapshot(),
      (nlohmann::json{{"kind", 5},
                      {"title", "OOPS!"},
                      {"message", "YOU CAN ONLY HAVE THIS ITEM ONCE EVERY ONE HOUR.\n TRY AGAIN LATER."},
                      {"icon", 1}}));

  // An hour and a second later the offer is back, and grants again.
  dateArrived(kServiceDate.plusMillis(3601000));
  // 3601000 ms is 3600 seconds plus one, just past the wait. The button is looked up afresh
  // because the earlier pointer belongs to the shop that the alert replaced.
  open(PopUp::DIAMONDS_WINDOW);
  EXPECT_EQ(textOf(find("item0", "btnBuy"), "label"), "GET IT!");
  // Opening the shop is enough to clear the expired date; no purchase has been made yet.
  EXPECT_FALSE(SI::lastDiamondBonusDate);
  buy(0);
  EXPECT_EQ(SI::diamonds, 4);
}

TEST_F(PopUpShopTest, TheCountdownEndsInTheOpenWindowAndStopsItsTimer) {
  dateArrived();
  // Places the last grant 3598 seconds back, so two seconds of the hour remain. The 15 frames that
  // open() runs use up part of them, which is why the label reads 00:01.
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::lastDiamondBonusDate,
                                    kf::Value(kServiceDate.plusMillis(-(3600000 - 2000)))));
  // Counted before the shop opens, so that the difference afterwards is the countdown's own timer.
  const int timersBefore = runtime->timers().active();
  open(PopUp::DIAMONDS_WINDOW);
  kf::DisplayObject* free = find("item0", "btnBuy");
  EXPECT_EQ(textOf(free, "label"), "00:01");
  EXPECT_EQ(runtime->timers().active(), timersBefore + 1);
  // While it counts down the button wears the disabled look: the quiet pill, the gift faded, the time
  // in mist; the look goes with the countdown.
  auto* label = dynamic_cast<kf::TextField*>(free->getChildByName("label"));
  ASSERT_NE(label, nullptr);
  const uint32_t drawn = 0x1A1550;  // the price labels' colour in popUpWindow.svg
  EXPECT_TRUE(free->getChildByName("disabledLook")->visible);
  EXPECT_LT(free->getChildByName("icon")->alpha, 1);
  EXPECT_EQ(label->style.color, kf::Artwork::color("mist").value());
  // Together with the 15 opening frames this makes 145, past the two seconds left, given that 60
  // frames take one second off the label in the test above.
  frames(130);
  EXPECT_EQ(textOf(free, "label"), "GET IT!");
  EXPECT_FALSE(free->getChildByName("disabledLook")->visible);
  EXPECT_FLOAT_EQ(free->getChildByName("icon")->alpha, 1);
  EXPECT_EQ(label->style.color, drawn);
  EXPECT_FALSE(SI::lastDiamondBonusDate);
  EXPECT_TRUE(Memory::getProperty("lastDiamondBonusDate").isNone());
  // -1 stands for no running timer, the same convention the two bars are checked by below.
  EXPECT_EQ(window().myInterval, -1);
  // The home scene arrived meanwhile: its top bar runs the heart countdown and its bottom bar the marks'
  // refresh, one timer each.
  ASSERT_EQ(shell->currentContext, Main::HOME_SCENE);
  const int topBarTimers = shell->topBar && shell->topBar->myInterval != -1 ? 1 : 0;
  const int bottomBarTimers = shell->bottomBar && shell->bottomBar->myInterval != -1 ? 1 : 0;
  EXPECT_EQ(runtime->timers().active(), timersBefore + topBarTimers + bottomBarTimers);
}

// The button and its press both follow the status found at opening: frame 4 stays although the
// date arrives, and the press opens the offline alert without granting diamonds or starting the
// hour.
TEST_F(PopUpShopTest, WithoutANetworkDateTheFreeOfferIsOfflineEvenWhenTheDateArrivesLater) {
  shell->dateStatus = Main::DATE_STATUS_ERROR;
  open(PopUp::DIAMONDS_WINDOW);
  EXPECT_EQ(frameOf(find("item0", "btnBuy")), 4);
  dateArrived();  // read only when the window is set up
  EXPECT_EQ(frameOf(find("item0", "btnBuy")), 4);
  buy(0);
  EXPECT_EQ(SI::diamonds, 0);
  EXPECT_FALSE(SI::lastDiamondBonusDate);
  EXPECT_EQ(window().snapshot(),
            (nlohmann::json{{"kind", 5},
                            {"title", "NOT AVAILABLE!"},
                            {"message", "IT LOOKS LIKE YOU'RE NOT CONNECTED TO THE INTERNET."},
                            {"icon", 1}}));
}

// No network has a cached video in the starting state, so the press ends in an alert and the
// diamonds stay at 0.
TEST_F(PopUpShopTest, TheVideoOfferWithoutAVideoShowsItsPictureAndTheOopsAlert) {
  open(PopUp::DIAMONDS_WINDOW);
  EXPECT_EQ(frameOf(find("item1", "btnBuy")), 3) << "no video ready";
  EXPECT_EQ(textOf(find("item1"), "label"), "x 1");
  buy(1);
  EXPECT_EQ(SI::diamonds, 0);
  EXPECT_EQ(windowsOnScreen(), 1);
  EXPECT_EQ(window().snapshot(),
            (nlohmann::json{{"kind", 5},
                            {"title", "OOPS!"},
                            {"message", "THERE ARE NO VIDEOS AVAILABLE AT THIS TIME. TRY AGAIN\n LATER!"},
                            {"icon", 1}}));
}

}  // namespace
}  // namespace popuptest
