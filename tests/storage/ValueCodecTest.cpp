#include "platform/storage/ValueCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kf {
namespace {

Value songRecord(const char* title, bool owned, int best) {
  return Value::Record{{"title", title}, {"hasAcquired", owned}, {"best", best}, {"stars", 3}};
}

TEST(ValueCodec, EveryKindReadsBackWhole) {
  const Value values[] = {
      Value(),
      Value(true),
      Value(false),
      Value(0),
      Value(int64_t{-9'007'199'254'740'993}),  // beyond a double's exact range
      Value(3.0),                              // a number that looks like an integer stays a number
      Value(-0.1),
      Value(std::numeric_limits<double>::infinity()),
      Value(-std::numeric_limits<double>::infinity()),
      Value(std::numeric_limits<double>::quiet_NaN()),
      Value(""),
      Value("Für Elise \"quoted\" \\ \n ♪"),
      Value(DateTime{1'798'043'400'123, -330}),
      Value(Value::List{}),
      Value(Value::Record{}),
      Value(Value::List{true, false, true}),
      Value(Value::List{songRecord("Song A", true, 10), songRecord("Song B", false, 0)}),
      // Field names that look like the tags, and a record holding every kind.
      Value(Value::Record{{"$date", "not a date"}}),
      Value(Value::Record{{"$number", 1}, {"$$x", 2}, {"", 3}}),
      Value(Value::Record{{"when", DateTime{0, 0}}, {"none", nullptr}, {"list", Value::List{Value(), 1.5}}}),
  };
  for (const Value& value : values) {
    const std::string text = encodeValue(value);
    ErrorOr<Value> back = decodeValue(text);
    ASSERT_TRUE(back) << text << ": " << back.error().message;
    EXPECT_EQ(back.value(), value) << text;
    EXPECT_EQ(back.value().kind(), value.kind()) << text;
  }
}

TEST(ValueCodec, WritesTheDocumentedForm) {
  struct Case {
    Value value;
    const char* text;
  };
  const Case cases[] = {
      {Value(), "null"},
      {Value(7), "7"},
      {Value(3.0), "3.0"},
      {Value(std::numeric_limits<double>::quiet_NaN()), R"({"$number":"NaN"})"},
      {Value(DateTime{1'798'043'400'000, 60}), R"({"$date":"2026-12-23T17:30:00.000+01:00"})"},
      {Value(Value::Record{{"b", 1}, {"a", 2}}), R"({"b":1,"a":2})"},  // field order is kept
      {Value(Value::Record{{"$date", 1}}), R"({"$$date":1})"},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeValue(c.value), c.text);
}

TEST(ValueCodec, DamagedTextIsAnErrorNotACrash) {
  std::string deep(100, '[');
  deep += std::string(100, ']');
  const char* cases[] = {
      "",
      "{",
      "[1, 2",
      "tru",
      R"({"$date": 5})",
      R"({"$date": "next tuesday"})",
      R"({"$number": "lots"})",
      R"({"$unknown": 1})",
      R"([{"ok": {"$date": "2026-02-30T00:00"}}])",
  };
  for (const char* text : cases) EXPECT_FALSE(decodeValue(text)) << text;
  ErrorOr<Value> tooDeep = decodeValue(deep);
  ASSERT_FALSE(tooDeep);
  EXPECT_NE(tooDeep.error().message.find("deeper"), std::string::npos);
}

// The plain form has no tags: what the tagged form reads as a date or refuses as an unknown tag is a
// record like any other, and a date goes out as its text. Both readers share the depth limit, and an
// error says where it is.
TEST(ValueCodec, ThePlainFormReadsNoTagsAndNamesWhereAnErrorIs) {
  const nlohmann::json tagLike =
      nlohmann::json::parse(R"({"$date": "2026-12-23T17:30:00.000+01:00", "$x": 1})");
  ErrorOr<Value> plain = fromPlainJson(tagLike);
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain.value(), Value(Value::Record{{"$date", "2026-12-23T17:30:00.000+01:00"}, {"$x", 1}}));
  EXPECT_EQ(toPlainJson(Value(DateTime{1'798'043'400'000, 60})), "2026-12-23T17:30:00.000+01:00");
  EXPECT_EQ(toPlainJson(Value(std::numeric_limits<double>::infinity())), nullptr);

  std::string deep = "1";
  for (int i = 0; i < 70; ++i) deep = "[" + deep + "]";
  ErrorOr<Value> tooDeep = fromPlainJson(nlohmann::json::parse(deep), "songData");
  ASSERT_FALSE(tooDeep);
  EXPECT_EQ(tooDeep.error().message.rfind("songData[0][0]", 0), 0u) << tooDeep.error().message;
  EXPECT_NE(tooDeep.error().message.find("deeper than 64"), std::string::npos);
  const std::string nested = std::string(60, '[') + std::string(60, ']');
  EXPECT_TRUE(fromPlainJson(nlohmann::json::parse(nested)));  // the same limit as the store's

  ErrorOr<Value> badDate = decodeValue(R"([1, {"when": {"$date": "tomorrow"}}])");
  ASSERT_FALSE(badDate);
  EXPECT_EQ(badDate.error().message, "[1].when: bad date \"tomorrow\"");
}

TEST(Value, WrongKindAccessorsGiveFallbacks) {
  const Value text("x");
  EXPECT_EQ(text.asInteger(), 0);
  EXPECT_FALSE(text.asFlag());
  EXPECT_TRUE(text.asList().empty());
  EXPECT_EQ(text.find("title"), nullptr);
  EXPECT_EQ(Value(4).asNumber(), 4.0);
  EXPECT_NE(Value(4), Value(4.0));  // exact compare: kinds differ

  Value record;
  record.set("best", 10);
  record.set("best", 12);
  ASSERT_NE(record.find("best"), nullptr);
  EXPECT_EQ(*record.find("best"), Value(12));
  EXPECT_EQ(record.asRecord().size(), 1u);
}

}  // namespace
}  // namespace kf
