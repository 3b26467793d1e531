#include "panel/json/json.h"

#include <gtest/gtest.h>

namespace panel::json {
namespace {

TEST(Json, ParsesAndWritesBackCompactly) {
  const char* faelle[] = {
      R"(null)",
      R"(true)",
      R"(-0.5)",
      R"("a\"b\\c\n")",
      R"([1,2.5,"x",[],{}])",
      R"({"b":1,"a":[true,null]})",
      R"(1e+300)",
      R"("\u00fc\u20ac\ud83d\ude00")",
  };
  for (const char* f : faelle) {
    SCOPED_TRACE(f);
    const auto j = parse(f);
    ASSERT_TRUE(j.has_value());
    const auto wieder = parse(write(*j));
    ASSERT_TRUE(wieder.has_value());
    EXPECT_EQ(*wieder, *j);
  }
  EXPECT_EQ(write(*parse(" { \"k\" : [ 1 , 2 ] } ")), R"({"k":[1,2]})");
  EXPECT_EQ(write(Json(0.1)), "0.1");
  EXPECT_EQ(write(Json(3.0)), "3");
}

TEST(Json, RejectsMalformedInputWithItsOffset) {
  const char* faelle[] = {"", "[1,", "{\"a\" 1}", "01", "1.", "tru", "\"\\x\"", "[1] 2", "\"\\ud800\"", "-"};
  for (const char* f : faelle) {
    SCOPED_TRACE(f);
    ParseError e;
    EXPECT_FALSE(parse(f, &e).has_value());
    EXPECT_FALSE(e.message.empty());
  }
  ParseError e;
  EXPECT_FALSE(parse("[1, x]", &e));
  EXPECT_EQ(e.offset, 4U);
}

TEST(Json, DeepNestingIsRefusedNotOverflowed) {
  const std::string tief(100000, '[');
  EXPECT_FALSE(parse(tief).has_value());
}

TEST(Json, PrefixParsingLeavesTheRest) {
  const auto r = parsePrefix("\"a b\" 12");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first.asString(), "a b");
  EXPECT_EQ(r->second, 5U);
}

TEST(Json, PointerFollowsRfc6901) {
  const auto j = *parse(R"({"rows":{"5":{"value":3}},"a/b":1,"m~n":2,"arr":[10,20]})");
  EXPECT_EQ(pointer(j, "/rows/5/value")->asNumber(), 3);
  EXPECT_EQ(pointer(j, "/a~1b")->asNumber(), 1);
  EXPECT_EQ(pointer(j, "/m~0n")->asNumber(), 2);
  EXPECT_EQ(pointer(j, "/arr/1")->asNumber(), 20);
  EXPECT_EQ(pointer(j, "/arr/2"), nullptr);
  EXPECT_EQ(pointer(j, "/arr/01"), nullptr);
  EXPECT_EQ(pointer(j, "/nope"), nullptr);
  EXPECT_EQ(pointer(j, ""), &j);
}

}  // namespace
}  // namespace panel::json
