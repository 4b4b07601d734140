#pragma once
// The text form of a stored value: JSON with two tags (docs/storage.md has the full rules).
//
//   encodeValue   value -> JSON text (compact)
//   decodeValue   JSON text -> value, or an Error saying what is wrong
//   toJson        value -> JSON in the tagged form
//   fromJson      JSON in the tagged form -> value
//
// none, flags, integers, texts and lists are plain JSON; a number always carries a fraction or an
// exponent ("3.0"), so it never reads back as an integer; {"$date": "2026-12-23T17:30:00.000+01:00"} is
// a date with its offset; {"$number": "NaN" | "Infinity" | "-Infinity"} a number JSON cannot write; a
// record is an object whose field names starting with "$" gain one more "$".
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/ErrorOr.h"
#include "platform/storage/Value.h"

namespace kf {

std::string encodeValue(const Value& value);
ErrorOr<Value> decodeValue(std::string_view text);

nlohmann::ordered_json toJson(const Value& value);
ErrorOr<Value> fromJson(const nlohmann::ordered_json& json);

}  // namespace kf
