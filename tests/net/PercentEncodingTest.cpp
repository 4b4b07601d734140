// Texts inside addresses: the query form keeps RFC 3986's unreserved characters, the path segment form
// keeps no dot, so that a record id from a reply can never climb to another path.
#include "platform/net/PercentEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace kf {
namespace {

TEST(PercentEncoding, QueriesKeepTheUnreservedAndSegmentsKeepNoDot) {
  struct Case {
    std::string text;
    std::string query;
    std::string segment;
  };
  const Case cases[] = {
      {"AZaz09-_", "AZaz09-_", "AZaz09-_"},
      {"https://store.example/app?id=1&ref=share", "https%3A%2F%2Fstore.example%2Fapp%3Fid%3D1%26ref%3Dshare",
       "https%3A%2F%2Fstore%2Eexample%2Fapp%3Fid%3D1%26ref%3Dshare"},
      {"..", "..", "%2E%2E"},
      {"../GameData", "..%2FGameData", "%2E%2E%2FGameData"},
      {"a b+c~", "a%20b%2Bc~", "a%20b%2Bc%7E"},
      {"♪", "%E2%99%AA", "%E2%99%AA"},
      {std::string("a\0b", 3), "a%00b", "a%00b"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percentEncode(c.text), c.query) << c.text;
    EXPECT_EQ(percentEncodeSegment(c.text), c.segment) << c.text;
  }
}

}  // namespace
}  // namespace kf
