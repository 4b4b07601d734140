/*
 * Reads SVG attribute text into matrices, colours and lengths, and breaks a matrix down into
 * position, scale and angle. The parsers share one reading step, readNumber, which moves an index
 * past what it took and leaves units, brackets and leftovers for its caller to judge. Bad input
 * comes back as an error or an empty optional, so a caller can tell it from a real zero. The
 * functions keep no state between calls.
 */
#include "platform/render/SvgValues.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace kf {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Reads one number at text[i] (after spaces and a comma); false when there is none.
bool readNumber(std::string_view text, size_t& i, float& out) {
  while (i < text.size() && (isSpace(text[i]) || text[i] == ',')) ++i;
  if (i >= text.size()) return false;
  // from_chars takes no leading plus sign, so it is stepped over first. On failure i has passed
  // the separators but stays before the bad token. Two numbers need no separator: "10-5" reads as
  // 10, then -5.
  size_t start = i;
  if (text[start] == '+') ++start;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(first, last, out);
  if (ec != std::errc() || !std::isfinite(out)) return false;
  i = static_cast<size_t>(ptr - text.data());
  return true;
}

float radians(float degrees) {
  return degrees * std::numbers::pi_v<float> / 180.0f;
}

Matrix rotation(float degrees) {
  const float r = radians(degrees);
  // The order is a, b, c, d, tx, ty. With y pointing down, 90 degrees gives {0, 1, -1, 0}: the x
  // axis turns onto y, which is clockwise on screen.
  return {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
}

}  // namespace

ErrorOr<Matrix> parseSvgTransform(std::string_view text) {
  Matrix result;
  size_t i = 0;
  while (true) {
    while (i < text.size() && (isSpace(text[i]) || text[i] == ',')) ++i;
    if (i >= text.size()) break;
    const size_t nameStart = i;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
    const std::string_view name = text.substr(nameStart, i - nameStart);
    while (i < text.size() && isSpace(text[i])) ++i;
    if (name.empty() || i >= text.size() || text[i] != '(')
      return Error{"bad transform \"" + std::string(text) + "\""};
    ++i;
    std::array<float, 6> v{};
    size_t count = 0;
    float number;
    while (count < v.size() && readNumber(text, i, number)) v[count++] = number;
    while (i < text.size() && isSpace(text[i])) ++i;
    // The loop above stops at six numbers, so a seventh shows up here as a missing bracket. A
    // wrong count of six or fewer falls through to the last else.
    if (i >= text.size() || text[i] != ')') return Error{"bad transform \"" + std::string(text) + "\""};
    ++i;
    Matrix m;
    if (name == "matrix" && count == 6) {
      m = {v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (name == "translate" && (count == 1 || count == 2)) {
      m = Matrix::translation(v[0], count == 2 ? v[1] : 0);
    } else if (name == "scale" && (count == 1 || count == 2)) {
      m = {v[0], 0, 0, count == 2 ? v[1] : v[0], 0, 0};
    } else if (name == "rotate" && count == 1) {
      m = rotation(v[0]);
    } else if (name == "rotate" && count == 3) {
      // Brings the centre to the origin, turns, and moves back. With rotate(90 10 0) the point
      // (20, 0) goes to (10, 0), then (0, 10), then (10, 10).
      m = Matrix::translation(v[1], v[2]) * rotation(v[0]) * Matrix::translation(-v[1], -v[2]);
    } else if (name == "skewX" && count == 1) {
      m = {1, 0, std::tan(radians(v[0])), 1, 0, 0};
    } else if (name == "skewY" && count == 1) {
      m = {1, std::tan(radians(v[0])), 0, 1, 0, 0};
    } else {
      return Error{"bad transform \"" + std::string(text) + "\""};
    }
    // Multiplying on the right makes the last transform in the list act first: "translate(10)
    // scale(2)" sends x = 1 to 2 and then to 12.
    result = result * m;
  }
  return result;
}

TransformParts decompose(const Matrix& m) {
  TransformParts p;
  p.x = m.tx;
  p.y = m.ty;
  const float sx = std::hypot(m.a, m.b);
  if (sx > 0) {
    p.scaleX = sx;
    p.rotation = std::atan2(m.b, m.a) * 180.0f / std::numbers::pi_v<float>;
    // The determinant over scaleX keeps the sign, so a mirror survives. {-1, 0, 0, 1} comes out as
    // scaleX 1, rotation 180 and scaleY -1, which is the same map.
    p.scaleY = (m.a * m.d - m.b * m.c) / sx;
  } else {
    // The x axis has collapsed and has no direction, so the angle comes from the image of the y
    // axis, which a rotation sends to (-sin, cos).
    p.scaleX = 0;
    p.rotation = std::atan2(-m.c, m.d) * 180.0f / std::numbers::pi_v<float>;
    p.scaleY = std::hypot(m.c, m.d);
  }
  // Keep whole numbers whole: float noise in the angle shows up in inspect output.
  if (std::abs(p.rotation) < 1e-4f) p.rotation = 0;
  return p;
}

std::optional<uint32_t> parseSvgColor(std::string_view text) {
  text = trim(text);
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (!text.empty() && text[0] == '#') {
    uint32_t value = 0;
    for (size_t i = 1; i < text.size(); ++i) {
      const int h = hexValue(text[i]);
      if (h < 0) return std::nullopt;
      // Overlong input shifts its first digits out of the value, which does no harm because the
      // length checks below reject it.
      value = (value << 4) | static_cast<uint32_t>(h);
    }
    if (text.size() == 7) return value;
    if (text.size() == 4) {
      const uint32_t r = (value >> 8) & 0xF, g = (value >> 4) & 0xF, b = value & 0xF;
      // Multiplying by 17 doubles a hex digit: 0xA becomes 0xAA, so #F80 reads as 0xFF8800.
      return (r * 17) << 16 | (g * 17) << 8 | (b * 17);
    }
    return std::nullopt;
  }
  if (text.size() > 5 && equalsNoCase(text.substr(0, 4), "rgb(") && text.back() == ')') {
    std::string_view inner = text.substr(4, text.size() - 5);
    size_t i = 0;
    uint32_t value = 0;
    for (int k = 0; k < 3; ++k) {
      float component;
      if (!readNumber(inner, i, component)) return std::nullopt;
      if (i < inner.size() && inner[i] == '%') {
        // 50% becomes 127.5, which lround takes to 128. Values outside 0 to 255 are clamped, not
        // refused.
        component = component * 255.0f / 100.0f;
        ++i;
      }
      value = value << 8 | static_cast<uint32_t>(std::lround(std::clamp(component, 0.0f, 255.0f)));
    }
    // Anything left after the third component, such as a fourth one, makes the whole colour
    // unreadable.
    return trim(inner.substr(i)).empty() ? std::optional<uint32_t>(value) : std::nullopt;
  }
  struct Named {
    std::string_view name;
    uint32_t rgb;
  };
  static constexpr Named kNamed[] = {{"black", 0x000000}, {"white", 0xFFFFFF}, {"red", 0xFF0000},
                                     {"green", 0x008000}, {"blue", 0x0000FF},  {"yellow", 0xFFFF00},
                                     {"gray", 0x808080},  {"grey", 0x808080}};
  for (const auto& n : kNamed)
    if (equalsNoCase(text, n.name)) return n.rgb;
  return std::nullopt;
}

std::optional<float> parseSvgLength(std::string_view text) {
  text = trim(text);
  size_t i = 0;
  float value;
  if (!readNumber(text, i, value)) return std::nullopt;
  const std::string_view unit = trim(text.substr(i));
  if (unit.empty() || unit == "px") return value;
  // 12pt gives 16. Other units, percentages included, are refused because their size depends on
  // context that is not known here.
  if (unit == "pt") return value * 4.0f / 3.0f;
  return std::nullopt;
}

std::string_view styleProperty(std::string_view style, std::string_view name) {
  size_t i = 0;
  while (i < style.size()) {
    size_t end = style.find(';', i);
    if (end == std::string_view::npos) end = style.size();
    const std::string_view declaration = style.substr(i, end - i);
    const size_t colon = declaration.find(':');
    // The first matching declaration wins, names are compared with case, and the result is a view
    // into `style`, which must outlive it.
    if (colon != std::string_view::npos && trim(declaration.substr(0, colon)) == name)
      return trim(declaration.substr(colon + 1));
    i = end + 1;
  }
  return {};
}

}  // namespace kf
