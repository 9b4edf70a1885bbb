// Protects reading results with the JSON parser (every malformed or
// truncated input is one line of quibex-bench's own that names where, and
// any input it quotes is escaped and cut; a member given twice is refused
// where it is read; the caller's stop ends the reading, by either parser)
// and the writer: its layout, numbers that are the shortest to read back
// exactly, text that is not UTF-8 made so, and a member added to a document
// kept as text byte for byte as the document written whole.
#include "batch/text/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>

#include "batch/report/report_json_read.h"
#include "batch/report/report_json_write.h"
#include "tests/batch/bench_support.h"
#include "tests/batch/golden_support.h"

namespace quibex::batch {
namespace {

std::string DocumentText(const nlohmann::ordered_json& document) {
  std::ostringstream out;
  WriteJsonDocument(out, document);
  return out.str();
}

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
    const ReadReportResult read = ReadJsonReport(input, StopSource{});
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
  EXPECT_NE(ReadJsonReport(c1_sequence, StopSource{}).error.find("\\xc2\\x9b31m"), std::string::npos);
  EXPECT_NE(ReadJsonReport(long_token, StopSource{}).error.find(std::string(59, 'y') + "..."), std::string::npos);
  // A byte that is not UTF-8, as a file that is no report begins, is shown as
  // the parser first met it.
  EXPECT_NE(ReadJsonReport("\x89PNG\r\n", StopSource{}).error.find("'\\x89'"), std::string::npos)
      << ReadJsonReport("\x89PNG\r\n", StopSource{}).error;
  // Where the parser gives no line (a number beyond a double), the byte.
  EXPECT_TRUE(ReadJsonReport("{\"a\": 1e999}", StopSource{}).error.starts_with("not valid JSON: byte 11: ") ||
              ReadJsonReport("{\"a\": 1e999}", StopSource{}).error.starts_with("not valid JSON: line 1, "));
  for (const std::string text : {"[1, 2]", "17"}) {
    EXPECT_EQ(ReadJsonReport(text, StopSource{}).error, "the JSON value is not an object") << text;
  }
}

TEST(JsonReadingTest, MembersItDoesNotKnowAreSkippedAndOneGivenTwiceIsRefused) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string head = "{\"schema\": 1, \"program\": \"quibex-bench\", \"version\": \"3.1\", ";
  const Case cases[] = {
      // Skipped, however deep, so the first missing member is what counts.
      {"{\"future\": {\"a\": [[{\"b\": 1}]]}, \"schema\": 1}", "\"program\" is missing"},
      {"{\"schema\": 1, \"schema\": 1}", "member \"schema\" appears twice"},
      {"{\"schema\": 1, \"schema\": {\"a\": [1]}, \"schema\": 1}",
       "member \"schema\" appears twice"},
      {head + "\"machine\": {\"cpu\": \"a\", \"logical_cpus\": 1, \"kernel\": \"a\", \"kernel\": "
              "{\"b\": 1}}}",
       "machine: member \"kernel\" appears twice"},
      {"{\"schema\": 1, \"x\": 1, \"x\": [2], \"program\": \"quibex-bench\"}",
       "\"version\" is missing"},
  };
  for (const Case& c : cases) {
    const ReadReportResult read = ReadJsonReport(c.text, StopSource{});
    EXPECT_FALSE(read.report) << c.text;
    EXPECT_EQ(read.error, c.expected) << c.text;
  }
}

// The processor a call ran on is a number some machine can have, or none;
// any other is refused, and a good one is read back as it was written.
TEST(JsonReadingTest, AProcessorNumberOutsideAnyMachinesRangeIsRefused) {
  const nlohmann::json fixture =
      nlohmann::json::parse(ReadFileText(Fixture("schema3_cpu_clocked.json")));
  struct Case {
    nlohmann::json cpu;
    std::string error;  // empty: read
  };
  const std::string refused =
      "tests[0]: conditions: cpu[0] is not a processor's number (0 to 65536)";
  const Case cases[] = {
      {-1, refused}, {65537, refused}, {1.5, refused}, {"0", refused},
      {nullptr, ""}, {0, ""},          {65536, ""},
  };
  for (const Case& c : cases) {
    nlohmann::json document = fixture;
    document["tests"][0]["conditions"]["cpu"][0] = c.cpu;
    const ReadReportResult read = ReadJsonReport(document.dump(), StopSource{});
    EXPECT_EQ(read.error, c.error) << c.cpu;
    if (!c.error.empty()) continue;
    ASSERT_TRUE(read.report) << c.cpu;
    const CallConditions& call = read.report->Single().tests[0].conditions[0];
    EXPECT_EQ(call.cpu, c.cpu.is_null() ? -1 : c.cpu.get<int>()) << c.cpu;
  }
}

TEST(JsonReadingTest, TextBeyondTheSizeCapIsRefusedUnparsed) {
  // Unparsed: a parse of it would say it is not valid JSON.
  const ReadReportResult read = ReadJsonReport(std::string(kMaxReportBytes + 1, '['), StopSource{});
  EXPECT_FALSE(read.report);
  EXPECT_EQ(read.error, "larger than 32 MiB, not a quibex-bench result");
}

// The stop is the caller's, asked as the parse begins and every few
// thousand values after, by either parser: a stop whose Nth ask says yes
// ends the reading there, at the first ask, in the middle or at the last,
// and is not asked again; one that never says yes leaves the report read.
TEST(JsonReadingTest, AStopAskedMidReadEndsTheReading) {
  nlohmann::ordered_json report = nlohmann::ordered_json::parse(ReadFileText(Fixture("cpu_a.json")));
  // Values nobody reads, in lists, enough for several asks.
  report["padding"] = std::vector<std::vector<int>>(2000, std::vector<int>(10, 0));
  nlohmann::ordered_json beyond_64_bits = report;
  beyond_64_bits["large"] = 0;
  std::string only_the_event_parser = DocumentText(beyond_64_bits);
  // simdjson takes no integer beyond 64 bits; the library's parser does.
  const std::string zero = "\"large\": 0";
  only_the_event_parser.replace(only_the_event_parser.find(zero), zero.size(),
                                "\"large\": 123456789012345678901234567890");
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"a text either parser takes", DocumentText(report)},
      {"a text only the event parser takes", only_the_event_parser},
  };
  for (const Case& c : cases) {
    int asks = 0;
    const StopSource never([&asks] {
      ++asks;
      return false;
    }, -1);
    ASSERT_TRUE(ReadJsonReport(c.text, never).report) << c.what;
    ASSERT_GE(asks, 3) << c.what << ": asked at the start, in the middle and at the end";
    for (const int yes_at : {1, 2, asks / 2 + 1, asks}) {
      int asked = 0;
      const StopSource scripted([&asked, yes_at] { return ++asked == yes_at; }, -1);
      const ReadReportResult read = ReadJsonReport(c.text, scripted);
      EXPECT_FALSE(read.report) << c.what << ", yes at ask " << yes_at;
      EXPECT_EQ(read.error, "stopped by a request to quit") << c.what << ", yes at ask " << yes_at;
      EXPECT_EQ(asked, yes_at) << c.what;
      EXPECT_TRUE(scripted.AlreadyAsked()) << c.what;
    }
  }
}

TEST(JsonWriterTest, NumbersAreTheShortestThatReadBackExactlyAndNonFiniteIsNull) {
  struct Case {
    double value;
    std::string text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {1.0, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.0123456789012345, "0.0123456789012345"},
      {6.02e23, "6.02e+23"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {18275840.0, "18275840"},
      // 40146414343 ns: the library's own writer gives 40.146414342999996.
      {40.146414343, "40.146414343"},
      {386205.3302665714, "386205.3302665714"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonNumber(c.value), c.text);
    const std::string written = DocumentText(nlohmann::ordered_json::array({c.value}));
    EXPECT_EQ(written, "[" + c.text + "]\n");
    const nlohmann::json parsed = nlohmann::json::parse(written, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << written;
    EXPECT_EQ(parsed[0].get<double>(), c.value) << written;
  }
  EXPECT_EQ(JsonNumber(INFINITY), "null");
  EXPECT_EQ(JsonNumber(NAN), "null");
  EXPECT_EQ(DocumentText(nlohmann::ordered_json::array({NAN, -INFINITY})), "[null, null]\n");
}

TEST(JsonWriterTest, ListsOfValuesStayOnOneLineAndTheRestHoldsAMemberALine) {
  const nlohmann::ordered_json document = {
      {"schema", 2},
      {"machine", {{"cpu", "a"}, {"logical_cpus", 1}}},
      {"tests",
       {{{"samples", {0.1, 2.0}},
         {"rate", {{"median", nullptr}}},
         {"per_thread", nlohmann::ordered_json::array()}}}},
      {"threads", nlohmann::ordered_json::object()},
  };
  EXPECT_EQ(DocumentText(document),
            "{\n"
            "  \"schema\": 2,\n"
            "  \"machine\": {\"cpu\": \"a\", \"logical_cpus\": 1},\n"
            "  \"tests\": [\n"
            "    {\n"
            "      \"samples\": [0.1, 2],\n"
            "      \"rate\": {\"median\": null},\n"
            "      \"per_thread\": []\n"
            "    }\n"
            "  ],\n"
            "  \"threads\": {}\n"
            "}\n");
}

TEST(JsonWriterTest, StringsReadBackAsTheyWere) {
  const std::string original = "64 Bit \"Integer\" (FP)\\\n\t\x01 \xE2\x94\x80";
  const std::string written = DocumentText({{original, original}});
  EXPECT_EQ(written.find('\n'), written.size() - 1) << written;
  const nlohmann::json parsed = nlohmann::json::parse(written, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << written;
  EXPECT_EQ(parsed[original].get<std::string>(), original);
}

// Text from the machine may be in another encoding (a processor name in
// Latin-1): written as it came, no JSON reader would take the report.
TEST(JsonWriterTest, BytesThatAreNotUtf8AreWrittenAsHexText) {
  struct Case {
    const char* what;
    std::string text;
    std::string read_back;
  };
  const Case cases[] = {
      {"Latin-1", "Intel\xae Xeon\xae", "Intel\\xae Xeon\\xae"},
      {"a sequence cut short", "ab\xe2\x94", "ab\\xe2\\x94"},
      {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"UTF-8 and controls, kept", "\xe2\x94\x80 \xc2\x9b \x01", "\xe2\x94\x80 \xc2\x9b \x01"},
  };
  for (const Case& c : cases) {
    const std::string written = DocumentText({{c.text, c.text}});
    const nlohmann::json parsed = nlohmann::json::parse(written, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << c.what << ": " << written;
    ASSERT_EQ(parsed.size(), 1u) << c.what;
    EXPECT_EQ(parsed.begin().key(), c.read_back) << c.what;
    EXPECT_EQ(parsed.begin().value(), c.read_back) << c.what;
  }
}

// A document kept as text takes one member more without being laid out
// again, byte for byte as the document that holds it is written whole,
// whatever the member holds; the report's JSON is such a document, and a
// run's with its comparison the report's document holding it.
TEST(JsonWriterTest, AMemberAddedToADocumentKeptAsTextIsTheDocumentWrittenWhole) {
  const nlohmann::ordered_json document = {
      {"schema", 3}, {"machine", {{"cpu", "a"}}}, {"tests", {{{"samples", {0.1, 2.0}}}}}};
  const nlohmann::ordered_json members[] = {
      {{"a", {1, 2}}, {"b", {{"c", "\xff"}}}},
      {{"a", 1}},
      nlohmann::ordered_json::object(),
      nlohmann::ordered_json::array(),
      {1.5, nullptr},
      0.1,
      "text",
  };
  for (const nlohmann::ordered_json& member : members) {
    nlohmann::ordered_json whole = document;
    whole["comparison"] = member;
    std::ostringstream added;
    WriteJsonDocumentWithMember(added, DocumentText(document), "comparison", member);
    EXPECT_EQ(added.str(), DocumentText(whole)) << member.dump();
  }
  const nlohmann::ordered_json comparison = {{"a", {{"name", "id:1"}}}, {"gate", nullptr}};
  for (const char* fixture : {"cpu_a.json", "schema2_cpu_scaling.json", "schema3_cpu_clocked.json"}) {
    const ReportJsonText json(ReadFixture(fixture));
    // The report's document as the writer lays it out.
    EXPECT_EQ(json.Text(), DocumentText(nlohmann::ordered_json::parse(json.Text()))) << fixture;
    std::ostringstream alone;
    json.Write(alone);
    EXPECT_EQ(alone.str(), json.Text()) << fixture;
    nlohmann::ordered_json whole = nlohmann::ordered_json::parse(json.Text());
    whole["comparison"] = comparison;
    std::ostringstream with_comparison;
    json.Write(with_comparison, &comparison);
    EXPECT_EQ(with_comparison.str(), DocumentText(whole)) << fixture;
  }
}

}  // namespace
}  // namespace quibex::batch
