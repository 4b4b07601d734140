#include "lumen/RandomGenerator.h"

#include <algorithm>
#include <cmath>

RandomGenerator::RandomGenerator(double minimum, double maximum, ValueKind kind, Repeats repeats, int depth)
    : minimum_(std::min(minimum, maximum)),
      maximum_(std::max(minimum, maximum)),
      kind_(kind),
      repeats_(repeats),
      depth_(std::clamp(depth, 0, MAX_DEPTH)) {}

double RandomGenerator::shuffle() {
  if (repeats_ == Repeats::Allowed) {
    // Keep the last `depth` results: the one about to be drawn joins them.
    if (count_ > depth_) {
      std::copy(history_ + 1, history_ + count_, history_);
      --count_;
    }
  } else if (count_ >= std::min(distinctValues(), MAX_DEPTH + 1)) {
    count_ = 0;  // every value has had its turn
  }
  double v = draw();
  // With integers the memory can cover the whole range (a depth as large as the range): then no value
  // is free, and the rule gives way rather than redraw forever.
  // A range too narrow for its own values to come up (a float artefact) is also cut short.
  const bool anyFree = kind_ == ValueKind::Real || count_ < distinctValues();
  for (int attempt = 0; anyFree && remembered(v) && attempt < MAX_REDRAWS; ++attempt) v = draw();
  remember(v);
  return v;
}

double RandomGenerator::draw() {
  kf::Random& random = kf::Runtime::get().random();
  double v = random.next() * (maximum_ - minimum_) + minimum_;
  if (kind_ == ValueKind::Real) return v;
  return random.next() < 0.5 ? std::floor(v) : std::ceil(v);
}

bool RandomGenerator::remembered(double v) const {
  return std::find(history_, history_ + count_, v) != history_ + count_;
}

void RandomGenerator::remember(double v) {
  if (count_ == MAX_DEPTH + 1) {
    std::copy(history_ + 1, history_ + count_, history_);
    --count_;
  }
  history_[count_++] = v;
}

int RandomGenerator::distinctValues() const {
  if (kind_ == ValueKind::Real) return MAX_DEPTH + 2;
  const double span = std::ceil(maximum_) - std::floor(minimum_) + 1;
  return span > MAX_DEPTH + 1 || !std::isfinite(span) ? MAX_DEPTH + 2 : static_cast<int>(span);
}
