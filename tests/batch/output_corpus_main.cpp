// Writes what quibex-bench prints and writes for a fixed set of command
// lines into a folder, one folder per command line: its arguments, its
// exit code, its standard output and error, every file it wrote, and the
// history store's runs and comparisons in words when it changed. Two
// builds' folders compared with diff -r show every output that a change of
// the program's inside moved. The runs take the program tests' fixture
// machine and a scripted clock, so that one build gives the same bytes at
// every run; the count of processors online and the kernel's name are
// still the host's, so two builds are compared on one machine. Every path
// is relative to a scratch folder, so that two source trees give the same
// bytes too.
//
// Usage: quibex_output_corpus OUTPUT_FOLDER
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "batch/history/history_store.h"
#include "tests/batch/bench_support.h"
#include "tests/batch/fleet_support.h"

namespace quibex::batch {
namespace {

namespace fs = std::filesystem;

// How a case's clock runs: every kernel call the same, or calls that differ
// so that the blocks and a comparison have spread to judge.
enum class Timing { Even, Spread, Slower };

// One command line with the conditions it runs under. The name becomes part of the output folder's
// name and arguments are stored one to a line, while timing, error_stream and fpu_variable go only
// to the run and are not written down beside its output.
struct Case {
  std::string name;
  std::vector<std::string> arguments;
  Timing timing = Timing::Even;
  ErrorStream error_stream = ErrorStream::NotTerminal;
  // The variable 87, empty for none.
  std::string fpu_variable;
};

// Gives the list of intervals for one case's scripted clock. Slower is Spread with 200000 added to
// each value, so both have the same scatter and differ only in level: the means are 1010000 and
// 1210000. Against a file recorded with Even (1000000 throughout), Slower is therefore 21 percent
// higher on average and Spread 1 percent.
std::vector<std::int64_t> IntervalsOf(Timing timing) {
  switch (timing) {
    case Timing::Even:
      return {1000000};
    case Timing::Spread:
      return {1000000, 1030000, 990000, 1010000, 1060000, 1000000, 980000};
    case Timing::Slower:
      return {1200000, 1230000, 1190000, 1210000, 1260000, 1200000, 1180000};
  }
  // Reached only for a value outside the enumerators. It stands outside the switch, in place of a
  // default label, so that a compiler can still warn about an enumerator without a case.
  return {1000000};
}

// The order here sets the order of the cases and so the numbers of their folders. The first loop
// in Cases adds ten cases per format, 80 for these eight, which makes run-full number 081; one
// more format would move it to 091 and shift everything after it.
const std::vector<std::string> kFormats = {"sheet",   "json",
                                           "csv",     "markdown",
                                           "bencher", "github-benchmark",
                                           "prometheus", "html"};

// Appends more to a copy of arguments. Taking the first list by value is what lets run, threads
// and store serve as bases for many cases without one case's options leaking into the next.
std::vector<std::string> With(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// Builds the list in the order Main runs it. The cases share one scratch folder, so the order is
// part of their meaning: some read files or history runs that earlier ones left. Moving a case can
// change the output of others, and inserting one renumbers all the folders behind it, which a diff
// of two builds then shows as missing and new folders.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Covers the common case: standard error is no terminal and the variable is unset. A case that
  // needs either to differ is pushed onto cases directly.
  auto add = [&cases](std::string name, std::vector<std::string> arguments,
                      Timing timing = Timing::Even) {
    cases.push_back({std::move(name), std::move(arguments), timing, ErrorStream::NotTerminal, ""});
  };
  const std::vector<std::string> run = {"--run", "cpu", "--repetitions", "6"};
  const std::vector<std::string> threads = {"--run", "cpu", "--repetitions", "3", "--threads",
                                            "2"};
  // Every action in every format; those it does not take are refused.
  for (const std::string& format : kFormats) {
    add("run-" + format, With(run, {"--format", format}), Timing::Spread);
    add("run-threads-" + format, With(threads, {"--format", format}), Timing::Spread);
    add("run-scaling-" + format,
        {"--run", "cpu", "--repetitions", "3", "--scaling", "--threads", "2", "--format", format});
    add("compare-" + format, {"--compare", "cpu_a.json", "cpu_b.json", "--format", format});
    add("compare-threads-" + format,
        {"--compare", "schema2_cpu_threads2.json", "schema2_cpu_threads2.json", "--format",
         format});
    add("verify-" + format, {"--verify", "--format", format});
    add("verify-modes-" + format, {"--verify", "--modes", "--format", format});
    add("soak-" + format, {"--soak", "1s", "--format", format});
    add("dump-" + format, {"--dump", "--format", format});
    add("fleet-" + format, {"--fleet", "fleet", "--format", format});
  }
  add("run-full", {"--repetitions", "3"});
  add("run-fpu", {"--run", "fpu", "--repetitions", "3"});
  add("run-cp437", With(run, {"--cp437"}));
  add("run-wide", With(run, {"--wide"}), Timing::Spread);
  add("run-threads-wide", With(threads, {"--wide"}), Timing::Spread);
  add("run-verify-first", With(run, {"--verify-first", "--format", "json"}));
  add("run-pin", With(run, {"--pin", "1"}));
  add("run-min-time", {"--run", "cpu", "--min-time", "0.05"});
  // The run.txt written here stays in the scratch folder and is what compare-not-json reads later.
  add("run-output", With(run, {"--output", "run.txt"}));
  // Writes the run.json that the run-against-file cases and run-against-threads-file take as their
  // baseline, so it has to come before them. It runs with Even timing, which fixes the level those
  // cases are judged against.
  add("run-output-json", With(run, {"--format", "json", "--output", "run.json"}));
  add("run-chart-svg", With(run, {"--chart", "run.svg"}), Timing::Spread);
  add("run-chart-png", With(run, {"--chart", "run.png"}), Timing::Spread);
  add("run-threads-chart", With(threads, {"--chart", "threads.svg"}), Timing::Spread);
  add("run-scaling-chart",
      {"--run", "cpu", "--repetitions", "3", "--scaling", "--threads", "2", "--chart",
       "scaling.svg"});
  cases.push_back({"run-terminal", run, Timing::Even, ErrorStream::Terminal, ""});
  cases.push_back({"run-without-fpu", {"--repetitions", "3"}, Timing::Even,
                   ErrorStream::NotTerminal, "N"});
  cases.push_back({"run-fpu-without-fpu", {"--run", "fpu"}, Timing::Even,
                   ErrorStream::NotTerminal, "N"});
  add("run-against-other-machine", With(run, {"--against", "cpu_a.json"}));
  add("run-against-file", With(run, {"--against", "run.json"}), Timing::Spread);
  // Same baseline as the case above but with the Slower clock, so that the comparison has a clear
  // difference to report. The gate cases below repeat it with limits of 5 and 50.
  add("run-against-file-json", With(run, {"--against", "run.json", "--format", "json"}),
      Timing::Slower);
  add("run-against-file-gate", With(run, {"--against", "run.json", "--fail-if-slower", "5"}),
      Timing::Slower);
  add("run-against-file-gate-html",
      With(run, {"--against", "run.json", "--fail-if-slower", "50", "--format", "html"}),
      Timing::Slower);
  // The baseline was recorded without --threads, so this sets a run on two threads against one of
  // another kind.
  add("run-against-threads-file", With(threads, {"--against", "run.json"}));
  add("verify", {"--verify"});
  add("verify-modes", {"--verify", "--modes"});
  add("dump", {"--dump"});
  add("soak", {"--soak", "0.05"});
  add("compare-absolute", {"--compare", "cpu_a.json", "cpu_b.json", "--absolute"});
  add("compare-wide", {"--compare", "cpu_a.json", "cpu_b.json", "--wide"});
  add("compare-gate", {"--compare", "cpu_a.json", "cpu_b.json", "--fail-if-slower", "1"});
  add("compare-gate-json",
      {"--compare", "cpu_a.json", "cpu_b.json", "--fail-if-slower", "1", "--format", "json"});
  add("compare-chart", {"--compare", "cpu_a.json", "cpu_b.json", "--chart", "compare.svg"});
  add("compare-other-runs", {"--compare", "cpu_a.json", "fpu_c.json"});
  add("compare-missing", {"--compare", "cpu_a.json", "none.json"});
  add("compare-not-json", {"--compare", "cpu_a.json", "run.txt"});
  add("compare-latin1", {"--compare", "schema2_cpu_latin1.json", "cpu_b.json"});
  add("compare-clocked", {"--compare", "schema3_cpu_clocked.json", "schema3_cpu_clocked.json"});
  add("fleet-chart", {"--fleet", "fleet", "--chart", "fleet.svg"});
  add("fleet-allowance", {"--fleet", "fleet", "--fleet-allowance", "60"});
  add("fleet-expect", {"--fleet", "fleet", "--expect-nodes", "n[1-6],slow,lost"});
  // Main creates this folder and puts no report into it.
  add("fleet-empty", {"--fleet", "empty"});
  // The output path lies inside the folder being read. It comes after the other cases that read
  // the fleet, so whatever it may leave there cannot change their results.
  add("fleet-output-inside", {"--fleet", "fleet", "--output", "fleet/out.json"});
  add("help", {"--help"});
  add("version", {"--version"});

  // The history: runs recorded, compared with the last and the best, gated,
  // listed, shown in every format, deleted and kept.
  const std::vector<std::string> store = {"--history-file", "h.sqlite"};
  // The first case to name the store, so it must stay ahead of every case that records into it.
  // From here on the history cases build on one another through h.sqlite.
  add("history-empty", With({"--history"}, store));
  add("history-against-none", With(With(run, store), {"--against", "last"}));
  add("history-against-none-required",
      With(With(run, store), {"--against", "last", "--require-baseline"}));
  add("history-run-2", With(With(run, store), {"--format", "json"}), Timing::Spread);
  add("history-run-3", With(With(run, store), {"--against", "last"}), Timing::Spread);
  add("history-run-4",
      With(With(run, store), {"--against", "best", "--fail-if-slower", "5", "--format", "json"}),
      Timing::Slower);
  add("history-run-5", With(With(run, store), {"--against", "id:1", "--format", "markdown"}),
      Timing::Slower);
  add("history-threads", With(With(threads, store), {"--against", "last"}));
  // The ids in this and the following cases are fixed text, while the runs they stand for depend
  // on what was recorded before. Adding or removing a recording case above can make id:1, id:4 or
  // id:6 mean another run.
  add("history-compare-ids", With({"--compare", "id:1", "id:4"}, store));
  add("history-compare-id-file", With({"--compare", "id:2", "cpu_b.json"}, store));
  add("history-compare-no-id", With({"--compare", "id:99", "cpu_b.json"}, store));
  add("history-against-other-kind", With(With(run, store), {"--against", "id:6"}));
  // Names the store and refuses its use at once. As only changed files are written out, an
  // h.sqlite.txt in this case's folder would show that the store was touched.
  add("history-no-history", With(With(run, store), {"--no-history"}));
  // Listing and showing come before the deletions below, while the runs are all still there.
  for (const std::string& format : kFormats) {
    add("history-list-" + format, With({"--history", "--format", format}, store));
    add("history-show-" + format, With({"--history-show", "id:4", "--format", format}, store));
  }
  add("history-list-wide", With({"--history", "--wide"}, store));
  add("history-show-missing", With({"--history-show", "id:42"}, store));
  // Mixes one id meant to exist with one meant to be missing. The next case deletes id:3 alone, so
  // its result tells whether this one had already removed it.
  add("history-delete-missing", With({"--history-delete", "id:3", "id:42"}, store));
  add("history-delete", With({"--history-delete", "id:3"}, store));
  add("history-keep", With({"--history-keep", "2"}, store));
  add("history-after-keep", With({"--history"}, store));
  // Names the store itself as the output file. It is the last case to use the store, so nothing
  // later depends on the state it leaves.
  add("history-output-is-store", With(With(run, store), {"--output", "h.sqlite"}));

  // Refusals of the command line, each before any work.
  const std::vector<std::vector<std::string>> refused = {
      {"--bogus"},
      {"--run"},
      {"--run", "half"},
      {"--repetitions", "0"},
      {"--repetitions", "x"},
      {"--min-time", "-1"},
      {"--repetitions", "3", "--min-time", "1"},
      {"--pin", "99"},
      {"--pin", "1", "--threads", "2"},
      {"--threads", "0"},
      {"--threads", "9"},
      {"--format", "yaml"},
      {"--format", "json", "--cp437"},
      {"--format", "csv", "--wide"},
      {"--chart", "chart.gif"},
      {"--chart", "run.svg", "--output", "run.svg"},
      {"--output", "no/such/folder/out.txt"},
      {"--compare", "cpu_a.json"},
      {"--compare", "cpu_a.json", "cpu_b.json", "--cp437"},
      {"--compare", "cpu_a.json", "cpu_b.json", "--output", "cpu_a.json"},
      {"--verify", "--compare", "cpu_a.json", "cpu_b.json"},
      {"--modes"},
      {"--absolute"},
      {"--fail-if-slower", "5"},
      {"--fail-if-slower", "2000", "--compare", "cpu_a.json", "cpu_b.json"},
      {"--require-baseline"},
      {"--against", "id:0"},
      {"--against", "last", "--no-history"},
      {"--soak", "forever"},
      {"--soak", "0s"},
      {"--fleet"},
      {"--fleet-allowance", "5"},
      {"--expect-nodes", "n1"},
      {"--fleet", "fleet", "--expect-nodes", "n[3-1]"},
      {"--history-show", "4"},
      {"--history-delete"},
      {"--history-keep", "0"},
      {"--history", "--no-history"},
      {"--verify-first", "--verify"},
      {"--scaling", "--pin", "0"},
      {"--dump", "--repetitions", "3"},
  };
  // These names count from one on their own, apart from the folder number: the first entry is
  // refused-1. A new refusal at the end of the list leaves the earlier names as they are.
  for (std::size_t i = 0; i < refused.size(); ++i) {
    add("refused-" + std::to_string(i + 1), refused[i]);
  }
  return cases;
}

// The store's runs and comparisons as it keeps them.
std::string StoreText(const std::string& path) {
  std::string error;
  std::optional<HistoryStore> store = HistoryStore::Open(path, HistoryAccess::Read, error);
  // A failure is returned as text and not raised, so it lands in the corpus, where a diff shows
  // it, and the remaining cases still run.
  if (!store) return "cannot open: " + error + "\n";
  std::string text;
  const std::optional<std::vector<HistoryRun>> runs = store->ListRuns(error);
  if (!runs) return "cannot list: " + error + "\n";
  for (const HistoryRun& listed : *runs) {
    // The heading line comes from the listing, the report from a second look-up by id, so both
    // ways of reading a run show up in the text.
    const std::optional<HistoryRun> run = store->FindRun(listed.id, error);
    text += "run " + std::to_string(listed.id) + " " + listed.facts.time_utc + " " +
            listed.facts.host + " " + listed.facts.run + " " + listed.facts.threads + "\n";
    // The conditional binds more loosely than +, so the newline belongs to the error branch alone
    // and a report is added exactly as stored.
    text += run ? run->report : "cannot read: " + error + "\n";
  }
  if (const auto comparisons = store->ListComparisons(error)) {
    for (const HistoryComparison& comparison : *comparisons) {
      // Each side is either a recorded run or a file, and the id wins when it is set. With
      // baseline_run 2 and candidate_file cpu_b.json the line reads "comparison baseline id:2
      // candidate cpu_b.json".
      text += "comparison baseline " +
              (comparison.baseline_run ? "id:" + std::to_string(*comparison.baseline_run)
                                       : comparison.baseline_file) +
              " candidate " +
              (comparison.candidate_run ? "id:" + std::to_string(*comparison.candidate_run)
                                        : comparison.candidate_file) +
              "\n";
    }
  }
  return text;
}

// Takes a snapshot of the folder as relative path to content, which Main compares with the one
// before. The map sorts by path, so the unspecified order of the directory walk does not reach the
// result.
std::map<std::string, std::string> FilesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), folder).string();
    // The store's own bytes hold pages a write may lay out anew: what it
    // keeps is written out in words instead.
    if (relative.starts_with("h.sqlite")) continue;
    files[relative] = ReadFileText(entry.path().string());
  }
  // The key h.sqlite.txt names no file on disk; it only carries the store's text through the same
  // comparison as the real files. It cannot clash with one, since the prefix test above skips
  // every path beginning with h.sqlite.
  if (fs::exists(folder / "h.sqlite")) {
    files["h.sqlite.txt"] = StoreText((folder / "h.sqlite").string());
  }
  return files;
}

// Creates the missing parents first, which a nested path such as files/fleet/out.json needs.
// Binary mode keeps the bytes as the program produced them.
void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Prepares the scratch folder, then runs each case and writes down its results. The return value
// speaks only of the tool: 2 for wrong usage or a failed chdir, otherwise 0, even when cases exit
// with errors, because their exit codes are part of the corpus.
int Main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quibex_output_corpus OUTPUT_FOLDER\n";
    return 2;
  }
  // Made absolute before the chdir below; a relative path would afterwards point into the scratch
  // folder.
  const fs::path output = fs::absolute(argv[1]);
  fs::create_directories(output);
  TemporaryDirectory scratch;
  const fs::path work = scratch.Path();
  // Copied under their bare names, so the command lines can name them without a path from the
  // source tree.
  for (const char* fixture : {"cpu_a.json", "cpu_b.json", "fpu_c.json",
                              "schema2_cpu_threads2.json", "schema2_cpu_latin1.json",
                              "schema3_cpu_clocked.json"}) {
    fs::copy_file(Fixture(fixture), work / fixture);
  }
  fs::create_directories(work / "fleet");
  fs::create_directories(work / "empty");
  // Counts up by one per report, so each node gets its own seed and, as long as MixedFleet keeps
  // its order, the same one at every run.
  int seed = 1;
  for (const auto& [name, report] : MixedFleet()) {
    (void)report;
    // Only the node's name is used: slow, shaky and broken get their own shapes, and every other
    // name the usual one.
    const NodeShape shape = name == "slow"     ? NodeShape::Slow
                            : name == "shaky"  ? NodeShape::Shaky
                            : name == "broken" ? NodeShape::Miscomputing
                                               : NodeShape::Usual;
    WriteNodeReport((work / "fleet" / (name + ".json")).string(), shape, seed++);
  }
  // All paths in the cases are relative and resolve against this folder, so the change has to come
  // before the first run.
  if (::chdir(work.c_str()) != 0) {
    std::perror("chdir");
    return 2;
  }
  // Holds the fixtures and fleet reports already, so the first case is not credited with files it
  // did not write.
  std::map<std::string, std::string> before = FilesIn(work);
  const std::vector<Case> cases = Cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    char number[24];
    // Padded to three digits so that folders sort in running order: index 0 with the name
    // run-sheet gives 001-run-sheet. The buffer has room for the 20 digits of the largest 64-bit
    // count.
    std::snprintf(number, sizeof number, "%03zu", i + 1);
    const fs::path folder = output / (std::string(number) + "-" + c.name);
    // A new clock for each case starts the intervals from the beginning, so a case's timing does
    // not depend on how many readings earlier cases took.
    PerThreadScriptedClock clock(IntervalsOf(c.timing));
    const BenchRun run = RunBench(c.arguments, clock, c.fpu_variable, c.error_stream);
    std::string arguments;
    // One argument to a line keeps the boundaries visible, which joining with spaces would lose.
    for (const std::string& argument : c.arguments) arguments += argument + "\n";
    WriteText(folder / "arguments", arguments);
    WriteText(folder / "exit", std::to_string(run.exit_code) + "\n");
    WriteText(folder / "out", run.out);
    WriteText(folder / "err", run.err);
    const std::map<std::string, std::string> after = FilesIn(work);
    for (const auto& [path, text] : after) {
      const auto earlier = before.find(path);
      // Keeps a file only if it is new or its content differs. A case that merely reads run.json,
      // or rewrites it with the same bytes, gets no copy of it.
      if (earlier == before.end() || earlier->second != text) {
        WriteText(folder / "files" / path, text);
      }
    }
    // Moves the baseline forward, so a file is credited to the case that changed it. Without this,
    // run.txt would appear again in the folder of every later case.
    before = after;
  }
  std::cout << cases.size() << " command lines written to " << output.string() << "\n";
  return 0;
}

}  // namespace
}  // namespace quibex::batch

int main(int argc, char** argv) { return quibex::batch::Main(argc, argv); }
