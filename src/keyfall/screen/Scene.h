#pragma once
// A scene: one of the seven screens the shell switches between. Exactly one lives at a time.
#include "platform/DisplayObject.h"

class DynScroller;

class Scene : public kf::DisplayObject {
 public:
  // The scroll list the scene shows now, if any (the headless snapshot reports it).
  virtual const DynScroller* listInView() const { return nullptr; }
  // The button Space and Enter press (the scene's own action), or null when it has none now.
  virtual kf::DisplayObject* mainButton() { return nullptr; }
  // Start: register listeners, show content.
  virtual void buildScene() {}
  // Stop: remove whatever was registered outside the scene's own context.
  virtual void destroyScene() {}
  // The screen changed shape: lay the scene out as if it had been built for the new additional height
  // (Screen::getAdditionalHeight), keeping what it shows and where its lists and strip stand.
  virtual void fitScreen(float /*additionalHeight*/) {}
};
