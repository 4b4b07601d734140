#pragma once
// A whole number shown as a row of digit pictures (the round's score, the bonus wheel's prizes).
//
//   InGameScore(first, make, spacing, align)   the digit placed in the artwork and how to make more
//   display / setScore / incrementAndDisplay   show a value
//   organize                                   lay the digits out around the anchor
//   CENTER / LEFT / RIGHT                      alignments: centred on the anchor, growing leftward
//                                              from it (the last digit keeps it), growing rightward
//
// A digit clip has ten pictures: picture d + 1 shows the digit d. Every digit clip a value can need is
// made when the display is made, so showing a value never creates anything.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clip.h"
#include "platform/DisplayObject.h"

class InGameScore : public kf::DisplayObject {
 public:
  static constexpr int CENTER = 0;
  static constexpr int LEFT = 1;
  static constexpr int RIGHT = 2;
  // Digits of the largest 32-bit value.
  static constexpr int MAX_DIGITS = 10;

  using DigitFactory = std::function<std::shared_ptr<kf::Clip>()>;

  // `first` is the digit as placed in the artwork (its x becomes the anchor); `make` builds the others.
  // Without a first digit one is made at x = 0.
  InGameScore(std::shared_ptr<kf::Clip> first, const DigitFactory& make, int spacing = 70,
              int align = CENTER);

  // Shows the value; negative values show as 0. The digits are laid out again only when their
  // number changes.
  void display(int value);
  void setScore(int value);
  void incrementAndDisplay();
  void organize();

  std::shared_ptr<kf::Clip> stdNumber;
  std::vector<std::shared_ptr<kf::Clip>> numbers;  // left to right
  float point0 = 0;
  int spacing = 70;
  int score = 0;
  std::string str;
  int align = CENTER;

  std::string describe() const override;

 protected:
  void onAttached(kf::Stage* stage) override;

 private:
  void takeAnchor();
  std::vector<std::shared_ptr<kf::Clip>> spare_;
  bool anchored_ = false;
};
