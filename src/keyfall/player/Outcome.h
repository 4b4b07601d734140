#pragma once
// What became of an operation on the player state. Marked [[nodiscard]]: a screen says what happened
// (a cue, an animation, the shop window), so dropping the answer is a mistake the compiler reports.
#include <cstdint>

namespace SharedInterface {

// clang-format 14 misreads an attribute between `enum class` and the name; the layout is kept by hand.
// clang-format off
enum class [[nodiscard]] Outcome : uint8_t {
  Done,       // changed, and the change is in the store
  NotEnough,  // the player cannot pay for it: nothing changed
  Refused,    // the rules do not allow it (hearts from 99 on, an unknown song, a message seen before)
  NotStored,  // changed for this run; the store holds it until the disk takes it (and has said why)
};
// clang-format on

// Done or NotStored: the player has it now, whatever became of the save.
constexpr bool granted(Outcome outcome) {
  return outcome == Outcome::Done || outcome == Outcome::NotStored;
}

}  // namespace SharedInterface
