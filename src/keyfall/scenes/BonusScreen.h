#pragma once
// The bonus wheel scene's class-wide answers, which the bottom bar's mark reads on every scene.
//
//   isBonusReady            the network date is known and no spin was made in the last hour
//   hasExtraSpinAvailable   a rewarded video is ready (without asking the networks to load one) and the
//                           stored extra-spin flag is set
#include "keyfall/shell/Scene.h"

class BonusScreen : public Scene {
 public:
  static bool isBonusReady();
  static bool hasExtraSpinAvailable();
};
