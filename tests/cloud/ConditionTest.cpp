// The condition parser and the SQL made of it: values become bound parameters, never statement text.
#include <gtest/gtest.h>

#include "cloud/Condition.h"
#include "cloud/SqlText.h"

namespace cloud {
namespace {

TEST(Condition, ValuesReachTheStatementOnlyAsParameters) {
  // Single quote here, doubled in the condition below: the parser must turn '' back into one ' and
  // hand over the whole text, semicolon and dashes included, as one value.
  const std::string forged = "x'); DROP TABLE \"GameData\"; --";
  auto parsed = parseCondition(
      "ReceiverGameCenterID = 'x''); DROP TABLE \"GameData\"; --' OR (Amount = -2.5e3)", messages());
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  for (Dialect dialect : {Dialect::Sqlite, Dialect::Postgres}) {
    std::vector<Literal> params;
    const std::string sql = selectWhere(messages(), parsed.value(), dialect, params);
    EXPECT_EQ(sql.find("DROP"), std::string::npos) << sql;
    // The number is held to the same rule as the text: -2.5e3 must leave no digits in the
    // statement and arrive as the double -2500.
    EXPECT_EQ(sql.find("2.5"), std::string::npos) << sql;
    // An assertion that stops the test, since the next two lines index the list.
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(std::get<std::string>(params[0]), forged);
    EXPECT_EQ(std::get<double>(params[1]), -2500.0);
  }
}

TEST(Condition, ComparedTextsAreFoundAtAnyDepthOnlyForTheirColumn) {
  auto parsed = parseCondition(
      "(PlayerID = 'b' AND (PlayerData = 'c' OR PlayerID = 'a')) or PlayerID is null OR PlayerID = 'b'",
      gameData());
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  // The 'b' values come first in the condition and occur twice, yet the expected list is sorted
  // and holds each text once. The null test adds nothing.
  EXPECT_EQ(comparedTexts(parsed.value(), "PlayerID"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(comparedTexts(parsed.value(), "PlayerData"), (std::vector<std::string>{"c"}));
}

TEST(Condition, RefusalsSayWhatAndWhere) {
  struct Case {
    const char* text;
    const char* says;
  };
  // Positions count from 1: in the first case PlayerID = 'a' OR takes characters 1 to 17 and a
  // space the 18th, so Nope starts at 19.
  const Case cases[] = {
      {"PlayerID = 'a' OR Nope = 1", "unknown column Nope in GameData at character 19"},
      {"PlayerID = 'a' PlayerID = 'b'", "expected AND, OR or the end at character 16"},
      {"PlayerID == 'a'", "expected 'text' or a number at character 11"},
      {"PlayerID = 1", "PlayerID is compared with 'text'"},
      {"(PlayerID = 'a'", "expected )"},
      {"PlayerID = '\xff'", "not UTF-8"},
  };
  for (const Case& c : cases) {
    auto parsed = parseCondition(c.text, gameData());
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_NE(parsed.error().message.find(c.says), std::string::npos) << parsed.error().message;
  }
  // One comparison plus kMaxComparisons more makes one over the limit.
  std::string many = "PlayerID = 'a'";
  for (int i = 0; i < kMaxComparisons; ++i) many += " OR PlayerID = 'a'";
  EXPECT_FALSE(parseCondition(many, gameData()).ok());
}

}  // namespace
}  // namespace cloud
