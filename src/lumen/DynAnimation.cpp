/*
 * Stops clips by walking a display tree, and keeps a separate list of weak clip references that
 * the stop empties without stopping the clips on it.
 */
#include "lumen/DynAnimation.h"

#include <vector>

namespace {

std::vector<std::weak_ptr<kf::Clip>>& registry() {
  static std::vector<std::weak_ptr<kf::Clip>> clips;
  return clips;
}

void stopInside(const kf::DisplayObject& container) {
  container.forEachChild([](kf::DisplayObject& child) {
    if (auto* clip = dynamic_cast<kf::Clip*>(&child)) clip->stop();
    // Descends below plain containers too, so a clip nested in them is reached.
    stopInside(child);
  });
}

}  // namespace

namespace DynAnimation {

void stopAllAnimations(const kf::DisplayObject& container) {
  stopInside(container);
  registry().clear();
}

void registerAnimation(const std::shared_ptr<kf::Clip>& clip) {
  if (clip) registry().push_back(clip);
}

int registeredAnimations() {
  return static_cast<int>(registry().size());
}

}  // namespace DynAnimation
