#pragma once
// The first scene: a turning disc and a filling bar. Loads (or creates) the player state as soon as it
// is on the display, then hands over to the home scene when the bar is full.
#include "keyfall/screen/Scene.h"
#include "platform/Clip.h"

class Shell;

class LoadingScreen : public Scene {
 public:
  explicit LoadingScreen(Shell& shell);
  void buildScene() override;
  void destroyScene() override;
  void fitScreen(float additionalHeight) override;

  kf::Clip* disco = nullptr;
  kf::DisplayObject* loadingBar = nullptr;
  kf::DisplayObject* filling = nullptr;

 private:
  Shell& shell_;          // the shell that made it
  float laidOutFor_ = 0;  // the additional height the scene is laid out for
  void onAdded(const kf::Event& e);
  void onUpdate(const kf::Event& e);
  void onLoadComplete();
  int fillSteps_ = 0;  // the bar grows by 1/100 of its width per frame; counted exactly
};
