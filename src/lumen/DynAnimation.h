#pragma once
// Clip timeline helpers.
//
//   stopAllAnimations    stops every clip inside a container, at every depth, and empties the registry
//   registerAnimation    keeps a clip in the animation registry (emptied by the above)
//   registeredAnimations how many clips the registry holds
#include <memory>

#include "platform/Clip.h"
#include "platform/DisplayObject.h"

namespace DynAnimation {

// The container itself keeps playing: only what lies inside it is stopped. Parts of a clip's current
// frame count as its children.
void stopAllAnimations(const kf::DisplayObject& container);

void registerAnimation(const std::shared_ptr<kf::Clip>& clip);
int registeredAnimations();

}  // namespace DynAnimation
