// Protects reading results with the JSON parser (every malformed or
// truncated input is one line of quibex-bench's own that names where, and
// any input it quotes is escaped and cut) and the writing helpers that must
// read back exactly.
#include "batch/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <regex>
#include <string>

#include "batch/report_json.h"

namespace quibex::batch {
namespace {

// The parser's own words are its library's and change with it; what is
// quibex-bench's is that the line says so, names the place where the
// parser stopped (its line and column, or else the byte), carries no name
// of the library's exceptions, and shows no byte of the input that a
// terminal would act on.
TEST(JsonReadingTest, MalformedAndTruncatedInputIsOneLineWithItsPlace) {
  const std::string long_token = "{\"a\": \"" + std::string(100, 'y') + "\x01\"}";
  // A C1 control sequence (CSI, then "31m") before a control byte.
  const std::string c1_sequence = std::string("{\"a\": \"\xc2\x9b") + "31m\x01\"}";
  const std::string inputs[] = {
      "",
      "{\"a\": 1",
      "{\"a\": [1, 2",
      "{\"a\": \"abc",
      "{\"a\":\n  -",
      "{\"a\": 1,}",
      "{\"a\" 1}",
      "{\"a\": 1e999}",
      "{} {}",
      // Control bytes and a C1 control sequence in a string, and a long one.
      "{\"a\": \"\x1b]2;owned\x07\"",
      c1_sequence,
      long_token,
  };
  const std::regex place("^not valid JSON: .*(line [0-9]+|byte [0-9]+)");
  for (const std::string& input : inputs) {
    const ReadReportResult read = ReadJsonReport(input);
    EXPECT_FALSE(read.report) << input;
    const std::string& error = read.error;
    EXPECT_TRUE(std::regex_search(error, place)) << input << ": " << error;
    EXPECT_EQ(error.find("json.exception"), std::string::npos) << error;
    for (const char c : error) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << input << ": " << error;
    }
    EXPECT_EQ(error.find(std::string(61, 'y')), std::string::npos) << error;
  }
  EXPECT_NE(ReadJsonReport(c1_sequence).error.find("\\xc2\\x9b31m"), std::string::npos);
  EXPECT_NE(ReadJsonReport(long_token).error.find(std::string(59, 'y') + "..."), std::string::npos);
  // Where the parser gives no line (a number beyond a double), the byte.
  EXPECT_TRUE(ReadJsonReport("{\"a\": 1e999}").error.starts_with("not valid JSON: byte 11: ") ||
              ReadJsonReport("{\"a\": 1e999}").error.starts_with("not valid JSON: line 1, "));
  for (const std::string text : {"[1, 2]", "17"}) {
    EXPECT_EQ(ReadJsonReport(text).error, "the JSON value is not an object") << text;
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
