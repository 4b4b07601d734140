/*
 * Builds, chains, inverts and applies the affine transforms that place points and boxes, and
 * merges boxes. In a product the right-hand matrix acts first. Mapping a box goes through its four
 * corners, so a turned box grows to its axis-aligned hull.
 */
#include "platform/Geometry.h"

#include <cmath>
#include <numbers>

namespace kf {

Rect Rect::united(const Rect& o) const {
  // Checked first, so two empty boxes give back this one, with its position and size unchanged.
  if (o.empty()) return *this;
  if (empty()) return o;
  float left = std::min(x, o.x);
  float top = std::min(y, o.y);
  float r = std::max(right(), o.right());
  float b = std::max(bottom(), o.bottom());
  return {left, top, r - left, b - top};
}

namespace {

// Sine and cosine of an angle in degrees, exact at multiples of 90 so that quarter turns keep boxes
// aligned to whole units.
void sinCosDegrees(float degrees, float& s, float& c) {
  double turns = std::fmod(static_cast<double>(degrees), 360.0);
  // fmod keeps the sign of its input: -90 stays -90 and becomes 270 here, reaching the exact case
  // below.
  if (turns < 0) turns += 360.0;
  if (turns == 0) {
    s = 0, c = 1;
  } else if (turns == 90) {
    s = 1, c = 0;
  } else if (turns == 180) {
    s = 0, c = -1;
  } else if (turns == 270) {
    s = -1, c = 0;
  } else {
    double radians = turns * std::numbers::pi / 180.0;
    s = static_cast<float>(std::sin(radians));
    c = static_cast<float>(std::cos(radians));
  }
}

}  // namespace

Matrix Matrix::compose(float x, float y, float scaleX, float scaleY, float rotationDegrees) {
  float s = 0;
  float c = 1;
  sinCosDegrees(rotationDegrees, s, c);
  // With y growing downward this rotation turns clockwise on screen.
  return {c * scaleX, s * scaleX, -s * scaleY, c * scaleY, x, y};
}

Matrix Matrix::operator*(const Matrix& o) const {
  return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
          b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
}

Matrix Matrix::inverted() const {
  float det = determinant();
  // An infinite or NaN determinant also gives all zeros, a matrix that sends finite points to the
  // origin.
  if (det == 0 || !std::isfinite(det)) return {0, 0, 0, 0, 0, 0};
  float ia = d / det;
  float ib = -b / det;
  float ic = -c / det;
  float id = a / det;
  // The translation is minus the inverted linear part applied to (tx, ty): scale 2 with tx 10
  // gives ia 0.5 and tx -5.
  return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

Rect Matrix::apply(const Rect& r) const {
  const Point p[4] = {apply(Point{r.x, r.y}), apply(Point{r.right(), r.y}), apply(Point{r.x, r.bottom()}),
                      apply(Point{r.right(), r.bottom()})};
  Point low = p[0];
  Point high = p[0];
  for (const Point& q : p) {
    low = {std::min(low.x, q.x), std::min(low.y, q.y)};
    high = {std::max(high.x, q.x), std::max(high.y, q.y)};
  }
  return {low.x, low.y, high.x - low.x, high.y - low.y};
}

}  // namespace kf
