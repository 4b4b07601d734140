/*
 * Turns values into JSON and back in two forms, a tagged one for storage and a plain one for
 * display and exchange. Both readers end in fromJsonAt, one recursion that shares a single path
 * string and tells the forms apart by its Tags argument, while each writer is its own recursion
 * over the value's kind. Stored text takes the tagged pair: encodeValue dumps what toJson builds,
 * and decodeValue parses before calling fromJson. The tagged form uses ordered_json, so a record's
 * fields keep their order; the plain form uses nlohmann::json, which sorts them by name.
 */
#include "platform/storage/ValueCodec.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace kf {
namespace {

using Json = nlohmann::ordered_json;

// Deep enough for any record the game keeps; a damaged text nested deeper is refused rather than
// recursed into.
constexpr int kMaxDepth = 64;

constexpr std::string_view kDateTag = "$date";
constexpr std::string_view kNumberTag = "$number";

Json numberToJson(double number) {
  // JSON has no spelling for NaN or the infinities, and nlohmann's writer would put null, which
  // reads back as none. The double braces build an object with one member, not an array.
  if (std::isnan(number)) return Json{{kNumberTag, "NaN"}};
  if (std::isinf(number)) return Json{{kNumberTag, number > 0 ? "Infinity" : "-Infinity"}};
  return Json(number);
}

// Which JSON a reader takes: the store's, with its tags, or the plain form.
enum class Tags : uint8_t { Read, None };

Error at(const std::string& path, const std::string& what) {
  return Error{path.empty() ? what : path + ": " + what};
}

// `path` is where `json` is in the whole value; it is restored before a successful return.
template <class J>
ErrorOr<Value> fromJsonAt(const J& json, Tags tags, std::string& path, int depth) {
  // The root is at depth 0, so a value inside 64 nested arrays is still read and one inside 65 is
  // refused.
  if (depth > kMaxDepth) return at(path, "nested deeper than 64 levels");
  switch (json.type()) {
    case J::value_t::null:
      return Value();
    case J::value_t::boolean:
      return Value(json.template get<bool>());
    case J::value_t::number_integer:
      return Value(json.template get<int64_t>());
    case J::value_t::number_unsigned: {
      const auto u = json.template get<uint64_t>();
      // The parser stores non-negative integers as unsigned, so a plain 5 arrives here too. Up to
      // 9223372036854775807 the value stays an integer; from 9223372036854775808 on it becomes a
      // double and may lose its last digits.
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return Value(static_cast<int64_t>(u));
      return Value(static_cast<double>(u));
    }
    case J::value_t::number_float:
      return Value(json.template get<double>());
    case J::value_t::string:
      return Value(json.template get<std::string>());
    case J::value_t::array: {
      Value::List list;
      list.reserve(json.size());
      const size_t mark = path.size();
      for (size_t i = 0; i < json.size(); ++i) {
        path.append("[").append(std::to_string(i)).append("]");
        ErrorOr<Value> item = fromJsonAt(json[i], tags, path, depth + 1);
        // The path is left extended on this early return. That does no harm, because the Error
        // already holds its own copy of the position and nothing reads the path again.
        if (!item) return item;
        path.resize(mark);
        list.push_back(item.release_value());
      }
      return Value(std::move(list));
    }
    case J::value_t::object: {
      // Only an object with exactly one member can be a tag. With a second member, "$date" falls
      // through to the record loop, which refuses it as an unknown tag.
      if (tags == Tags::Read && json.size() == 1) {
        // Through a named iterator: a binding to *items().begin() would outlive the proxy it names.
        const auto member = json.begin();
        const std::string& tag = member.key();
        const J& content = member.value();
        if (tag == kDateTag) {
          if (!content.is_string()) return at(path, "a \"$date\" must hold a text");
          auto date = DateTime::parseIso8601(content.template get_ref<const std::string&>());
          if (!date) return at(path, "bad date \"" + content.template get<std::string>() + "\"");
          return Value(*date);
        }
        if (tag == kNumberTag) {
          const std::string text = content.is_string() ? content.template get<std::string>() : "";
          if (text == "NaN") return Value(std::numeric_limits<double>::quiet_NaN());
          if (text == "Infinity") return Value(std::numeric_limits<double>::infinity());
          if (text == "-Infinity") return Value(-std::numeric_limits<double>::infinity());
          return at(path, "bad \"$number\" (expected \"NaN\", \"Infinity\" or \"-Infinity\")");
        }
      }
      Value::Record record;
      record.reserve(json.size());
      const size_t mark = path.size();
      for (const auto& [key, content] : json.items()) {
        std::string name = key;
        // Undoes the escape toJson adds: "$$date" becomes the field "$date", while "$" or "$x" is
        // refused. In the plain form names are taken as they are.
        if (tags == Tags::Read && !name.empty() && name[0] == '$') {
          if (name.size() < 2 || name[1] != '$') return at(path, "unknown tag \"" + name + "\"");
          name.erase(0, 1);
        }
        // The position shows the key as the JSON spells it, escape included, so it can be found in
        // the text.
        path.append(".").append(key);
        ErrorOr<Value> item = fromJsonAt(content, tags, path, depth + 1);
        if (!item) return item;
        path.resize(mark);
        record.push_back({std::move(name), item.release_value()});
      }
      return Value(std::move(record));
    }
    case J::value_t::binary:
    case J::value_t::discarded:
      // A failed parse handed straight to fromPlainJson is a discarded value and becomes an Error
      // here.
      break;
  }
  return at(path, "unsupported JSON value");
}

// Texts from outside may hold bytes that are not UTF-8; plain JSON goes to people and peers, so they
// become U+FFFD there.
std::string validUtf8(const std::string& text) {
  // ASCII is valid UTF-8 already, so such texts skip the dump and the second parse.
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return text;
  // nlohmann's writer replaces what is not UTF-8; reading its output back gives the repaired text.
  const nlohmann::json back = nlohmann::json::parse(
      nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), nullptr, false);
  return back.is_string() ? back.get<std::string>() : std::string();
}

}  // namespace

Json toJson(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::None:
      return Json(nullptr);
    case Value::Kind::Flag:
      return Json(value.asFlag());
    case Value::Kind::Integer:
      return Json(value.asInteger());
    case Value::Kind::Number:
      return numberToJson(value.asNumber());
    case Value::Kind::Text:
      return Json(value.asText());
    case Value::Kind::Date:
      return Json{{kDateTag, value.asDate().toIso8601()}};
    case Value::Kind::List: {
      // Made an array explicitly: a default Json is null, so an empty list would otherwise be
      // stored as null and read back as none.
      Json array = Json::array();
      std::transform(value.asList().begin(), value.asList().end(), std::back_inserter(array),
                     [](const Value& item) { return toJson(item); });
      return array;
    }
    case Value::Kind::Record: {
      Json object = Json::object();
      for (const Value::Field& field : value.asRecord()) {
        // A field named "$date" is written as "$$date", so a record holding just that field can't
        // be mistaken for a date.
        const bool escape = !field.name.empty() && field.name[0] == '$';
        object[escape ? "$" + field.name : field.name] = toJson(field.value);
      }
      return object;
    }
  }
  return Json(nullptr);
}

ErrorOr<Value> fromJson(const Json& json) {
  std::string path;
  return fromJsonAt(json, Tags::Read, path, 0);
}

nlohmann::json toPlainJson(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::None:
      return nullptr;
    case Value::Kind::Flag:
      return value.asFlag();
    case Value::Kind::Integer:
      return value.asInteger();
    case Value::Kind::Number:
      // The plain form has no tag for NaN or an infinity, so they become null and can't be told
      // from none afterwards.
      return std::isfinite(value.asNumber()) ? nlohmann::json(value.asNumber()) : nlohmann::json(nullptr);
    case Value::Kind::Text:
      return validUtf8(value.asText());
    case Value::Kind::Date:
      return value.asDate().toIso8601();
    case Value::Kind::List: {
      nlohmann::json array = nlohmann::json::array();
      std::transform(value.asList().begin(), value.asList().end(), std::back_inserter(array), toPlainJson);
      return array;
    }
    case Value::Kind::Record: {
      nlohmann::json object = nlohmann::json::object();
      for (const Value::Field& field : value.asRecord())
        object[validUtf8(field.name)] = toPlainJson(field.value);
      return object;
    }
  }
  return nullptr;
}

ErrorOr<Value> fromPlainJson(const nlohmann::json& json, std::string_view where) {
  // The path starts with the given name, so with "save" an error in a field reads "save.title: …".
  std::string path(where);
  return fromJsonAt(json, Tags::None, path, 0);
}

std::string encodeValue(const Value& value) {
  // Replacement keeps a text that is not valid UTF-8 storable instead of failing the write.
  return toJson(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

ErrorOr<Value> decodeValue(std::string_view text) {
  Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error shows only as a discarded value. It is caught here to give
  // a clearer message than the one fromJson would return.
  if (json.is_discarded()) return Error{"not valid JSON"};
  return fromJson(json);
}

}  // namespace kf
