#pragma once
// A structured value as the local store keeps it.
//
//   Value        none, flag, integer, number, text, date, list or record (fields in order)
//   Value::Kind  which of these a value holds
//   accessors    isX() / asX() per kind; asX() of the wrong kind gives a fixed fallback, never a crash
//   find         a record's field by name (nullptr when absent or not a record)
//   ==           deep, exact comparison (a number never equals an integer)
//
// The text encoding of values is in ValueCodec.h and docs/storage.md.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/DateTime.h"

namespace kf {

class Value {
 public:
  enum class Kind : uint8_t { None, Flag, Integer, Number, Text, Date, List, Record };
  struct Field;
  using List = std::vector<Value>;
  using Record = std::vector<Field>;  // fields keep their order; names are unique

  Value() = default;
  // Implicit on purpose: a value is written where its content is ("setProperty(key, 20)"). Defined
  // below, once Field is complete.
  // cppcheck-suppress noExplicitConstructor
  Value(std::nullptr_t);
  // cppcheck-suppress noExplicitConstructor
  Value(bool flag);
  // cppcheck-suppress noExplicitConstructor
  Value(int integer);
  // cppcheck-suppress noExplicitConstructor
  Value(int64_t integer);
  // cppcheck-suppress noExplicitConstructor
  Value(double number);
  // cppcheck-suppress noExplicitConstructor
  Value(std::string text);
  // cppcheck-suppress noExplicitConstructor
  Value(const char* text);
  // cppcheck-suppress noExplicitConstructor
  Value(std::string_view text);
  // cppcheck-suppress noExplicitConstructor
  Value(DateTime date);
  // cppcheck-suppress noExplicitConstructor
  Value(const std::optional<DateTime>& date);  // none when absent
  // cppcheck-suppress noExplicitConstructor
  Value(List list);
  // cppcheck-suppress noExplicitConstructor
  Value(Record record);

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool isNone() const { return kind() == Kind::None; }
  bool isFlag() const { return kind() == Kind::Flag; }
  bool isInteger() const { return kind() == Kind::Integer; }
  bool isNumber() const { return kind() == Kind::Number; }
  bool isText() const { return kind() == Kind::Text; }
  bool isDate() const { return kind() == Kind::Date; }
  bool isList() const { return kind() == Kind::List; }
  bool isRecord() const { return kind() == Kind::Record; }

  bool asFlag() const { return isFlag() && std::get<bool>(data_); }
  int64_t asInteger() const { return isInteger() ? std::get<int64_t>(data_) : 0; }
  double asNumber() const;  // an integer reads as a number too
  const std::string& asText() const;
  DateTime asDate() const { return isDate() ? std::get<DateTime>(data_) : DateTime{}; }
  const List& asList() const;
  const Record& asRecord() const;
  List& asList();      // turns the value into an empty list first when it is not one
  Record& asRecord();  // turns the value into an empty record first when it is not one

  const Value* find(std::string_view name) const;
  // Sets a record field, appending it when new (turns the value into a record first when needed).
  void set(std::string_view name, Value value);

  bool operator==(const Value& other) const;

  static const char* kindName(Kind kind);  // "none", "flag", "integer", ...

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, DateTime, List, Record> data_;
};

struct Value::Field {
  std::string name;
  Value value;
  bool operator==(const Field&) const = default;
};

inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool flag) : data_(flag) {}
inline Value::Value(int integer) : data_(int64_t{integer}) {}
inline Value::Value(int64_t integer) : data_(integer) {}
inline Value::Value(double number) : data_(number) {}
inline Value::Value(std::string text) : data_(std::move(text)) {}
inline Value::Value(const char* text) : data_(std::string(text)) {}
inline Value::Value(std::string_view text) : data_(std::string(text)) {}
inline Value::Value(DateTime date) : data_(date) {}
inline Value::Value(const std::optional<DateTime>& date) {
  if (date) data_ = *date;
}
inline Value::Value(List list) : data_(std::move(list)) {}
inline Value::Value(Record record) : data_(std::move(record)) {}

}  // namespace kf
