/*
 * Keeps a row of digit clips in step with a number. The constructor stocks spare clips, and the
 * anchor is taken once, on attachment or at the first display, whichever comes first. Showing a
 * value turns it into text, moves clips between the spares and the row until the lengths match,
 * lays the row out around the anchor, then turns each clip to its digit.
 */
#include "lumen/InGameScore.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace {
// New digits sit where the artwork's first digit sits in its own symbol.
constexpr float kDigitY = -0.15f;
}  // namespace

InGameScore::InGameScore(std::shared_ptr<kf::Clip> first, const DigitFactory& make, int spacing_, int align_)
    : stdNumber(std::move(first)), spacing(spacing_), align(align_) {
  if (!stdNumber) {
    stdNumber = make ? make() : nullptr;
    if (!stdNumber) stdNumber = std::make_shared<kf::Clip>();
  }
  children_.reserve(MAX_DIGITS + 1);
  numbers.reserve(MAX_DIGITS);
  spare_.reserve(MAX_DIGITS);
  addChild(stdNumber);
  stdNumber->gotoAndStop(1);
  for (int i = 1; i < MAX_DIGITS; ++i) {
    std::shared_ptr<kf::Clip> digit = make ? make() : nullptr;
    if (!digit) digit = std::make_shared<kf::Clip>();
    digit->y = kDigitY;
    spare_.push_back(std::move(digit));
  }
  // GCC 12 at -O3 misreads this short assignment as an overlapping memcpy of an impossible size.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  str = "0";
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
}

void InGameScore::onAttached(kf::Stage* stage) {
  kf::DisplayObject::onAttached(stage);
  takeAnchor();
}

// Runs once only, because organize later moves stdNumber and its x would no longer be the placed
// position.
void InGameScore::takeAnchor() {
  if (anchored_) return;
  anchored_ = true;
  numbers.clear();
  numbers.push_back(stdNumber);
  point0 = stdNumber->x;
}

void InGameScore::display(int value) {
  takeAnchor();
  value = std::max(value, 0);
  score = value;
  char text[MAX_DIGITS + 1];
  // The largest int, 2147483647, fills all ten places. to_chars writes no terminator, so the
  // length comes from the end pointer.
  auto [end, ec] = std::to_chars(text, text + MAX_DIGITS, value);
  const size_t length = ec == std::errc{} ? static_cast<size_t>(end - text) : 0;
  str.assign(text, length);

  while (numbers.size() != str.size()) {
    if (numbers.size() < str.size()) {
      std::shared_ptr<kf::Clip> digit;
      if (!spare_.empty()) {
        digit = std::move(spare_.back());
        spare_.pop_back();
      } else {
        digit = std::make_shared<kf::Clip>();
      }
      digit->y = kDigitY;
      addChild(digit);
      numbers.push_back(std::move(digit));
    } else {
      // Digits leave from the left and join on the right. Which clip goes does not matter, since
      // every picture is set again below.
      std::shared_ptr<kf::Clip> first = numbers.front();
      numbers.erase(numbers.begin());
      removeChild(first.get());
      // The capacity check keeps this push from reallocating.
      if (spare_.size() < spare_.capacity()) spare_.push_back(std::move(first));
    }
    organize();
  }
  // Picture numbers start at 1, so '7' selects picture 8.
  for (size_t i = 0; i < numbers.size(); ++i) numbers[i]->gotoAndStop(str[i] - '0' + 1);
}

void InGameScore::setScore(int value) {
  score = value;
  display(value);
}

void InGameScore::incrementAndDisplay() {
  // At the largest int the score stays put, as adding one would overflow.
  setScore(score < INT32_MAX ? score + 1 : score);
}

void InGameScore::organize() {
  const int m = static_cast<int>(numbers.size());
  const auto s = static_cast<float>(spacing);
  auto place = [this](int i, float at) { numbers[static_cast<size_t>(i)]->x = at; };
  if (align == CENTER) {
    const int k = m / 2;
    // An even row straddles the anchor: four digits at spacing 70 sit at -105, -35, 35 and 105
    // from it.
    if (m % 2 == 0) {
      for (int i = 0; i < k; ++i) {
        place(k + i, point0 + s / 2 + s * static_cast<float>(i));
        place(k - 1 - i, point0 - s / 2 - s * static_cast<float>(i));
      }
    } else {
      place(k, point0);
      for (int i = 1; i <= k; ++i) {
        place(k + i, point0 + s * static_cast<float>(i));
        place(k - i, point0 - s * static_cast<float>(i));
      }
    }
  } else if (align == RIGHT) {
    for (int i = 0; i < m; ++i) place(i, point0 + s * static_cast<float>(i));
  } else {
    // Three digits at spacing 70 sit at -140, -70 and 0 from the anchor.
    for (int i = 0; i < m; ++i) place(i, point0 - s * static_cast<float>(m - 1 - i));
  }
}

std::string InGameScore::describe() const {
  return "InGameScore \"" + name + "\" " + str;
}
