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
  Value(std::nullptr_t) {}                                    // NOLINT(google-explicit-constructor)
  Value(bool flag) : data_(flag) {}                           // NOLINT(google-explicit-constructor)
  Value(int integer) : data_(int64_t{integer}) {}             // NOLINT(google-explicit-constructor)
  Value(int64_t integer) : data_(integer) {}                  // NOLINT(google-explicit-constructor)
  Value(double number) : data_(number) {}                     // NOLINT(google-explicit-constructor)
  Value(std::string text) : data_(std::move(text)) {}         // NOLINT(google-explicit-constructor)
  Value(const char* text) : data_(std::string(text)) {}       // NOLINT(google-explicit-constructor)
  Value(std::string_view text) : data_(std::string(text)) {}  // NOLINT(google-explicit-constructor)
  Value(DateTime date) : data_(date) {}                       // NOLINT(google-explicit-constructor)
  // A date that may be absent: none when it is.
  Value(const std::optional<DateTime>& date) {  // NOLINT(google-explicit-constructor)
    if (date) data_ = *date;
  }
  Value(List list) : data_(std::move(list)) {}        // NOLINT(google-explicit-constructor)
  Value(Record record) : data_(std::move(record)) {}  // NOLINT(google-explicit-constructor)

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

}  // namespace kf
