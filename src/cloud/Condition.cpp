/*
 * Parses the text of a condition into a tree of Condition nodes, and lists the texts such a tree
 * compares a column with. The parser is recursive descent: disjunction() calls conjunction(),
 * which calls comparison(), which returns to disjunction() for parentheses, so AND binds tighter
 * than OR. All of them advance one position and share one error; the first failure stays and stops
 * the loops. CloudService parses a client's condition here, then uses comparedTexts() to find
 * whose records it asks for.
 */
#include "cloud/Condition.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace cloud {
namespace {

// These tests cover ASCII only and ignore the locale; a byte of a multi-byte character simply
// matches none of them.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool startsWord(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool inWord(char c) {
  return startsWord(c) || isDigit(c);
}

// Only the first argument is upper-cased, so the keyword must be given in capitals: "and" matches
// "AND", but nothing would match a keyword "and".
bool sameWord(std::string_view a, std::string_view keyword) {
  return a.size() == keyword.size() && std::equal(a.begin(), a.end(), keyword.begin(), [](char x, char k) {
           return (x >= 'a' && x <= 'z' ? x - 'a' + 'A' : x) == k;
         });
}

// Good for one parse, as the position, comparison count and error are not reset. After a failure
// the methods return placeholder conditions, which parse() discards.
class Parser {
 public:
  Parser(std::string_view text, const Table& table) : text_(text), table_(table) {}

  kf::ErrorOr<Condition> parse() {
    Condition c = disjunction(0);
    if (failed()) return error();
    skipSpace();
    // Text left over is an error, not ignored: "A = 1)" stops at the parenthesis and is refused
    // here.
    if (at_ < text_.size()) return fail("expected AND, OR or the end"), error();
    return c;
  }

 private:
  // A = 1 OR B = 2 AND C = 3 becomes Or(A, And(B, C)). A single part is returned as it is, without
  // a node around it.
  Condition disjunction(int depth) {
    std::vector<Condition> parts{conjunction(depth)};
    while (!failed() && keyword("OR")) parts.push_back(conjunction(depth));
    return parts.size() == 1 ? std::move(parts.front()) : Condition::any(std::move(parts));
  }

  Condition conjunction(int depth) {
    std::vector<Condition> parts{comparison(depth)};
    while (!failed() && keyword("AND")) parts.push_back(comparison(depth));
    return parts.size() == 1 ? std::move(parts.front()) : Condition::all(std::move(parts));
  }

  Condition comparison(int depth) {
    if (failed()) return {};
    skipSpace();
    if (symbol('(')) {
      // Bounds the recursion, so a long run of "(" cannot exhaust the stack. The outermost level
      // is 0, which allows kMaxConditionDepth - 1 nested pairs.
      if (depth + 1 >= kMaxConditionDepth) return fail("parentheses nested too deeply"), Condition{};
      Condition inner = disjunction(depth + 1);
      if (!failed() && !symbol(')')) fail("expected )");
      return inner;
    }
    const size_t columnAt = at_;
    const std::string_view name = word();
    if (name.empty()) return fail("expected a column"), Condition{};
    const Column* column = table_.find(name);
    if (!column) {
      // Goes back to the start of the name so that the message points at it and not past it.
      at_ = columnAt;
      return fail("unknown column " + std::string(name) + " in " + std::string(table_.name)), Condition{};
    }
    // Counts over the whole text, IS NULL tests included, which limits the size of the tree.
    if (++comparisons_ > kMaxComparisons) return fail("too many comparisons"), Condition{};
    if (keyword("IS")) {
      if (!keyword("NULL")) return fail("expected NULL"), Condition{};
      // The condition gets the table's own name for the column, not the slice of request text it
      // was read from.
      return Condition::isNull(column->name);
    }
    if (!symbol('=')) return fail("expected = or IS NULL"), Condition{};
    skipSpace();
    const size_t valueAt = at_;
    auto value = literal();
    if (failed()) return {};
    const bool text = std::holds_alternative<std::string>(value);
    // Text columns take text, number and time columns a number, and a flag fits neither.
    const bool fits = column->type == ColumnType::Text   ? text
                      : column->type == ColumnType::Flag ? false
                                                         : !text;
    if (!fits) {
      at_ = valueAt;
      const char* wants = column->type == ColumnType::Text   ? " is compared with 'text'"
                          : column->type == ColumnType::Flag ? " is only tested with IS NULL"
                                                             : " is compared with a number";
      return fail(std::string(column->name) + wants), Condition{};
    }
    return Condition::equals(column->name, std::move(value));
  }

  // Inside quotes a doubled quote stands for one: 'O''Brien' gives O'Brien, and '' alone is the
  // empty text. On success the position is just past the literal.
  Literal literal() {
    if (at_ < text_.size() && text_[at_] == '\'') {
      std::string value;
      for (++at_; at_ < text_.size(); ++at_) {
        if (text_[at_] != '\'') {
          value += text_[at_];
        } else if (at_ + 1 < text_.size() && text_[at_ + 1] == '\'') {
          value += '\'';
          ++at_;
        } else {
          ++at_;
          if (!isStorableText(value)) fail("text is not UTF-8 or holds a NUL character");
          return value;
        }
      }
      fail("text without its closing quote");
      return {};
    }
    const size_t start = at_;
    // This scan is loose and only marks how far the number might reach; from_chars decides below.
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    while (at_ < text_.size() && (isDigit(text_[at_]) || text_[at_] == '.')) ++at_;
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
    }
    double number = 0;
    const auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + at_, number);
    // from_chars must use up the whole scan: for 1.2.3 it stops after 1.2, and for 1e before the
    // e, so both are refused. 1e999 fails as out of range, and the last test refuses 12abc.
    if (at_ == start || ec != std::errc() || end != text_.data() + at_ || !std::isfinite(number) ||
        (at_ < text_.size() && inWord(text_[at_]))) {
      at_ = start;
      fail("expected 'text' or a number");
      return {};
    }
    return number;
  }

  void skipSpace() {
    while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
  }

  std::string_view word() {
    skipSpace();
    const size_t start = at_;
    if (at_ < text_.size() && startsWord(text_[at_])) {
      while (at_ < text_.size() && inWord(text_[at_])) ++at_;
    }
    return text_.substr(start, at_ - start);
  }

  // Consumes the keyword when it comes next.
  bool keyword(std::string_view k) {
    // Reads a whole word, so ORDER is not taken for OR. On a miss the position returns to before
    // the spaces, and the next attempt sees the same text.
    const size_t start = at_;
    if (sameWord(word(), k)) return true;
    at_ = start;
    return false;
  }

  bool symbol(char c) {
    skipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // Keeps the first failure, the one nearest the cause. The position counts bytes from 1. The text
  // is never empty, which failed() depends on.
  void fail(const std::string& what) {
    if (!failed()) error_ = "condition: " + what + " at character " + std::to_string(at_ + 1);
  }
  bool failed() const { return !error_.empty(); }
  kf::Error error() const { return kf::Error{error_}; }

  std::string_view text_;
  const Table& table_;
  size_t at_ = 0;
  int comparisons_ = 0;
  std::string error_;
};

// Looks through AND and OR parts alike; numbers and IS NULL tests add nothing.
void collectTexts(const Condition& c, std::string_view column, std::vector<std::string>& out) {
  if (c.kind == Condition::Kind::Equals && c.column == column) {
    if (const auto* text = std::get_if<std::string>(&c.value)) out.push_back(*text);
  }
  for (const Condition& part : c.parts) collectTexts(part, column, out);
}

}  // namespace

Condition Condition::equals(std::string_view column, Literal value) {
  Condition c;
  c.kind = Kind::Equals;
  c.column = column;
  c.value = std::move(value);
  return c;
}

Condition Condition::isNull(std::string_view column) {
  Condition c;
  c.kind = Kind::IsNull;
  c.column = column;
  return c;
}

Condition Condition::all(std::vector<Condition> parts) {
  Condition c;
  c.kind = Kind::And;
  c.parts = std::move(parts);
  return c;
}

Condition Condition::any(std::vector<Condition> parts) {
  Condition c;
  c.kind = Kind::Or;
  c.parts = std::move(parts);
  return c;
}

// The parser lives only for this call, so the text need not outlast it.
kf::ErrorOr<Condition> parseCondition(std::string_view text, const Table& table) {
  return Parser(text, table).parse();
}

std::vector<std::string> comparedTexts(const Condition& condition, std::string_view column) {
  std::vector<std::string> texts;
  collectTexts(condition, column, texts);
  // unique() removes only neighbours that are equal, hence the sort: b, a, b becomes a, b.
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

}  // namespace cloud
