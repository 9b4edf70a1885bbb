// Protects quibex-bench's command line: defaults, every option and value,
// and a one-line error naming the option for everything wrong.
#include "batch/cli/bench_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quibex::batch {
namespace {

// Tests pass only the words after the program name, so Parse({}) is an empty command line.
// fpu_present is handed in rather than probed, which lets a test play a machine without a
// floating-point unit on any host. The string_views do not own their text: literals live for the
// whole run, and any other string must outlive the call. The vector itself is gone when Parse
// returns.
ParsedOptions Parse(std::vector<std::string_view> arguments, bool fpu_present = true) {
  return ParseBenchOptions(arguments, fpu_present);
}

TEST(BenchOptionsTest, DefaultsAreEightSecondsOfTheFullRunAsASheet) {
  const ParsedOptions parsed = Parse({});
  // A refused command line leaves options empty and fills error. The ASSERT ends the test before
  // anything reads through options, and prints the parser's own message as the reason.
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->action, BenchAction::Run);
  EXPECT_EQ(parsed.options->run, RunMode::FullRun);
  EXPECT_EQ(parsed.options->min_time_s, 8.0);
  // A count replaces the time.
  const ParsedOptions counted = Parse({"--repetitions", "31"});
  ASSERT_TRUE(counted.options) << counted.error;
  // The eight-second default must go away once a count is asked for. If it stayed, the run would
  // carry both limits, a pair that the parser refuses when both are typed.
  EXPECT_FALSE(counted.options->min_time_s);
  EXPECT_FALSE(parsed.options->pin_cpu);
  EXPECT_EQ(parsed.options->format, OutputFormat::Sheet);
  EXPECT_EQ(parsed.options->boxes, SheetBoxes::Utf8);
  EXPECT_TRUE(parsed.options->output_path.empty());
}

TEST(BenchOptionsTest, WithoutAFloatingPointUnitTheDefaultRunIsCpuMix) {
  // The false says there is no floating-point unit. The default then moves from FullRun to CpuMix
  // instead of failing, and an explicit --run cpu is accepted too. The error table below holds the
  // other half: --run full and --run fpu, when typed, are refused on such a machine.
  const ParsedOptions parsed = Parse({}, false);
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->run, RunMode::CpuMix);
  EXPECT_TRUE(Parse({"--run", "cpu"}, false).options);
}

TEST(BenchOptionsTest, ValuesAreTakenSeparateOrAfterAnEqualsSign) {
  // One command line mixes both spellings: --run, --pin and --format take the next argument, while
  // --repetitions and --output carry the value after '='. Checking all the fields together also
  // shows that no option swallows its neighbour. --cp437 has to go with the sheet format, since it
  // is refused with any other.
  const ParsedOptions parsed = Parse({"--run", "fpu", "--repetitions=31", "--pin", "3", "--format",
                                      "sheet", "--cp437", "--output=results.txt"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->run, RunMode::FpuMix);
  EXPECT_EQ(parsed.options->repetitions, 31);
  EXPECT_FALSE(parsed.options->min_time_s);
  EXPECT_EQ(parsed.options->pin_cpu, 3);
  EXPECT_EQ(parsed.options->boxes, SheetBoxes::Cp437);
  EXPECT_EQ(parsed.options->output_path, "results.txt");
  // Fit80 is what stands when --wide is not given.
  EXPECT_EQ(parsed.options->width, TableWidth::Fit80);
  // The first list spells out its type because the loop deduces its element type from it, and the
  // bare braced lists after it convert to that type. The lists cover a plain run, --compare,
  // --history and --history-show, the places where --wide is allowed; the error table refuses it
  // for --verify and for csv and markdown output.
  for (const std::vector<std::string_view>& wide :
       {std::vector<std::string_view>{"--wide"}, {"--compare", "a", "b", "--wide"},
        {"--history", "--wide"}, {"--history-show", "id:3", "--wide"}}) {
    const ParsedOptions widened = Parse(wide);
    ASSERT_TRUE(widened.options) << widened.error;
    EXPECT_EQ(widened.options->width, TableWidth::Wide);
  }

  // The typed 2.5 replaces the default of 8 seconds and keeps its fraction, unlike --repetitions,
  // which refuses 3.5.
  const ParsedOptions timed = Parse({"--min-time", "2.5", "--format", "csv", "--run=cpu"});
  ASSERT_TRUE(timed.options) << timed.error;
  EXPECT_EQ(timed.options->min_time_s, 2.5);
  EXPECT_EQ(timed.options->format, OutputFormat::Csv);
  EXPECT_EQ(timed.options->run, RunMode::CpuMix);
}

TEST(BenchOptionsTest, ActionsAndTheirArguments) {
  struct Case {
    std::vector<std::string_view> arguments;
    BenchAction action;
  };
  // Every row needs at least one argument, because the loop prints arguments[0] to say which row
  // failed. The short forms -h and -V are accepted, whereas a lower-case -v is refused as unknown
  // in the error table.
  const Case cases[] = {
      {{"--help"}, BenchAction::Help},
      {{"-h"}, BenchAction::Help},
      {{"--version"}, BenchAction::Version},
      {{"-V"}, BenchAction::Version},
      {{"--verify"}, BenchAction::Verify},
      {{"--dump", "--output", "d.txt"}, BenchAction::Dump},
      {{"--compare", "a.json", "b.json"}, BenchAction::Compare},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = Parse(c.arguments);
    ASSERT_TRUE(parsed.options) << c.arguments[0] << ": " << parsed.error;
    EXPECT_EQ(parsed.options->action, c.action) << c.arguments[0];
  }
  // The page and the textfile, where each applies.
  struct FormatCase {
    std::vector<std::string_view> arguments;
    OutputFormat format;
  };
  // Which formats are allowed depends on the action, so each row pairs a format with an action
  // that takes it. The refusals in the error table mirror this: --verify takes prometheus but not
  // html, and --history takes html but not prometheus. A format added to an action needs a row
  // here and perhaps a new wording there, as those messages list the formats taken.
  const FormatCase formats[] = {
      {{"--format", "prometheus"}, OutputFormat::Prometheus},
      {{"--format=html", "--run", "cpu"}, OutputFormat::Html},
      {{"--verify", "--format", "prometheus"}, OutputFormat::Prometheus},
      {{"--compare", "a.json", "b.json", "--format", "html"}, OutputFormat::Html},
      {{"--compare", "a.json", "b.json", "--format", "json"}, OutputFormat::Json},
      {{"--history", "--format", "html"}, OutputFormat::Html},
      {{"--history-show", "id:3", "--format", "prometheus"}, OutputFormat::Prometheus},
  };
  for (const FormatCase& c : formats) {
    const ParsedOptions parsed = Parse(c.arguments);
    ASSERT_TRUE(parsed.options) << c.arguments[0] << ": " << parsed.error;
    EXPECT_EQ(parsed.options->format, c.format) << c.arguments[0];
  }
  const ParsedOptions compare = Parse({"--compare", "a.json", "b.json"});
  // The two files keep the order in which they were typed, so the first is always side a.
  EXPECT_EQ(compare.options->compare_a_path, "a.json");
  EXPECT_EQ(compare.options->compare_b_path, "b.json");
  const ParsedOptions charted = Parse({"--compare", "a.json", "b.json", "--chart", "ab.svg"});
  ASSERT_TRUE(charted.options) << charted.error;
  EXPECT_EQ(charted.options->chart_path, "ab.svg");
  // The chart's form is its name's extension, in any case.
  struct ChartCase {
    const char* path;
    ChartFormat format;
  };
  // Only the last part of the path counts, and letter case does not. In "a.b/run.Png" the dot in
  // the directory name is passed over and ".Png" selects Png. The error table has the opposite
  // cases: "run.svg/x" has its dot only in the directory, and ".svg" has no name before the
  // extension, so both are refused.
  for (const ChartCase& c : {ChartCase{"run.svg", ChartFormat::Svg},
                             ChartCase{"out/Run.SVG", ChartFormat::Svg},
                             ChartCase{"run.png", ChartFormat::Png},
                             ChartCase{"a.b/run.Png", ChartFormat::Png}}) {
    const ParsedOptions parsed = Parse({"--chart", c.path});
    ASSERT_TRUE(parsed.options) << c.path << ": " << parsed.error;
    EXPECT_EQ(parsed.options->chart_format, c.format) << c.path;
  }
  // --fleet takes every argument up to the next option, and its forms.
  const ParsedOptions fleet =
      Parse({"--fleet", "fleet", "n1.json", "./-n2.json", "--format", "csv", "--chart", "f.svg"});
  ASSERT_TRUE(fleet.options) << fleet.error;
  EXPECT_EQ(fleet.options->action, BenchAction::Fleet);
  // Collecting stops at --format, so "csv" is not mistaken for an input. The bare word "fleet" is
  // an ordinary input, and "./-n2.json" shows how a file whose name begins with a dash is passed:
  // the leading "./" keeps it from looking like an option.
  EXPECT_EQ(fleet.options->fleet_inputs,
            (std::vector<std::string>{"fleet", "n1.json", "./-n2.json"}));
  EXPECT_EQ(fleet.options->format, OutputFormat::Csv);
  // --verify-first goes along with a run, here --run cpu, whereas --verify is an action of its
  // own. With --soak or --fleet it is refused.
  const ParsedOptions verified = Parse({"--run", "cpu", "--verify-first"});
  ASSERT_TRUE(verified.options) << verified.error;
  EXPECT_EQ(verified.options->verify_first, VerifyFirst::Yes);
}

TEST(BenchOptionsTest, VerifyModesAndSoakDurations) {
  // --modes does not choose an action. It changes the scope of --verify, so the action stays
  // Verify and only verify_scope differs from a plain --verify. Without --verify it is refused.
  const ParsedOptions modes = Parse({"--verify", "--modes", "--output", "m.txt"});
  ASSERT_TRUE(modes.options) << modes.error;
  EXPECT_EQ(modes.options->action, BenchAction::Verify);
  EXPECT_EQ(modes.options->verify_scope, VerifyScope::Modes);
  EXPECT_EQ(Parse({"--verify"}).options->verify_scope, VerifyScope::Kernels);

  struct Case {
    std::vector<std::string_view> arguments;
    double seconds;
    ThreadMode threads;
  };
  // A bare number means seconds, and a suffix multiplies it: 2.5m is 2.5 * 60 = 150, 1.5h is 1.5 *
  // 3600 = 5400, and 1d is 86400. The 30d row is the largest duration allowed, 2592000 seconds,
  // and 31d is refused below. --threads works on either side of --soak, and --pin is accepted as
  // long as the soak stays on a single thread.
  const Case cases[] = {
      {{"--soak", "10"}, 10, ThreadMode::Single},
      {{"--soak", "10s"}, 10, ThreadMode::Single},
      {{"--soak=2.5m"}, 150, ThreadMode::Single},
      {{"--soak", "1.5h", "--threads", "2"}, 5400, ThreadMode::Threads},
      {{"--threads", "all", "--soak", "1d"}, 86400, ThreadMode::Threads},
      {{"--soak", "30d", "--pin", "0"}, 30 * 86400, ThreadMode::Single},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = Parse(c.arguments);
    ASSERT_TRUE(parsed.options) << c.arguments[0] << ": " << parsed.error;
    EXPECT_EQ(parsed.options->action, BenchAction::Soak);
    EXPECT_DOUBLE_EQ(parsed.options->soak_s, c.seconds) << c.arguments[1];
    EXPECT_EQ(parsed.options->thread_mode, c.threads);
  }
  // Without a floating-point unit a soak runs the kernels it has.
  EXPECT_TRUE(Parse({"--soak", "1s"}, false).options);
}

TEST(BenchOptionsTest, ThreadsAndScaling) {
  // count is empty where --threads was not given. number means something only when count is
  // Number; the 0 in the other rows is a filler that the loop does not compare.
  struct Case {
    std::vector<std::string_view> arguments;
    ThreadMode mode;
    std::optional<ThreadCount> count;
    int number;
  };
  // --scaling decides the mode whether it comes before or after --threads, so the last two rows
  // expect Scaling and not Threads. 1024 is the largest count accepted, and 1025 is refused in the
  // error table.
  const Case cases[] = {
      {{}, ThreadMode::Single, std::nullopt, 0},
      {{"--threads", "4"}, ThreadMode::Threads, ThreadCount::Number, 4},
      {{"--threads=1024"}, ThreadMode::Threads, ThreadCount::Number, 1024},
      {{"--threads", "cores"}, ThreadMode::Threads, ThreadCount::Cores, 0},
      {{"--threads", "all"}, ThreadMode::Threads, ThreadCount::All, 0},
      {{"--scaling"}, ThreadMode::Scaling, std::nullopt, 0},
      // The scaling curve goes up to the count of --threads.
      {{"--scaling", "--threads", "8"}, ThreadMode::Scaling, ThreadCount::Number, 8},
      {{"--threads", "cores", "--scaling"}, ThreadMode::Scaling, ThreadCount::Cores, 0},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = Parse(c.arguments);
    // The first row has no arguments, so the message prints only the error and does not read
    // arguments[0].
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->thread_mode, c.mode);
    // Presence is compared first, and with ASSERT, because the block below reads through threads.
    // When both sides are empty the row is done.
    ASSERT_EQ(parsed.options->threads.has_value(), c.count.has_value());
    if (c.count) {
      EXPECT_EQ(parsed.options->threads->count, *c.count);
      if (*c.count == ThreadCount::Number) {
        EXPECT_EQ(parsed.options->threads->number, c.number);
      }
    }
  }
}

// Values far longer than a message may quote.
const std::string kLongValue(50000, 'v');
// These are all digits so that the value is refused for its range and not for its form. Both long
// strings stand at file scope because the string_views in the table point into them.
const std::string kLongDigits(50000, '9');

// Numeric options separate two kinds of fault. Text that does not read as a number is quoted and
// called not a number, such as 'ten' or 'nan'. Text that does read as one but lies outside the
// limits is shown without quotes, together with the range. A number too large for any integer
// type, such as 99999999999999999999, belongs to the second kind, and so do 1e999 and 1e-999,
// which overflow and underflow a double. A typed "-4" is taken as the value of --repetitions and
// not as an option.
TEST(BenchOptionsTest, EveryWrongOptionOrValueIsOneLineNamingIt) {
  struct Case {
    std::vector<std::string_view> arguments;
    // Most rows pass true. The false rows ask for something that needs the floating-point unit:
    // --run full, --run fpu and --verify --modes.
    bool fpu_present;
    // This is the whole message, so changing any wording in the parser means changing it here too.
    // It is a std::string because the rows for overlong values build their text: the 50000
    // characters are cut to the first 60, followed by "...".
    std::string expected;
  };
  // Suggestions allow two slips: --repititons has one wrong and one missing letter, while
  // --verbose is too far from --verify to be guessed. Escaping covers control characters only. The
  // byte \x1b comes out as four visible characters, and the UTF-8 pair \xc2\x9b, a control
  // character, is escaped as well, but the \xc3\xa9 of an accented letter passes unchanged. The
  // literal "\xc2\x9b" is split from "31m" because a hex escape would otherwise take the digits 3
  // and 1 into itself.
  const Case cases[] = {
      {{"--fast"}, true, "unknown option '--fast' (see --help)"},
      {{"-x"}, true, "unknown option '-x' (see --help)"},
      {{"-v"}, true, "unknown option '-v' (see --help)"},
      // A slip of one or two keys names the option meant; a guess that is
      // far off is none.
      {{"--treads", "2"}, true, "unknown option '--treads': did you mean --threads?"},
      {{"--treads=2"}, true, "unknown option '--treads': did you mean --threads?"},
      {{"--thread", "2"}, true, "unknown option '--thread': did you mean --threads?"},
      {{"--repititons", "3"}, true, "unknown option '--repititons': did you mean --repetitions?"},
      {{"--histroy"}, true, "unknown option '--histroy': did you mean --history?"},
      {{"-threads", "2"}, true, "unknown option '-threads': did you mean --threads?"},
      {{"--runs", "cpu"}, true, "unknown option '--runs': did you mean --run?"},
      {{"--frmat", "json"}, true, "unknown option '--frmat': did you mean --format?"},
      {{"--vrify"}, true, "unknown option '--vrify': did you mean --verify?"},
      {{"--verbose"}, true, "unknown option '--verbose' (see --help)"},
      {{"--quiet"}, true, "unknown option '--quiet' (see --help)"},
      {{"results.json"}, true, "unexpected argument 'results.json' (see --help)"},
      {{"--run"}, true, "--run needs a value: full, cpu or fpu"},
      {{"--run", "gpu"}, true, "--run: 'gpu' is not full, cpu or fpu"},
      {{"--run", "full"},
       false,
       "--run full needs a floating-point unit, and the variable 87 says there is none"},
      {{"--run", "fpu"},
       false,
       "--run fpu needs a floating-point unit, and the variable 87 says there is none"},
      {{"--repetitions"}, true, "--repetitions needs a value: the number of repetitions"},
      {{"--repetitions", "ten"}, true, "--repetitions: 'ten' is not a whole number"},
      {{"--repetitions", "3.5"}, true, "--repetitions: '3.5' is not a whole number"},
      {{"--repetitions", "+3"}, true, "--repetitions: '+3' is not a whole number"},
      {{"--repetitions", ""}, true, "--repetitions: '' is not a whole number"},
      {{"--repetitions", "0"}, true, "--repetitions: 0 is out of range (1 to 100000)"},
      {{"--repetitions", "-4"}, true, "--repetitions: -4 is out of range (1 to 100000)"},
      {{"--repetitions", "100001"}, true, "--repetitions: 100001 is out of range (1 to 100000)"},
      {{"--repetitions", "99999999999999999999"},
       true,
       "--repetitions: 99999999999999999999 is out of range (1 to 100000)"},
      {{"--repetitions", "-99999999999999999999"},
       true,
       "--repetitions: -99999999999999999999 is out of range (1 to 100000)"},
      {{"--pin", "99999999999999999999"},
       true,
       "--pin: 99999999999999999999 is out of range (0 to 1023)"},
      {{"--min-time", "1e999"},
       true,
       "--min-time: 1e999 is out of range (above 0, at most 86400 seconds)"},
      {{"--min-time", "1e-999"},
       true,
       "--min-time: 1e-999 is out of range (above 0, at most 86400 seconds)"},
      // What the user typed is quoted escaped and cut, never sent as it is.
      {{"--format", "\x1b[2J\x1b]2;owned\x07"},
       true,
       "--format: '\\x1b[2J\\x1b]2;owned\\x07' is not sheet, json, csv, markdown, bencher, "
       "github-benchmark, prometheus or html"},
      {{"--run",
        "\xc2\x9b"
        "31m"},
       true,
       "--run: '\\xc2\\x9b31m' is not full, cpu or fpu"},
      {{"--run", "caf\xc3\xa9"}, true, "--run: 'caf\xc3\xa9' is not full, cpu or fpu"},
      {{"--run", std::string_view(kLongValue)},
       true,
       "--run: '" + std::string(60, 'v') + "...' is not full, cpu or fpu"},
      {{"--repetitions", std::string_view(kLongDigits)},
       true,
       "--repetitions: " + std::string(60, '9') + "... is out of range (1 to 100000)"},
      {{"--min-time", "soon"}, true, "--min-time: 'soon' is not a number of seconds"},
      {{"--min-time", "nan"}, true, "--min-time: 'nan' is not a number of seconds"},
      {{"--min-time", "inf"}, true, "--min-time: 'inf' is not a number of seconds"},
      {{"--min-time", "0"}, true, "--min-time: 0 is out of range (above 0, at most 86400 seconds)"},
      {{"--min-time", "-1"},
       true,
       "--min-time: -1 is out of range (above 0, at most 86400 seconds)"},
      {{"--min-time", "86401"},
       true,
       "--min-time: 86401 is out of range (above 0, at most 86400 seconds)"},
      {{"--fleet", "nodes", "--fleet-allowance", "much"},
       true,
       "--fleet-allowance: 'much' is not a percentage"},
      {{"--fleet", "nodes", "--fleet-allowance", "nan"},
       true,
       "--fleet-allowance: 'nan' is not a percentage"},
      {{"--fleet", "nodes", "--fleet-allowance", "-1"},
       true,
       "--fleet-allowance: -1 is out of range (0 to 1000 percent)"},
      {{"--fleet", "nodes", "--fleet-allowance", "1000.5%"},
       true,
       "--fleet-allowance: 1000.5% is out of range (0 to 1000 percent)"},
      {{"--fleet-allowance", "3"}, true, "--fleet-allowance applies only to --fleet"},
      {{"--pin", "first"}, true, "--pin: 'first' is not a processor number"},
      {{"--pin", "-1"}, true, "--pin: -1 is out of range (0 to 1023)"},
      {{"--pin", "1024"}, true, "--pin: 1024 is out of range (0 to 1023)"},
      {{"--format", "xml"},
       true,
       "--format: 'xml' is not sheet, json, csv, markdown, bencher, github-benchmark, prometheus "
       "or html"},
      {{"--output"}, true, "--output needs a value: a file name"},
      {{"--output="}, true, "--output: the file name is empty"},
      {{"--compare", "a.json"}, true, "--compare needs two values: two JSON files of earlier runs"},
      {{"--compare=a.json", "b.json"}, true, "--compare takes two values after it, not '='"},
      {{"--cp437=yes"}, true, "--cp437 takes no value"},
      {{"--verify=1"}, true, "--verify takes no value"},
      {{"--run", "cpu", "--run", "cpu"}, true, "--run given twice"},
      {{"--verify", "--dump"}, true, "--verify and --dump exclude each other"},
      {{"--dump", "--compare", "a", "b"}, true, "--dump and --compare exclude each other"},
      {{"--help", "--verify"}, true, "--help and --verify exclude each other"},
      {{"--verify", "--repetitions", "3"},
       true,
       "--repetitions applies only to a benchmark run, not to --verify"},
      {{"--compare", "a", "b", "--format", "csv"},
       true,
       "--format csv applies only to a benchmark run or --history-show; --compare takes "
       "--format markdown, json or html"},
      {{"--history", "--format", "prometheus"},
       true,
       "--format prometheus applies only to a benchmark run or --history-show; --history takes "
       "--format markdown or html"},
      {{"--verify", "--format", "html"},
       true,
       "--format html applies only to a benchmark run or --history-show; --verify takes "
       "--format prometheus"},
      {{"--verify", "--modes", "--format", "prometheus"},
       true,
       "--format prometheus applies to --verify, not to --verify --modes"},
      {{"--dump", "--format", "prometheus"},
       true,
       "--format applies only to a benchmark run, not to --dump"},
      {{"--dump", "--pin", "0"}, true, "--pin applies only to a benchmark run, not to --dump"},
      {{"--repetitions", "5", "--min-time", "1"},
       true,
       "--repetitions and --min-time exclude each other"},
      {{"--format", "json", "--cp437"}, true, "--cp437 applies only to --format sheet"},
      {{"--format", "csv", "--wide"},
       true,
       "--wide applies only to text output, not to --format csv"},
      {{"--history", "--format", "markdown", "--wide"},
       true,
       "--wide applies only to text output, not to --format markdown"},
      {{"--verify", "--wide"},
       true,
       "--wide applies only to the text tables of a benchmark run, --compare, --history or "
       "--history-show, not to --verify"},
      {{"--wide=yes"}, true, "--wide takes no value"},
      {{"--help", "--output", "x"},
       true,
       "--output applies only to output of a run, --verify, --dump, --compare, --soak, --history "
       "or --history-show"},
      {{"--modes"}, true, "--modes applies only to --verify"},
      {{"--dump", "--modes"}, true, "--modes applies only to --verify"},
      {{"--soak", "10s", "--modes"}, true, "--modes applies only to --verify"},
      {{"--verify", "--modes"},
       false,
       "--modes needs a floating-point unit, and the variable 87 says there is none"},
      {{"--modes=all", "--verify"}, true, "--modes takes no value"},
      {{"--verify", "--soak", "1m"}, true, "--verify and --soak exclude each other"},
      {{"--soak"}, true, "--soak needs a value: how long, such as 10s, 30m or 2h"},
      {{"--soak", "soon"},
       true,
       "--soak: 'soon' is not a duration (a number of seconds, or with s, m, h or d)"},
      {{"--soak", "10x"},
       true,
       "--soak: '10x' is not a duration (a number of seconds, or with s, m, h or d)"},
      {{"--soak", "s"},
       true,
       "--soak: 's' is not a duration (a number of seconds, or with s, m, h or d)"},
      {{"--soak", "0s"}, true, "--soak: 0s is out of range (above 0, at most 30 days)"},
      {{"--soak", "-5m"}, true, "--soak: -5m is out of range (above 0, at most 30 days)"},
      {{"--soak", "31d"}, true, "--soak: 31d is out of range (above 0, at most 30 days)"},
      {{"--soak", "1e999h"}, true, "--soak: 1e999h is out of range (above 0, at most 30 days)"},
      {{"--soak", "10s", "--run", "cpu"},
       true,
       "--run applies only to a benchmark run, not to --soak"},
      {{"--soak", "10s", "--scaling"},
       true,
       "--scaling applies only to a benchmark run, not to --soak"},
      {{"--soak", "10s", "--format", "json"},
       true,
       "--format applies only to a benchmark run, not to --soak"},
      {{"--soak", "10s", "--min-time", "3"},
       true,
       "--min-time applies only to a benchmark run, not to --soak"},
      {{"--soak", "10s", "--chart", "s.svg"},
       true,
       "--chart applies only to a benchmark run, --compare or --fleet, not to --soak"},
      {{"--soak", "10s", "--threads", "2", "--pin", "1"},
       true,
       "--threads and --pin exclude each other: every thread is pinned to a processor of its own"},
      {{"--threads", "0"}, true, "--threads: 0 is out of range (1 to 1024, or cores or all)"},
      {{"--threads", "1025"}, true, "--threads: 1025 is out of range (1 to 1024, or cores or all)"},
      {{"--threads", "-2"}, true, "--threads: -2 is out of range (1 to 1024, or cores or all)"},
      {{"--threads", "many"}, true, "--threads: 'many' is not a number of threads, cores or all"},
      {{"--threads"}, true, "--threads needs a value: a number of threads, cores or all"},
      {{"--scaling=yes"}, true, "--scaling takes no value"},
      {{"--threads", "2", "--pin", "1"},
       true,
       "--threads and --pin exclude each other: every thread is pinned to a processor of its own"},
      {{"--pin", "1", "--scaling"},
       true,
       "--scaling and --pin exclude each other: every thread is pinned to a processor of its own"},
      {{"--verify", "--threads", "2"},
       true,
       "--threads applies only to a benchmark run, not to --verify"},
      {{"--compare", "a", "b", "--scaling"},
       true,
       "--scaling applies only to a benchmark run, not to --compare"},
      {{"--chart"}, true, "--chart needs a value: a file name ending in .svg or .png"},
      {{"--chart", "x.gif"}, true, "--chart x.gif: the chart is written as .svg or .png, not .gif"},
      {{"--chart", "chart.svg.txt"},
       true,
       "--chart chart.svg.txt: the chart is written as .svg or .png, not .txt"},
      {{"--chart", "x"}, true, "--chart x: the name must end in .svg or .png"},
      {{"--chart", "run.svg/x"}, true, "--chart run.svg/x: the name must end in .svg or .png"},
      {{"--chart", ".svg"}, true, "--chart .svg: the name must end in .svg or .png"},
      {{"--chart", "/dev/stdout"}, true, "--chart /dev/stdout: the name must end in .svg or .png"},
      {{"--chart="}, true, "--chart: the file name is empty"},
      {{"--dump", "--chart", "d.svg"},
       true,
       "--chart applies only to a benchmark run, --compare or --fleet, not to --dump"},
      {{"--chart", "run.svg", "--output", "run.svg"},
       true,
       "--chart and --output name the same file"},
      {{"--fleet"},
       true,
       "--fleet needs a value: a directory of the nodes' reports, or their files"},
      {{"--fleet", "dir", ""}, true, "--fleet: a file or directory name is empty"},
      {{"--fleet", "dir", "--verify"}, true, "--fleet and --verify exclude each other"},
      {{"--fleet", "dir", "--format", "prometheus"},
       true,
       "--format prometheus applies only to a benchmark run or --history-show; --fleet takes "
       "--format sheet, markdown, json, csv or html"},
      {{"--fleet", "dir", "--verify-first"},
       true,
       "--verify-first applies only to a benchmark run, not to --fleet"},
      {{"--soak", "10s", "--verify-first"},
       true,
       "--verify-first applies only to a benchmark run, not to --soak"},
  };
  // Several rows break more than one rule or could be worded in more than one way, so the table
  // also fixes which check speaks first. For example, --dump --format prometheus is told that
  // --format does not apply to --dump at all, while --history --format prometheus is told which
  // formats --history takes.
  for (const Case& c : cases) {
    const ParsedOptions parsed = Parse(c.arguments, c.fpu_present);
    // EXPECT is enough here, since nothing reads through options, and the remaining rows are still
    // checked after a failure. The expected text identifies the row.
    EXPECT_FALSE(parsed.options) << c.expected;
    EXPECT_EQ(parsed.error, c.expected);
    // This keeps the one-line rule even for a row whose expected text were itself written with a
    // line break.
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
  }
}

TEST(BenchOptionsTest, UsageNamesEveryOption) {
  const std::string_view usage = BenchUsageText();
  // The names are written out here instead of being read from BenchOptionNames(). An option that
  // vanished from both the table and the usage text would still satisfy the next test, but not
  // this one. The search finds plain substrings; the next test compares whole names.
  for (const char* name : {"--run", "--repetitions", "--min-time", "--pin", "--threads",
                           "--scaling", "--format", "--cp437", "--output", "--chart", "--verify",
                           "--modes", "--soak", "--dump", "--compare", "--help"}) {
    EXPECT_NE(usage.find(name), std::string_view::npos) << name;
  }
}

// The usage text is composed from the table of options; the test holds the
// text around the table to it as well: every option has its entry, and no
// description or closing line names an option that is not there.
TEST(BenchOptionsTest, UsageShowsExactlyTheOptionsOfTheTable) {
  // begin() and end() come from two separate calls, so BenchOptionNames() must refer to the same
  // storage each time. If it returned a fresh container by value, the two iterators would not
  // belong together. The set puts the names in order, which lets them be compared as a whole
  // further down.
  const std::set<std::string> table(BenchOptionNames().begin(), BenchOptionNames().end());
  // Without this check an empty table and an unrecognised usage layout would compare equal as two
  // empty sets. It also fixes that the table's names include their leading dashes.
  ASSERT_TRUE(table.contains("--run") && table.contains("--help"));
  // An entry line begins with two spaces and the option's usage form, its
  // description at column 26.
  constexpr std::size_t kDescriptionColumn = 26;
  // Digits are needed for --cp437 and the dash for names such as --min-time. Any other character
  // ends the name, so "--run=cpu" or "--run," gives "--run". An option with a capital letter or an
  // underscore in its name would be cut short here.
  const auto is_word_character = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  };
  // Two sets are kept because they answer to different rules: with_entry must equal the table,
  // while named only has to stay inside it.
  std::set<std::string> with_entry;
  std::set<std::string> named;
  // The stream needs a std::string, so the view is copied. With round brackets in place of the
  // braces, this line would declare a function.
  std::istringstream lines{std::string(BenchUsageText())};
  for (std::string line; std::getline(lines, line);) {
    std::size_t start = 0;
    while ((start = line.find("--", start)) != std::string::npos) {
      // The scan begins behind the two dashes just found. In "  --min-time N", start is 2 and end
      // moves from 4 to 12, so the word is the 10 characters of "--min-time".
      std::size_t end = start + 2;
      while (end < line.size() && is_word_character(line[end])) ++end;
      // An option's name stands after a space or a parenthesis.
      if (start == 0 || line[start - 1] == ' ' || line[start - 1] == '(') {
        // The condition tests start == 0 first, so line[start - 1] is not read in front of the
        // line. A double dash standing alone between spaces would be taken as the word "--" and
        // fail the table check, so the usage text cannot use one as punctuation.
        const std::string word = line.substr(start, end - start);
        named.insert(word);
        // The column limit keeps options mentioned in an entry's description from counting as
        // entries of their own. A line such as "  -h, --help" still counts for --help, as it
        // begins with "  -" and the name starts at column 6.
        if (line.starts_with("  -") && start < kDescriptionColumn) with_entry.insert(word);
      }
      // end is at least two past start, so the search always moves forward and the loop ends.
      start = end;
    }
  }
  // Equality works in both directions: an option without an entry fails, and so does an entry for
  // a name that is not in the table.
  EXPECT_EQ(with_entry, table);
  // This adds the names found in descriptions and in the lines around the table, which the
  // comparison above leaves out. EXPECT reports each unknown name instead of stopping at the
  // first.
  for (const std::string& name : named) {
    EXPECT_TRUE(table.contains(name)) << name << " is named in the usage text but is no option";
  }
}

}  // namespace
}  // namespace quibex::batch
