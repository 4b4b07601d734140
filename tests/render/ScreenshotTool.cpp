// Renders the loading scene at a few screen sizes into /tmp (KEYFALL_RENDER_SHOTS=1), for a look by eye.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Clip.h"
#include "platform/Stage.h"
#include "platform/render/Artwork.h"
#include "platform/render/SoftwareRenderer.h"

namespace kf {
namespace {

TEST(Screenshots, LoadingSceneAtPhoneAndTabletSizes) {
  // Only the variable's presence counts, so KEYFALL_RENDER_SHOTS=0 also writes the pictures.
  if (!std::getenv("KEYFALL_RENDER_SHOTS"))
    GTEST_SKIP() << "set KEYFALL_RENDER_SHOTS=1 to write the pictures";
  Artwork::setAssetDir(KEYFALL_SOURCE_DIR "/assets");
  struct Size {
    int w, h;
  };
  for (Size size : {Size{640, 1136}, Size{768, 1024}, Size{1080, 1920}}) {
    for (int frame : {1, 2}) {
      Stage stage;
      stage.setScreenSize(size.w, size.h);
      auto scene = Artwork::load("loadingScene");
      ASSERT_TRUE(scene.ok()) << scene.error().message;
      // The cast gives null when the object found is not a Clip, and the check below stops the
      // test before gotoAndStop uses it.
      auto* disco = dynamic_cast<Clip*>(scene.value()->findByName("disco"));
      ASSERT_NE(disco, nullptr);
      disco->gotoAndStop(frame);
      disco->rotation = 30;
      scene.value()->findByName("filling")->scaleX = 0.6f;
      // Read after setScreenSize, as the extra height belongs to the screen being drawn. Both
      // objects move by the same amount, so they keep their places relative to each other.
      const float up = stage.additionalHeight() / 2;
      disco->y -= up;
      scene.value()->findByName("loadingBar")->y -= up;
      stage.addChild(scene.value());
      SoftwareRenderer renderer;
      Image image;
      renderer.render(stage, image);
      // Size and frame are both in the name, so the six pictures don't overwrite each other:
      // loading-640x1136-1.png, then loading-640x1136-2.png.
      const std::string path = "/tmp/loading-" + std::to_string(size.w) + "x" + std::to_string(size.h) + "-" +
                               std::to_string(frame) + ".png";
      ASSERT_TRUE(image.writePng(path).ok());
    }
  }
}

}  // namespace
}  // namespace kf
