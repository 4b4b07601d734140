/*
 * Stateless helpers that read, search and format short decimal texts.
 */
#include "lumen/StringUtils.h"

#include <limits>

namespace StringUtils {

int32_t getNumericSuffix(std::string_view text) {
  size_t start = text.size();
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
  int64_t value = 0;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  for (size_t i = start; i < text.size(); ++i) {
    value = value * 10 + (text[i] - '0');
    // Checked after every digit, so value never exceeds INT32_MAX before the next multiplication
    // and the 64-bit sum cannot overflow.
    if (value > kMax) return static_cast<int32_t>(kMax);
  }
  return static_cast<int32_t>(value);
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string insertZeroes(int32_t value, int width) {
  const bool negative = value < 0;
  std::string digits = std::to_string(value);
  // The sign is cut from the text rather than negating value, which would overflow for INT32_MIN.
  if (negative) digits.erase(0, 1);
  const int have = static_cast<int>(digits.size()) + (negative ? 1 : 0);
  if (have < width) digits.insert(0, static_cast<size_t>(width - have), '0');
  if (negative) digits.insert(0, 1, '-');
  return digits;
}

std::string toKFormat(int32_t value, int longest) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) > longest && text.size() > 3) {
    text.resize(text.size() - 3);
    // With longest 3, "-123" loses all its digits and becomes "-0K".
    if (text == "-") text = "-0";
    text += "K";
  }
  return text;
}

}  // namespace StringUtils
