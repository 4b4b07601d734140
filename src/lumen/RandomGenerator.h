#pragma once
// The column shuffler: draws values in a range so that a value never repeats one of the last few.
//
//   RandomGenerator(min, max, numbers, repeats, depth)   the range, how values are formed, the memory
//   shuffle                                             the next value
//   history                                             the remembered results, oldest first
//
// The round asks for columns 0 to 3 as integers, remembering one result (two when the song packs half
// notes), so the next visible tile never stands in the column of the one or two placed before it.
#include <cstdint>

#include "platform/Runtime.h"

enum class ValueKind : uint8_t { Real, Integer };
enum class Repeats : uint8_t { Allowed, Forbidden };

class RandomGenerator {
 public:
  // The most results any generator remembers; deeper memories are clamped to this.
  static constexpr int MAX_DEPTH = 16;
  // Redraws before a repeat is accepted after all; with a free value the chance of reaching it is nil.
  static constexpr int MAX_REDRAWS = 10000;

  RandomGenerator(double minimum = 0, double maximum = 3, ValueKind kind = ValueKind::Integer,
                  Repeats repeats = Repeats::Allowed, int depth = 1);

  // The next value. Integer values are the draw rounded down or up with equal chance, so with a
  // range 0..3 the middle values come up about twice as often as the ends. With Repeats::Allowed a
  // value is redrawn while it is one of the last `depth` results; with Repeats::Forbidden while it is
  // any result since every value of the range was last used up (integers only; reals never repeat).
  double shuffle();

  double minimum() const { return minimum_; }
  double maximum() const { return maximum_; }
  int depth() const { return depth_; }
  int historySize() const { return count_; }
  double history(int i) const { return history_[static_cast<size_t>(i)]; }  // 0 is the oldest

 private:
  double draw();
  bool remembered(double v) const;
  void remember(double v);
  // How many distinct values the range yields; a memory that holds them all would redraw forever.
  int distinctValues() const;

  double minimum_;
  double maximum_;
  ValueKind kind_;
  Repeats repeats_;
  int depth_;
  double history_[MAX_DEPTH + 1] = {};
  int count_ = 0;
};
