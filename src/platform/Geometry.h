#pragma once
// Small geometry value types. Comparisons are exact (no epsilon).
#include <algorithm>
#include <cmath>

namespace kf {

struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  float right() const { return x + width; }
  float bottom() const { return y + height; }
  bool empty() const { return width <= 0 || height <= 0; }
  bool contains(Point p) const { return p.x >= x && p.x < right() && p.y >= y && p.y < bottom(); }
  // Overlap of two boxes; touching edges do not overlap.
  bool intersects(const Rect& o) const {
    return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
  }
  // Smallest box holding both; an empty box contributes nothing.
  Rect united(const Rect& o) const;
  bool operator==(const Rect&) const = default;
};

// 2-D affine transform: [a c tx; b d ty; 0 0 1], as in most 2-D APIs.
struct Matrix {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static Matrix translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
  // scale, then rotate (degrees), then translate: a display object's local-to-parent transform.
  static Matrix compose(float x, float y, float scaleX, float scaleY, float rotationDegrees);
  // this after other: (this * other)(p) = this(other(p)).
  Matrix operator*(const Matrix& other) const;
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // The inverse; a transform that cannot be inverted (a zero scale) gives all zeros.
  Matrix inverted() const;
  float determinant() const { return a * d - b * c; }
  // Axis-aligned box around the transformed rectangle.
  Rect apply(const Rect& r) const;
  bool operator==(const Matrix&) const = default;
};

}  // namespace kf
