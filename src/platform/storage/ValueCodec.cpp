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
  if (std::isnan(number)) return Json{{kNumberTag, "NaN"}};
  if (std::isinf(number)) return Json{{kNumberTag, number > 0 ? "Infinity" : "-Infinity"}};
  return Json(number);
}

ErrorOr<Value> fromJsonAt(const Json& json, int depth) {
  if (depth > kMaxDepth) return Error{"value nested deeper than 64 levels"};
  switch (json.type()) {
    case Json::value_t::null:
      return Value();
    case Json::value_t::boolean:
      return Value(json.get<bool>());
    case Json::value_t::number_integer:
      return Value(json.get<int64_t>());
    case Json::value_t::number_unsigned: {
      const auto u = json.get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return Value(static_cast<int64_t>(u));
      return Value(static_cast<double>(u));
    }
    case Json::value_t::number_float:
      return Value(json.get<double>());
    case Json::value_t::string:
      return Value(json.get<std::string>());
    case Json::value_t::array: {
      Value::List list;
      list.reserve(json.size());
      for (const Json& element : json) {
        ErrorOr<Value> item = fromJsonAt(element, depth + 1);
        if (!item) return item.error();
        list.push_back(item.release_value());
      }
      return Value(std::move(list));
    }
    case Json::value_t::object: {
      if (json.size() == 1) {
        // Through a named iterator: a binding to *items().begin() would outlive the proxy it names.
        const auto member = json.begin();
        const std::string& tag = member.key();
        const Json& content = member.value();
        if (tag == kDateTag) {
          if (!content.is_string()) return Error{"a \"$date\" must hold a text"};
          auto date = DateTime::parseIso8601(content.get_ref<const std::string&>());
          if (!date) return Error{"bad date \"" + content.get<std::string>() + "\""};
          return Value(*date);
        }
        if (tag == kNumberTag) {
          const std::string text = content.is_string() ? content.get<std::string>() : "";
          if (text == "NaN") return Value(std::numeric_limits<double>::quiet_NaN());
          if (text == "Infinity") return Value(std::numeric_limits<double>::infinity());
          if (text == "-Infinity") return Value(-std::numeric_limits<double>::infinity());
          return Error{"bad \"$number\" (expected \"NaN\", \"Infinity\" or \"-Infinity\")"};
        }
      }
      Value::Record record;
      record.reserve(json.size());
      for (const auto& [key, content] : json.items()) {
        std::string name = key;
        if (!name.empty() && name[0] == '$') {
          if (name.size() < 2 || name[1] != '$') return Error{"unknown tag \"" + name + "\""};
          name.erase(0, 1);
        }
        ErrorOr<Value> item = fromJsonAt(content, depth + 1);
        if (!item) return item.error();
        record.push_back({std::move(name), item.release_value()});
      }
      return Value(std::move(record));
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return Error{"unsupported JSON value"};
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
      Json array = Json::array();
      std::transform(value.asList().begin(), value.asList().end(), std::back_inserter(array),
                     [](const Value& item) { return toJson(item); });
      return array;
    }
    case Value::Kind::Record: {
      Json object = Json::object();
      for (const Value::Field& field : value.asRecord()) {
        const bool escape = !field.name.empty() && field.name[0] == '$';
        object[escape ? "$" + field.name : field.name] = toJson(field.value);
      }
      return object;
    }
  }
  return Json(nullptr);
}

ErrorOr<Value> fromJson(const Json& json) {
  return fromJsonAt(json, 0);
}

std::string encodeValue(const Value& value) {
  // Replacement keeps a text that is not valid UTF-8 storable instead of failing the write.
  return toJson(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

ErrorOr<Value> decodeValue(std::string_view text) {
  Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return Error{"not valid JSON"};
  return fromJson(json);
}

}  // namespace kf
