/*
 * Reads and edits a value held as one variant alternative. Const accessors check the kind first
 * and fall back to a default, while the mutable ones convert the value in place. Field lookup and
 * assignment both go through asRecord, so they inherit these two behaviours.
 */
#include "platform/storage/Value.h"

#include <algorithm>

namespace kf {
namespace {

// Shared fallbacks with static lifetime, so the const accessors can return a reference even on a
// kind mismatch.
const std::string kEmptyText;
const Value::List kEmptyList;
const Value::Record kEmptyRecord;

}  // namespace

// Integers beyond 2^53 may round: 9007199254740993 reads as 9007199254740992.
double Value::asNumber() const {
  if (isNumber()) return std::get<double>(data_);
  if (isInteger()) return static_cast<double>(std::get<int64_t>(data_));
  return 0;
}

const std::string& Value::asText() const {
  return isText() ? std::get<std::string>(data_) : kEmptyText;
}

const Value::List& Value::asList() const {
  return isList() ? std::get<List>(data_) : kEmptyList;
}

const Value::Record& Value::asRecord() const {
  return isRecord() ? std::get<Record>(data_) : kEmptyRecord;
}

// On any other kind, the previous content is lost.
Value::List& Value::asList() {
  if (!isList()) data_ = List{};
  return std::get<List>(data_);
}

Value::Record& Value::asRecord() {
  if (!isRecord()) data_ = Record{};
  return std::get<Record>(data_);
}

// The pointer goes stale once set appends a field, since the vector may reallocate.
const Value* Value::find(std::string_view name) const {
  const Record& record = asRecord();
  const auto it = std::find_if(record.begin(), record.end(), [&](const Field& f) { return f.name == name; });
  return it == record.end() ? nullptr : &it->value;
}

void Value::set(std::string_view name, Value value) {
  Record& record = asRecord();
  const auto it = std::find_if(record.begin(), record.end(), [&](const Field& f) { return f.name == name; });
  if (it != record.end()) {
    it->value = std::move(value);
    return;
  }
  // Reached only when no field matched, which keeps names unique.
  record.push_back({std::string(name), std::move(value)});
}

bool Value::operator==(const Value& other) const {
  // Numbers compare bitwise-exact by value; NaN equals NaN so that a stored NaN reads back equal.
  if (isNumber() && other.isNumber()) {
    const double a = std::get<double>(data_);
    const double b = std::get<double>(other.data_);
    return a == b || (a != a && b != b);
  }
  // Differing kinds are unequal, so integer 1 differs from number 1.0; lists and records recurse
  // through this operator.
  return data_ == other.data_;
}

const char* Value::kindName(Kind kind) {
  switch (kind) {
    case Kind::None:
      return "none";
    case Kind::Flag:
      return "flag";
    case Kind::Integer:
      return "integer";
    case Kind::Number:
      return "number";
    case Kind::Text:
      return "text";
    case Kind::Date:
      return "date";
    case Kind::List:
      return "list";
    case Kind::Record:
      return "record";
  }
  return "unknown";
}

}  // namespace kf
