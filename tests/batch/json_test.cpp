// Protects reading results with the JSON parser (every malformed or
// truncated input is one line naming where, and any input it quotes is
// escaped and cut) and the writing helpers that must read back exactly.
#include "batch/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

#include "batch/report_json.h"

namespace quibex::batch {
namespace {

TEST(JsonReadingTest, MalformedAndTruncatedInputIsOneLineWithItsPlace) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string syntax = "not valid JSON: line 1, column ";
  const Case cases[] = {
      {"", syntax + "1: syntax error while parsing value - unexpected end of input; expected "
                    "'[', '{', or a literal"},
      {"{\"a\": 1", syntax + "8: syntax error while parsing object - unexpected end of input; "
                             "expected '}'"},
      {"{\"a\": [1, 2", syntax + "12: syntax error while parsing array - unexpected end of "
                                 "input; expected ']'"},
      {"{\"a\": \"abc", syntax + "11: syntax error while parsing value - invalid string: missing "
                                 "closing quote; last read: '\"abc'"},
      {"{\"a\":\n  -",
       "not valid JSON: line 2, column 4: syntax error while parsing value - "
       "invalid number; expected digit after '-'; last read: '-'"},
      {"{\"a\": 1,}", syntax + "9: syntax error while parsing object key - unexpected '}'; "
                               "expected string literal"},
      {"{\"a\" 1}", syntax + "6: syntax error while parsing object separator - unexpected "
                             "number literal; expected ':'"},
      {"{\"a\": 1e999}", "not valid JSON: byte 11: number overflow parsing '1e999'"},
      {"{} {}", syntax + "4: syntax error while parsing value - unexpected '{'; expected end of "
                         "input"},
      {"[1, 2]", "the JSON value is not an object"},
      {"17", "the JSON value is not an object"},
      // A control byte in a string never reaches the terminal as it is, and
      // a long token is cut.
      {"{\"a\": \"\x1b]2;owned\x07\"", syntax + "8: syntax error while parsing value - invalid "
                                                "string: control character U+001B (ESC) must be "
                                                "escaped to \\u001B; last read: '\"<U+001B>'"},
      {"{\"a\": \"" + std::string(100, 'y') + "\x01\"}",
       syntax +
           "108: syntax error while parsing value - invalid string: control character "
           "U+0001 (SOH) must be escaped to \\u0001; last read: '\"" +
           std::string(59, 'y') + "...'"},
  };
  for (const Case& c : cases) {
    const ReadReportResult read = ReadJsonReport(c.text);
    EXPECT_FALSE(read.report) << c.text;
    EXPECT_EQ(read.error, c.expected) << c.text;
  }
}

TEST(JsonReadingTest, MembersItDoesNotKnowAreSkippedAndOneGivenTwiceIsRefused) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      // Skipped, however deep, so the first missing member is what counts.
      {"{\"future\": {\"a\": [[{\"b\": 1}]]}, \"schema\": 1}", "\"program\" is missing"},
      {"{\"schema\": 1, \"schema\": 1}", "member \"schema\" appears twice"},
      {"{\"schema\": 1, \"machine\": {\"kernel\": \"a\", \"kernel\": \"b\"}}",
       "machine: member \"kernel\" appears twice"},
      {"{\"schema\": 1, \"x\": 1, \"x\": 2, \"program\": \"quibex-bench\"}",
       "\"version\" is missing"},
  };
  for (const Case& c : cases) {
    const ReadReportResult read = ReadJsonReport(c.text);
    EXPECT_FALSE(read.report) << c.text;
    EXPECT_EQ(read.error, c.expected) << c.text;
  }
}

TEST(JsonWriterTest, NumbersReadBackExactlyAndNonFiniteBecomesNull) {
  for (const double value : {0.0, 1.0, -2.5, 0.1, 1.0 / 3.0, 0.0123456789012345, 6.02e23, 5e-324,
                             1.7976931348623157e308, 18275840.0}) {
    const std::string text = JsonNumber(value);
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << text;
    EXPECT_EQ(parsed.get<double>(), value) << text;
  }
  EXPECT_EQ(JsonNumber(INFINITY), "null");
  EXPECT_EQ(JsonNumber(NAN), "null");
}

TEST(JsonWriterTest, StringsEscapeWhatJsonRequires) {
  const std::string original = "64 Bit \"Integer\" (FP)\\\n\t\x01 \xE2\x94\x80";
  const std::string quoted = JsonQuoted(original);
  EXPECT_EQ(quoted, "\"64 Bit \\\"Integer\\\" (FP)\\\\\\n\\t\\u0001 \xE2\x94\x80\"");
  const nlohmann::json parsed = nlohmann::json::parse(quoted, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded());
  EXPECT_EQ(parsed.get<std::string>(), original);
}

}  // namespace
}  // namespace quibex::batch
