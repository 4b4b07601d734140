// The window's artwork against what the code looks up: every kind's frame carries its parts and a way
// to close it. With KEYFALL_POPUP_SHOTS set to a folder, each kind is also drawn there as a PNG.
#include <cstdlib>
#include <filesystem>

#include "game/PopUpTestKit.h"
#include "platform/render/Image.h"
#include "platform/render/SoftwareRenderer.h"

namespace popuptest {
namespace {

class PopUpArtworkTest : public PopUpFixture {};

TEST_F(PopUpArtworkTest, EveryKindCarriesItsPartsAndACloseButton) {
  const std::vector<std::string> item = {"icon", "label"};
  struct Kind {
    int kind;
    std::vector<std::string> parts;
  };
  const Kind kinds[] = {
      {PopUp::LEVEL_INFO_WINDOW,
       {"okBtn", "levelLabel", "progressBar", "xpLabel", "item0", "item1", "item2"}},
      {PopUp::HEARTS_WINDOW, {"okBtn", "amount", "item0", "item1", "item2"}},
      {PopUp::COINS_WINDOW, {"okBtn", "amount", "item0", "item1", "item2"}},
      {PopUp::DIAMONDS_WINDOW, {"okBtn", "amount", "item0", "item1"}},
      {PopUp::ALERT_WINDOW, {"okBtn", "title", "msg", "icon"}},
      {PopUp::TWO_WAY_CHOICE_WINDOW, {"yesBtn", "noBtn", "title", "msg", "icon"}},
      {PopUp::LEVEL_UP_WINDOW, {"okBtn", "levelLabel", "levelUpText", "bright", "item0", "item1", "item2"}},
      {PopUp::SHARE_WINDOW, {"okBtn", "fbBtn", "ttBtn", "igBtn"}},
      {PopUp::STATS_WINDOW, {"okBtn", "levelLabel", "container", "textBtn"}},
      {PopUp::MESSAGE_WINDOW, {"okBtn", "title", "msg", "icon"}},
  };
  for (const Kind& k : kinds) {
    PopUp& w = open(k.kind, "Title", "Message", 1);
    ASSERT_NE(w.container, nullptr);
    EXPECT_EQ(w.container->currentFrame(), k.kind);
    for (const std::string& name : k.parts) EXPECT_NE(find(name), nullptr) << k.kind << ": " << name;
    // Every button found is one the window reacts to.
    for (const std::string& name : k.parts) {
      if (name.find("Btn") == std::string::npos) continue;
      EXPECT_NE(std::find(w.selectableObjects.begin(), w.selectableObjects.end(), find(name)),
                w.selectableObjects.end())
          << k.kind << ": " << name;
    }
  }
  // Shop items: the buy button's four pictures, with the priced one's icon and label.
  open(PopUp::HEARTS_WINDOW);
  auto* buy = dynamic_cast<kf::Clip*>(find("item0", "btnBuy"));
  ASSERT_NE(buy, nullptr);
  EXPECT_EQ(buy->totalFrames(), 4);
  EXPECT_NE(buy->getChildByName("icon"), nullptr);
  EXPECT_NE(buy->getChildByName("label"), nullptr);
  EXPECT_EQ(dynamic_cast<kf::Clip*>(find("item0", "icon"))->totalFrames(), 6);
  // The statistics rows.
  open(PopUp::STATS_WINDOW);
  for (const char* label : {"label0", "label1", "label2", "label3"})
    EXPECT_NE(find("container", label), nullptr) << label;
}

// Not a check: pictures of every window for the eye (set KEYFALL_POPUP_SHOTS=/some/folder).
TEST_F(PopUpArtworkTest, DrawsEveryKindWhenAsked) {
  const char* folder = std::getenv("KEYFALL_POPUP_SHOTS");
  if (!folder) GTEST_SKIP() << "KEYFALL_POPUP_SHOTS is not set";
  std::filesystem::create_directories(folder);
  dateArrived();
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::notes, kf::Value(123456)));
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::diamonds, kf::Value(7)));
  ASSERT_TRUE(SI::setSharedVariable(SI::Variable::xp, kf::Value(62)));
  const struct {
    int kind;
    const char* title;
    const char* message;
    int icon;
  } shots[] = {
      {1, "", "", -1},
      {2, "", "", -1},
      {3, "", "", -1},
      {4, "", "", -1},
      {5, "OOPS!", "There are no videos available at this time. Try again\n later!", 1},
      {6, "FREE DIAMOND", "Watch a video to get a free diamond?", 1},
      {7, "", "", -1},
      {8, "", "", -1},
      {9, "", "", -1},
      {10, "WELCOME!",
       "Welcome to Keyfall!\n You have received <font color = '#00AA00'>5 extra lifes!</font>", 1},
  };
  kf::SoftwareRenderer renderer;
  auto shoot = [&](const std::string& name) {
    frames(40);
    kf::Image image;
    renderer.render(runtime->stage(), image);
    const std::string path = std::string(folder) + "/" + name + ".png";
    EXPECT_TRUE(image.writePng(path).ok()) << path;
  };
  // On the fixture's phone, then on a tall one (the windows read the screen as they open).
  for (const auto& [w, h] : {std::pair{640, 1136}, std::pair{1242, 2688}}) {
    runtime->device().screenWidth = w;
    runtime->device().screenHeight = h;
    runtime->stage().setScreenSize(w, h);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    ASSERT_TRUE(SI::setSharedVariable(SI::Variable::lastDiamondBonusDate, kf::Value(nullptr)));
    for (const auto& s : shots) {
      if (s.kind == PopUp::LEVEL_UP_WINDOW) {
        ASSERT_TRUE(SI::setSharedVariable(SI::Variable::level, kf::Value(2)));
      }
      open(s.kind, s.title, s.message, s.icon);
      shoot("popup" + std::to_string(s.kind) + "-" + size);
    }
    // The free diamonds while they count down.
    ASSERT_TRUE(SI::setSharedVariable(SI::Variable::lastDiamondBonusDate, kf::Value(SI::lastDate)));
    open(PopUp::DIAMONDS_WINDOW);
    shoot("popup4-countdown-" + size);
  }
}

}  // namespace
}  // namespace popuptest
