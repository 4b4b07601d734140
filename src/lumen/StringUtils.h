#pragma once
// Small text helpers shared by the screens and the note player.
//
//   getNumericSuffix   the number written at the end of a text ("t120" -> 120, "r" -> 0)
//   contains           whether a part occurs anywhere in a text
//   insertZeroes       decimal text left-padded with zeroes ("07")
//   toKFormat          decimal text shortened with a "K" when too long ("123K")
#include <cstdint>
#include <string>
#include <string_view>

namespace StringUtils {

// The value of the run of decimal digits 0-9 at the end of `text`; 0 when the text is empty or does not
// end in a digit. A run too large for 32 bits saturates at INT32_MAX.
int32_t getNumericSuffix(std::string_view text);

// Whether `part` occurs anywhere in `text` (an empty part always does).
bool contains(std::string_view text, std::string_view part);

// The decimal text of `value`, left-padded with "0" to at least `width` characters (7 -> "07"). The
// sign of a negative value stays in front of the zeroes (-7 -> "-7", width 3 -> "-07").
std::string insertZeroes(int32_t value, int width = 2);

// The decimal text of `value`; when it has more than `longest` characters, its last three digits are
// dropped and "K" appended, without rounding (123456 -> "123K").
std::string toKFormat(int32_t value, int longest = 5);

}  // namespace StringUtils
