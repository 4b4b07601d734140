#pragma once
// The JSON forms of a value. The store's is tagged, so that every value reads back whole (docs/storage.md
// has the full rules); the plain form is what people and the cloud read (the snapshot, the cloud save text).
//
//   encodeValue    value -> JSON text (compact, tagged)
//   decodeValue    JSON text -> value, or an Error saying what is wrong
//   toJson         value -> JSON in the tagged form
//   fromJson       JSON in the tagged form -> value
//   toPlainJson    value -> plain JSON: no tags, a date as its ISO 8601 text, texts made valid UTF-8
//   fromPlainJson  plain JSON -> value: objects are records as they are, texts stay texts
//
// Tagged: none, flags, integers, texts and lists are plain JSON; a number always carries a fraction or an
// exponent ("3.0"), so it never reads back as an integer; {"$date": "2026-12-23T17:30:00.000+01:00"} is
// a date with its offset; {"$number": "NaN" | "Infinity" | "-Infinity"} a number JSON cannot write; a
// record is an object whose field names starting with "$" gain one more "$".
//
// Both readers refuse JSON nested deeper than 64 levels, and an Error names where in the value it is
// ("songData[3].title: …").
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

nlohmann::json toPlainJson(const Value& value);
// `where` begins every Error's position: the name of what the value is for.
ErrorOr<Value> fromPlainJson(const nlohmann::json& json, std::string_view where = {});

}  // namespace kf
