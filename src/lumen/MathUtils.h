#pragma once
// Arithmetic the game does the same way everywhere: the round, its tiles, the song tools.
//
//   roundHalfUp   the nearest integer, halves upward (2.5 -> 3, -2.5 -> -2)
#include <cmath>

namespace MathUtils {

inline int roundHalfUp(double value) {
  return static_cast<int>(std::floor(value + 0.5));
}

}  // namespace MathUtils
