#pragma once
// The home scene. For now a plain screen: the title of the song to play and a play button. The full
// home screen (strip, disc, options, inbox) replaces it.
#include "keyfall/Scene.h"
#include "platform/TextField.h"

class HomeScreen : public Scene {
 public:
  explicit HomeScreen(bool playSound);
  void buildScene() override;
  void destroyScene() override;
  void checkMessages() {}

  kf::TextField* songLabel = nullptr;
  kf::DisplayObject* playBtn = nullptr;

 private:
  void onPlay(const kf::Event& e);
  bool playSound_;
};
