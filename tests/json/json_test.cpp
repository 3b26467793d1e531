/*
 * Pins down what the JSON reader and writer accept, refuse and print. Text goes through parse into
 * a Json value, and write turns that value back into text. Refused input is judged by what parse
 * leaves in ParseError: a message, an offset and, for a repeated key, its name. The last tests
 * cover reading one value off the front of a text and looking values up by pointer or member,
 * where a miss is a null pointer.
 */
#include "panel/json/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace panel::json {
namespace {

TEST(Json, ParsesAndWritesBackCompactly) {
  const char* cases[] = {
      R"(null)",
      R"(true)",
      R"(-0.5)",
      R"("a\"b\\c\n")",
      R"([1,2.5,"x",[],{}])",
      R"({"b":1,"a":[true,null]})",
      R"(1e+300)",
      R"("\u00fc\u20ac\ud83d\ude00")",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    const auto j = parse(c);
    ASSERT_TRUE(j.has_value());
    // Compares values, not text, since the writer may spell the same value differently from the
    // input.
    const auto again = parse(write(*j));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *j);
  }
  EXPECT_EQ(write(*parse(" { \"k\" : [ 1 , 2 ] } ")), R"({"k":[1,2]})");
  EXPECT_EQ(write(Json(0.1)), "0.1");
  EXPECT_EQ(write(Json(3.0)), "3");
}

TEST(Json, WritesEveryNumberAsTheShortestDoubleAndKeysInTheirOrder) {
  struct Case {
    Json value;
    const char* text;
  };
  // The shorter spelling wins: 1e+06 takes five characters against seven for 1000000. Infinity has
  // no JSON form and becomes null. A control character is escaped, while the byte 0xFF passes
  // through unchanged.
  const Case cases[] = {
      {Json(3), "3"},
      {Json(1000000), "1e+06"},
      {Json(0.0001), "1e-04"},
      {Json(static_cast<double>(1.0F / 3.0F)), "0.3333333432674408"},
      {Json(std::numeric_limits<double>::infinity()), "null"},
      {Json("\x01\xFF"), R"("\u0001)"
                         "\xFF\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(write(c.value), c.text);
  }
  Json o;
  o["z"] = 1;
  o["a"] = 2;
  // Assigning to an existing key replaces its value but keeps its first position, so z stays ahead
  // of a.
  o["z"] = 3;
  EXPECT_EQ(write(o), R"({"z":3,"a":2})");
  EXPECT_EQ(write(*parse(R"({"z":1,"a":2})")), R"({"z":1,"a":2})");
  // Read numbers are doubles, as the runtime's values take them.
  EXPECT_TRUE(parse("12")->is_number_float());
}

TEST(Json, RejectsMalformedInputWithItsOffset) {
  // The byte order mark stands in its own literal because a hex escape would otherwise take in the
  // digit 1 after it.
  const char* cases[] = {"",
                         "[1,",
                         "{\"a\" 1}",
                         "01",
                         "1.",
                         "tru",
                         "\"\\x\"",
                         "[1] 2",
                         "\"\\ud800\"",
                         "-",
                         "1e400",
                         "\xEF\xBB\xBF"
                         "1"};
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    ParseError e;
    EXPECT_FALSE(parse(c, &e).has_value());
    EXPECT_FALSE(e.message.empty());
    EXPECT_TRUE(e.duplicateKey.empty());
  }
  ParseError e;
  EXPECT_FALSE(parse("[1, x]", &e));
  // Offsets count from zero: the bracket, 1, comma and space fill 0 to 3, so x is at 4.
  EXPECT_EQ(e.offset, 4U);
}

TEST(Json, RefusesAKeyGivenTwiceAtAnyDepth) {
  struct Case {
    const char* text;
    const char* key;  // empty: a syntax fault, which is reported first
  };
  const Case cases[] = {
      {R"({"a":1,"a":2})", "a"},
      {R"([{"x":{"y":1,"y":1}}])", "y"},
      {R"({"a":{"k":1},"b":{"k":1},"a":2})", "a"},
      {R"({"a":1,"a":2,)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParseError e;
    EXPECT_FALSE(parse(c.text, &e).has_value());
    EXPECT_EQ(e.duplicateKey, c.key);
    EXPECT_FALSE(e.message.empty());
  }
  // The same key in sibling objects is no fault.
  EXPECT_TRUE(parse(R"([{"k":1},{"k":2}])").has_value());
}

TEST(Json, DeepNestingIsRefusedNotOverflowed) {
  const std::string deep(100000, '[');
  EXPECT_FALSE(parse(deep).has_value());
  const auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  // The outermost array counts as depth 0, so kMaxDepth + 1 brackets still fit; the next one is
  // refused at its own index.
  EXPECT_TRUE(parse(nested(kMaxDepth + 1)).has_value());
  ParseError e;
  EXPECT_FALSE(parse(nested(kMaxDepth + 2), &e).has_value());
  EXPECT_EQ(e.offset, static_cast<std::size_t>(kMaxDepth + 1));
}

TEST(Json, PrefixParsingLeavesTheRest) {
  const auto r = parsePrefix("\"a b\" 12");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first.get<std::string>(), "a b");
  // The quoted string takes five bytes, so the rest starts at the space before 12.
  EXPECT_EQ(r->second, 5U);
}

TEST(Json, PointerFollowsRfc6901) {
  const auto j = *parse(R"({"rows":{"5":{"value":3}},"a/b":1,"m~n":2,"arr":[10,20]})");
  EXPECT_EQ(pointer(j, "/rows/5/value")->get<double>(), 3);
  EXPECT_EQ(pointer(j, "/a~1b")->get<double>(), 1);
  EXPECT_EQ(pointer(j, "/m~0n")->get<double>(), 2);
  EXPECT_EQ(pointer(j, "/arr/1")->get<double>(), 20);
  EXPECT_EQ(pointer(j, "/arr/2"), nullptr);
  EXPECT_EQ(pointer(j, "/arr/01"), nullptr);
  EXPECT_EQ(pointer(j, "/nope"), nullptr);
  EXPECT_EQ(pointer(j, ""), &j);
  // An array index must be plain digits that fit the index type.
  const char* nowhere[] = {"/arr/-", "/arr/+1", "/arr/ 1", "/arr/99999999999999999999",
                           "/arr/",  "rows",    "/~2"};
  for (const char* p : nowhere) {
    SCOPED_TRACE(p);
    EXPECT_EQ(pointer(j, p), nullptr);
  }
  // member takes the key as it is, without pointer escapes, and does not index arrays.
  EXPECT_EQ(member(j, "a/b"), pointer(j, "/a~1b"));
  EXPECT_EQ(member(j, "nope"), nullptr);
  EXPECT_EQ(member(*member(j, "arr"), "0"), nullptr);
}

}  // namespace
}  // namespace panel::json
