// The snapshot's `list`: the scroll list the current scene exposes, or null.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/App.h"
#include "app/Snapshot.h"
#include "keyfall/main/Main.h"
#include "lumen/DynScroller.h"
#include "platform/Picture.h"
#include "support/TempFolder.h"

namespace {

// A scene showing a list of 110 entries through two placed views.
class ListScene : public Scene {
 public:
  // Builds the smallest scene that exposes a list: two views in a container named `menu`, and a
  // scroller over that container. The values given here come back in the snapshot, 109 as
  // `totalItens` and -5000 as `y`.
  ListScene() {
    auto placed = std::make_shared<kf::DisplayObject>();
    placed->name = "menu";
    placed->y = 100;
    for (int i = 0; i < 2; ++i) {
      auto entry = std::make_shared<kf::DisplayObject>();
      entry->name = "item" + std::to_string(i);
      entry->picture = kf::Picture::box({0, 0, 768, 120}, 0xFF1A1550);
      entry->y = static_cast<float>(i * 130);
      placed->addChild(entry);
    }
    addChild(placed);
    list = DynScroller::standIn(*placed);
    list->init(109, 774);
    // The views stand 130 apart, so a list moved up by 5000 has 38 whole entries above its start
    // (38 * 130 = 4940). That is the 38 expected in `firstItemIDPointer`.
    list->setCustomInitialY(-5000);
  }
  const DynScroller* listInView() const override { return list; }
  DynScroller* list = nullptr;
};

TEST(SnapshotList, TheListOfTheCurrentSceneIsReported) {
  testsupport::TempFolder folder;
  AppOptions options;
  options.headless = true;
  options.dataDir = folder.path().string();
  options.seed = 3;
  auto app = App::create(options);
  ASSERT_TRUE(app) << app.error().message;
  Main& shell = app.value()->shell();
  EXPECT_TRUE(takeSnapshot(*app.value())["list"].is_null()) << "the loading scene shows none";

  auto scene = std::make_shared<ListScene>();
  shell.currentScreen = scene;
  // No frame runs between this line and the snapshot, so the list is still in `stateIdle` at -5000
  // although it has a velocity.
  scene->list->velocityY = -12.5;
  EXPECT_EQ(takeSnapshot(*app.value())["list"], (nlohmann::json{{"name", "menu"},
                                                                {"state", "stateIdle"},
                                                                {"y", -5000.0},
                                                                {"velocityY", -12.5},
                                                                {"firstItemIDPointer", 38},
                                                                {"totalItens", 109}}));
  // The shell lets go of the scene while `scene` still holds it.
  shell.currentScreen.reset();
}

}  // namespace
