// Protects the registry of formats: which formats each action takes, the
// one refusal every other --format gets, each action's default, and the
// manual's and the usage page's lists of formats, which must say what the
// registry does.
#include "batch/cli/format_registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

namespace quibex::batch {
namespace {

struct ActionCase {
  BenchAction action;
  // The arguments that choose the action.
  std::vector<std::string_view> arguments;
  // The name a refusal gives it.
  std::string_view name;
  // The formats it takes by name, as a refusal lists them.
  std::string_view named;
};

// clang-format off
const std::vector<ActionCase> kActionCases = {
  {BenchAction::Run,         {},                              "a benchmark run",
   "sheet, markdown, json, csv, html, bencher, github-benchmark or prometheus"},
  {BenchAction::HistoryShow, {"--history-show", "id:3"},      "--history-show",
   "sheet, markdown, json, csv, html, bencher, github-benchmark or prometheus"},
  {BenchAction::Compare,     {"--compare", "a.json", "b.json"}, "--compare", "markdown, json or html"},
  {BenchAction::History,     {"--history"},                   "--history",  "markdown or html"},
  {BenchAction::Fleet,       {"--fleet", "dir"},              "--fleet",    "sheet, markdown, json, csv or html"},
  {BenchAction::Verify,      {"--verify"},                    "--verify",   "prometheus"},
};
// clang-format on

// The words of a list such as "markdown, json or html".
std::set<std::string> WordsOf(std::string_view list) {
  std::set<std::string> words;
  std::string text(list);
  for (std::size_t at; (at = text.find(" or ")) != std::string::npos;) text.replace(at, 4, ", ");
  std::istringstream items(text);
  for (std::string word; std::getline(items, word, ',');) {
    words.insert(word.starts_with(' ') ? word.substr(1) : word);
  }
  return words;
}

TEST(FormatRegistryTest, EachActionTakesItsFormatsAndRefusesTheOthersInOneLine) {
  for (const ActionCase& c : kActionCases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(FormatWordsNamedBy(c.action, ", ", " or "), c.named);
    // Without --format every action writes its default, the sheet's text.
    const ParsedOptions plain = ParseBenchOptions(c.arguments, true);
    ASSERT_TRUE(plain.options) << plain.error;
    EXPECT_EQ(plain.options->format, OutputFormat::Sheet);
    for (const FormatRow& row : kFormats) {
      std::vector<std::string_view> arguments = c.arguments;
      arguments.push_back("--format");
      arguments.push_back(row.word);
      const ParsedOptions parsed = ParseBenchOptions(arguments, true);
      const bool named = FormatTakenBy(c.action, row.format) == FormatTaken::ByName;
      EXPECT_EQ(named, WordsOf(c.named).contains(std::string(row.word))) << row.word;
      if (named) {
        ASSERT_TRUE(parsed.options) << row.word << ": " << parsed.error;
        EXPECT_EQ(parsed.options->format, row.format);
      } else {
        EXPECT_FALSE(parsed.options) << row.word;
        EXPECT_EQ(parsed.error, "--format " + std::string(row.word) +
                                    " applies only to a benchmark run or --history-show; " +
                                    std::string(c.name) + " takes --format " +
                                    std::string(c.named));
      }
    }
  }
}

TEST(FormatRegistryTest, TheActionsWithoutFormatsRefuseEveryOne) {
  for (const std::vector<std::string_view>& arguments :
       std::vector<std::vector<std::string_view>>{{"--dump"}, {"--soak", "10s"}, {"--version"}}) {
    std::vector<std::string_view> with_format = arguments;
    with_format.push_back("--format");
    with_format.push_back("json");
    const ParsedOptions parsed = ParseBenchOptions(with_format, true);
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.error,
              "--format applies only to a benchmark run, not to " + std::string(arguments[0]));
  }
}

TEST(FormatRegistryTest, AFormatWithoutAWriterOfTheActionFallsBackToTheSheets) {
  EXPECT_EQ(WriterOrSheets(&FormatRow::comparison, OutputFormat::Json), WriteComparisonJson);
  EXPECT_EQ(WriterOrSheets(&FormatRow::comparison, OutputFormat::Csv), WriteComparisonText);
  EXPECT_EQ(WriterOrSheets(&FormatRow::verify, OutputFormat::Html), WriteVerifyOutcome);
  EXPECT_EQ(WriterOrSheets(&FormatRow::fleet, OutputFormat::Bencher), WriteFleetText);
}

// The usage text says beside a format which actions other than a run take
// it ("JSON (also of --compare)"); the fleet's formats are named by its
// refusal and the manual alone.
TEST(FormatRegistryTest, TheUsageTextNamesTheActionsThatTakeEachFormat) {
  const std::string usage(BenchUsageText());
  const std::size_t from = usage.find("\n  --format ");
  ASSERT_NE(from, std::string::npos);
  const std::size_t to = usage.find("\n  -", from + 1);
  std::string description;
  std::istringstream lines(usage.substr(from, to - from));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t text = line.find_first_not_of(' ', line.starts_with("  --format") ? 26 : 0);
    if (text != std::string::npos) description += line.substr(text) + " ";
  }
  // Where the description begins to tell of each format.
  struct Phrase {
    OutputFormat format;
    std::string_view opening;
  };
  // clang-format off
  const std::vector<Phrase> phrases = {
    {OutputFormat::Sheet, "the results sheet"},    {OutputFormat::Json, "JSON ("},
    {OutputFormat::Csv, "CSV"},                    {OutputFormat::Markdown, "GitHub-flavoured Markdown"},
    {OutputFormat::Bencher, "Bencher Metric"},     {OutputFormat::GithubBenchmark, "github-action-benchmark's"},
    {OutputFormat::Prometheus, "a Prometheus"},    {OutputFormat::Html, "self-contained HTML"},
  };
  // clang-format on
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    SCOPED_TRACE(std::string(FormatWord(phrases[i].format)));
    const std::size_t begin = description.find(phrases[i].opening);
    ASSERT_NE(begin, std::string::npos) << description;
    const std::size_t end =
        i + 1 < phrases.size() ? description.find(phrases[i + 1].opening, begin) : description.size();
    ASSERT_NE(end, std::string::npos);
    const std::string part = description.substr(begin, end - begin);
    for (const auto& [action, name] : {std::pair{BenchAction::Compare, "--compare"},
                                       std::pair{BenchAction::History, "--history"},
                                       std::pair{BenchAction::Verify, "--verify"}}) {
      const bool named = std::regex_search(part, std::regex(std::string(name) + "\\b(?!-)"));
      EXPECT_EQ(named, FormatTakenBy(action, phrases[i].format) == FormatTaken::ByName)
          << name << " in \"" << part << "\"";
    }
  }
}

std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(QUIBEX_SOURCE_DIR) + "/" + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The synopsis of a page as plain text, one entry per "quibex-bench" line
// with the lines that continue it: troff's fonts, its optional breaks and
// its escaped hyphens taken out.
std::vector<std::string> SynopsisEntries(const std::string& text, const std::string& begin,
                                         const std::string& end) {
  const std::size_t from = text.find(begin);
  const std::size_t to = text.find(end, from);
  std::string synopsis = text.substr(from, to - from);
  for (const std::string escape : {"\\fB", "\\fI", "\\fR", "\\:", "\\%"}) {
    for (std::size_t at; (at = synopsis.find(escape)) != std::string::npos;) {
      synopsis.erase(at, escape.size());
    }
  }
  for (std::size_t at; (at = synopsis.find("\\-")) != std::string::npos;) synopsis.erase(at, 1);
  std::vector<std::string> entries;
  std::istringstream lines(synopsis);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".B quibex-bench") || line.starts_with("quibex-bench")) {
      entries.emplace_back(line.substr(line.find("quibex-bench") + 12));
    } else if (!entries.empty() && line != ".br") {
      entries.back() += " " + line;
    }
  }
  return entries;
}

// The formats an entry of the synopsis gives --format, "markdown|html";
// empty when it gives none in words.
std::string FormatsOfEntry(const std::string& entry) {
  std::smatch match;
  if (!std::regex_search(entry, match, std::regex("--format ([a-z|-]+)"))) return {};
  return match[1];
}

TEST(FormatRegistryTest, TheManualAndTheUsagePageListTheFormatsEachActionTakes) {
  struct Page {
    std::string path;
    std::string begin;
    std::string end;
  };
  for (const Page& page : {Page{"doc/quibex-bench.1", ".SH SYNOPSIS", ".SH DESCRIPTION"},
                           Page{"doc/quibex-bench.md", "## Usage", "\n```\n\n"}}) {
    SCOPED_TRACE(page.path);
    const std::vector<std::string> entries =
        SynopsisEntries(ReadSource(page.path), page.begin, page.end);
    ASSERT_FALSE(entries.empty());
    for (const ActionCase& c : kActionCases) {
      if (c.action == BenchAction::HistoryShow) continue;  // the synopsis writes FORMAT
      const std::string expected = c.action == BenchAction::Run
                                       ? FormatWords("|", "|")
                                       : FormatWordsNamedBy(c.action, "|", "|");
      // An entry begins with its action's option, or with --run for a run.
      std::string opening = " ";
      opening += c.action == BenchAction::Run ? std::string_view("[--run") : c.name;
      if (c.action != BenchAction::Run) opening += ' ';
      bool found = false;
      for (const std::string& entry : entries) {
        const bool of_action = entry.starts_with(opening);
        if (!of_action) continue;
        found = true;
        EXPECT_EQ(FormatsOfEntry(entry), expected) << entry;
      }
      EXPECT_TRUE(found) << c.name;
    }
  }
}

}  // namespace
}  // namespace quibex::batch
