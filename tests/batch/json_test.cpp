// Protects the strict JSON reader (every malformed or truncated input is one
// line naming where) and the writing helpers that must read back exactly.
#include "batch/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quibex::batch {
namespace {

TEST(JsonReaderTest, ReadsEveryKindOfValue) {
  const JsonParseResult parsed = ParseJson(
      " {\"a\": [1, -2.5, 3e2, 0.125E-1], \"b\": {\"c\": \"x\\\"y\\\\z\\n\\u00e9\\ud83d\\ude00\"},"
      " \"t\": true, \"f\": false, \"n\": null, \"e\": [], \"o\": {}}\n");
  ASSERT_TRUE(parsed.value) << parsed.error;
  const JsonValue& top = *parsed.value;
  ASSERT_TRUE(top.IsObject());
  const JsonValue* a = top.Find("a");
  ASSERT_TRUE(a && a->IsArray());
  ASSERT_EQ(a->items.size(), 4u);
  EXPECT_EQ(a->items[0].number, 1);
  EXPECT_EQ(a->items[1].number, -2.5);
  EXPECT_EQ(a->items[2].number, 300);
  EXPECT_EQ(a->items[3].number, 0.0125);
  EXPECT_EQ(top.Find("b")->Find("c")->text, "x\"y\\z\n\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_TRUE(top.Find("t")->boolean);
  EXPECT_FALSE(top.Find("f")->boolean);
  EXPECT_TRUE(top.Find("n")->IsNull());
  EXPECT_TRUE(top.Find("e")->items.empty());
  EXPECT_TRUE(top.Find("o")->IsObject());
  EXPECT_EQ(top.Find("missing"), nullptr);
}

TEST(JsonReaderTest, RefusesMalformedAndTruncatedInputWithItsPlace) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", "line 1, column 1: the text ends where a value should be (truncated?)"},
      {"{\"a\": 1", "line 1, column 8: the text ends inside an object (truncated?)"},
      {"{\"a\": [1, 2", "line 1, column 12: the text ends inside an array (truncated?)"},
      {"{\"a\": \"abc", "line 1, column 11: the text ends inside a string (truncated?)"},
      {"{\"a\":\n  -", "line 2, column 4: the text ends inside a number (truncated?)"},
      {"{\"a\": 1,}", "line 1, column 9: expected a member name in double quotes"},
      {"[1 2]", "line 1, column 4: expected ',' or ']' in an array"},
      {"{\"a\" 1}", "line 1, column 6: expected ':' after a member name"},
      {"{\"a\": 1 \"b\": 2}", "line 1, column 9: expected ',' or '}' in an object"},
      {"{\"a\": 1, \"a\": 2}", "line 1, column 10: member \"a\" appears twice"},
      {"[01]", "line 1, column 3: a number with a leading zero"},
      {"[1.]", "line 1, column 4: a decimal point without digits after it"},
      {"[1e]", "line 1, column 4: an exponent without digits"},
      {"[-x]", "line 1, column 3: a '-' without digits"},
      {"[1e999]", "line 1, column 2: number 1e999 is out of range"},
      {"[-1e400]", "line 1, column 2: number -1e400 is out of range"},
      {"[NaN]", "line 1, column 2: unexpected character 'N'"},
      {"[tru]", "line 1, column 2: unexpected character 't'"},
      {"[\"a\\x\"]", "line 1, column 5: unknown escape '\\x'"},
      {"[\"\\u12\"]", "line 1, column 8: a \\u escape needs four hexadecimal digits"},
      {"[\"\\ud800\"]", "line 1, column 9: a lone surrogate in a \\u escape"},
      {"[\"a\tb\"]", "line 1, column 4: a control character inside a string"},
      {"{} {}", "line 1, column 4: unexpected text after the JSON value"},
      {std::string(70, '[') + std::string(70, ']'),
       "line 1, column 66: nesting deeper than 64 levels"},
  };
  for (const Case& c : cases) {
    const JsonParseResult parsed = ParseJson(c.text);
    EXPECT_FALSE(parsed.value) << c.text;
    EXPECT_EQ(parsed.error, c.expected) << c.text;
  }
}

TEST(JsonWriterTest, NumbersReadBackExactlyAndNonFiniteBecomesNull) {
  for (const double value : {0.0, 1.0, -2.5, 0.1, 1.0 / 3.0, 0.0123456789012345, 6.02e23, 5e-324,
                             1.7976931348623157e308, 18275840.0}) {
    const std::string text = JsonNumber(value);
    const JsonParseResult parsed = ParseJson(text);
    ASSERT_TRUE(parsed.value) << text << ": " << parsed.error;
    EXPECT_EQ(parsed.value->number, value) << text;
  }
  EXPECT_EQ(JsonNumber(INFINITY), "null");
  EXPECT_EQ(JsonNumber(NAN), "null");
}

TEST(JsonWriterTest, StringsEscapeWhatJsonRequires) {
  const std::string original = "64 Bit \"Integer\" (FP)\\\n\t\x01 \xE2\x94\x80";
  const std::string quoted = JsonQuoted(original);
  EXPECT_EQ(quoted, "\"64 Bit \\\"Integer\\\" (FP)\\\\\\n\\t\\u0001 \xE2\x94\x80\"");
  const JsonParseResult parsed = ParseJson(quoted);
  ASSERT_TRUE(parsed.value) << parsed.error;
  EXPECT_EQ(parsed.value->text, original);
}

}  // namespace
}  // namespace quibex::batch
