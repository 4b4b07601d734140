#pragma once
// A read's condition, in the data service's query syntax as far as the game uses it:
//
//   condition  := conjunction ( OR conjunction )*
//   conjunction:= comparison ( AND comparison )*
//   comparison := '(' condition ')' | COLUMN '=' literal | COLUMN IS NULL
//   literal    := 'text' (a quote inside doubled) | number
//
// Keywords in any case; a column is one of the table's own, compared with a literal of its type.
//
//   Condition        the parsed tree; `All` matches every record
//   parseCondition   parses a condition and checks it against a table's columns
//   comparedTexts    the texts a condition compares a column with, anywhere in it
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cloud/Tables.h"
#include "platform/ErrorOr.h"

namespace cloud {

using Literal = std::variant<std::string, double>;

struct Condition {
  enum class Kind { All, Equals, IsNull, And, Or };
  Kind kind = Kind::All;
  std::string_view column;       // Equals and IsNull: the table's own column name
  Literal value;                 // Equals
  std::vector<Condition> parts;  // And, Or

  static Condition equals(std::string_view column, Literal value);
  static Condition isNull(std::string_view column);
  static Condition all(std::vector<Condition> parts);  // every part holds
  static Condition any(std::vector<Condition> parts);  // at least one part holds
};

// Conditions nest at most this deep and compare at most this many times; longer ones are refused
// rather than handed to a database that has limits of its own.
inline constexpr int kMaxConditionDepth = 32;
inline constexpr int kMaxComparisons = 256;

kf::ErrorOr<Condition> parseCondition(std::string_view text, const Table& table);
std::vector<std::string> comparedTexts(const Condition& condition, std::string_view column);

}  // namespace cloud
