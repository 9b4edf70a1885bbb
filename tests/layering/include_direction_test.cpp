// Protects the layering: every include of every source file points down the
// folders (app -> batch -> {kernels, screen -> util} -> core -> platform),
// kernels and util do not know each other, the batch front end reaches no
// screen and no graphics library, the platform names no back end, and SDL,
// curses, libpng, librsvg, cairo and SQLite headers appear only in the one
// place that wraps each.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quibex {
namespace {

namespace fs = std::filesystem;

// The folders a source folder may include from, itself among them. A folder
// missing here is refused, so a new folder must take its place in the order.
struct FolderRule {
  std::string_view folder;
  std::vector<std::string_view> may_include;
};

const std::vector<FolderRule>& FolderRules() {
  static const std::vector<FolderRule> rules = {
      {"platform", {"platform"}},
      {"platform/graphics", {"platform", "platform/graphics"}},
      {"platform/headless", {"platform", "platform/graphics", "platform/headless"}},
      {"platform/sdl", {"platform", "platform/graphics", "platform/sdl"}},
      {"platform/terminal", {"platform", "platform/graphics", "platform/terminal"}},
      {"platform/svg_png", {"platform", "platform/svg_png"}},
      {"core", {"core", "platform"}},
      {"kernels", {"kernels", "core", "platform"}},
      {"util", {"util", "core", "platform"}},
      {"screen", {"screen", "util", "core", "platform", "platform/graphics"}},
      // quibex-bench: text <- verify <- measure <- report <- cli.
      {"batch/text", {"batch/text", "core", "platform"}},
      {"batch/verify", {"batch/verify", "batch/text", "kernels", "core", "platform"}},
      {"batch/measure",
       {"batch/measure", "batch/verify", "batch/text", "kernels", "core", "platform"}},
      {"batch/report",
       {"batch/report", "batch/measure", "batch/verify", "batch/text", "kernels", "util", "core",
        "platform"}},
      // The history sits above the report model, whose JSON it stores.
      {"batch/history",
       {"batch/history", "batch/report", "batch/measure", "batch/verify", "batch/text", "kernels",
        "util", "core", "platform"}},
      // The fleet sits above the report model, whose comparison it uses.
      {"batch/fleet",
       {"batch/fleet", "batch/report", "batch/measure", "batch/verify", "batch/text", "kernels",
        "util", "core", "platform"}},
      {"batch/cli",
       {"batch/cli", "batch/history", "batch/fleet", "batch/report", "batch/measure", "batch/verify",
        "batch/text", "kernels", "util", "core", "platform", "platform/svg_png"}},
      // The programs' mains hand the back ends' factories to the platform.
      {"app",
       {"app", "batch/cli", "kernels", "screen", "util", "core", "platform", "platform/graphics",
        "platform/sdl", "platform/terminal"}},
      {"bench", {"bench", "kernels", "core", "platform"}},
      // The icon painter draws with the program's own primitives; the
      // reference writer runs the checks of --verify; the completion writer
      // reads the table of options.
      {"tools",
       {"tools", "batch/cli", "batch/history", "batch/report", "batch/measure", "batch/verify",
        "batch/text", "kernels", "screen", "util", "core", "platform", "platform/graphics",
        "platform/headless"}},
  };
  return rules;
}

// A library header, by the start of its name, and the one folder that may
// include it.
struct LibraryRule {
  std::string_view header_prefix;
  std::string_view only_in;
};

constexpr std::array kLibraryRules = std::to_array<LibraryRule>({
    {"SDL", "platform/sdl"},
    {"curses.h", "platform/terminal"},
    {"ncurses", "platform/terminal"},
    {"term.h", "platform/terminal"},
    {"png.h", "platform/graphics"},
    {"librsvg", "platform/svg_png"},
    {"cairo", "platform/svg_png"},
    {"sqlite3.h", "batch/history"},
});

std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

enum class IncludeForm { Quoted, Angled };

// Whether the path names a header of our own tree: it starts with one of the
// folders of the layering. The include path finds those with either form.
bool InProjectFolder(std::string_view included) {
  const std::string_view top = included.substr(0, included.find('/'));
  if (top.size() == included.size()) return false;
  return std::any_of(FolderRules().begin(), FolderRules().end(), [&](const FolderRule& r) {
    return r.folder.substr(0, r.folder.find('/')) == top;
  });
}

// Why the include breaks the layering, or nothing when it does not.
std::optional<std::string> IncludeViolation(std::string_view source, std::string_view included,
                                            IncludeForm form) {
  const std::string folder = FolderOf(source);
  if (form == IncludeForm::Angled) {
    for (const LibraryRule& rule : kLibraryRules) {
      if (included.starts_with(rule.header_prefix) && folder != rule.only_in) {
        return std::string(source) + " includes <" + std::string(included) + ">, which only " +
               std::string(rule.only_in) + "/ may include";
      }
    }
    if (!InProjectFolder(included)) return std::nullopt;
  }
  const auto rule = std::find_if(FolderRules().begin(), FolderRules().end(),
                                 [&](const FolderRule& r) { return r.folder == folder; });
  if (rule == FolderRules().end()) {
    return std::string(source) + " is in the folder '" + folder +
           "', which has no place in the layering";
  }
  const std::string target = FolderOf(included);
  if (std::find(rule->may_include.begin(), rule->may_include.end(), target) ==
      rule->may_include.end()) {
    const bool angled = form == IncludeForm::Angled;
    return std::string(source) + " includes " + (angled ? "<" : "\"") + std::string(included) +
           (angled ? ">" : "\"") + ": " + folder + "/ may not reach " +
           (target.empty() ? std::string("a file outside the folders") : target + "/");
  }
  return std::nullopt;
}

TEST(IncludeDirectionTest, TheRulesRefuseWhatPointsUpOrSideways) {
  struct Case {
    const char* source;
    const char* included;
    IncludeForm form;
    bool allowed;
  };
  const Case cases[] = {
      {"core/scores.cpp", "platform/services.h", IncludeForm::Quoted, true},
      {"app/kernel_frame.cpp", "screen/cell_grid.h", IncludeForm::Quoted, true},
      {"screen/screens.cpp", "platform/graphics/graph.h", IncludeForm::Quoted, true},
      {"batch/report/report.cpp", "util/results_file.h", IncludeForm::Quoted, true},
      {"platform/sdl/sdl_display.cpp", "SDL.h", IncludeForm::Angled, true},
      {"platform/terminal/terminal_display.cpp", "curses.h", IncludeForm::Angled, true},
      {"platform/graphics/png_writer.cpp", "png.h", IncludeForm::Angled, true},
      {"kernels/int16_kernel.cpp", "vector", IncludeForm::Angled, true},
      // Upward.
      {"screen/screens.cpp", "app/program.h", IncludeForm::Quoted, false},
      {"core/catalogue.h", "kernels/generator.h", IncludeForm::Quoted, false},
      {"platform/services.cpp", "core/catalogue.h", IncludeForm::Quoted, false},
      // Sideways.
      {"kernels/int16_kernel.cpp", "util/clock_keys.h", IncludeForm::Quoted, false},
      {"util/clock_keys.cpp", "kernels/generator.h", IncludeForm::Quoted, false},
      // quibex-bench's folders point down too.
      {"batch/cli/bench_program.cpp", "batch/report/report.h", IncludeForm::Quoted, true},
      {"batch/measure/thread_runner.cpp", "batch/verify/kernel_records.h", IncludeForm::Quoted,
       true},
      {"batch/verify/kernel_check.cpp", "batch/measure/worker_pool.h", IncludeForm::Quoted, false},
      {"batch/report/report.cpp", "batch/cli/bench_options.h", IncludeForm::Quoted, false},
      {"batch/text/json.cpp", "batch/report/report.h", IncludeForm::Quoted, false},
      // The batch front end opens no display.
      {"batch/report/report.cpp", "screen/cell_grid.h", IncludeForm::Quoted, false},
      {"batch/report/report.cpp", "platform/graphics/graph.h", IncludeForm::Quoted, false},
      // The platform names no back end; the back ends do not know each other.
      {"platform/linux_platform.cpp", "platform/sdl/sdl_display.h", IncludeForm::Quoted, false},
      {"platform/sdl/sdl_display.cpp", "platform/terminal/terminal_display.h", IncludeForm::Quoted,
       false},
      // Libraries outside their back end.
      {"screen/screens.cpp", "SDL2/SDL.h", IncludeForm::Angled, false},
      {"app/program.cpp", "ncurses.h", IncludeForm::Angled, false},
      {"platform/sdl/sdl_display.cpp", "curses.h", IncludeForm::Angled, false},
      {"batch/report/report.cpp", "png.h", IncludeForm::Angled, false},
      {"platform/svg_png/svg_png_librsvg.cpp", "librsvg/rsvg.h", IncludeForm::Angled, true},
      {"batch/report/chart.cpp", "cairo.h", IncludeForm::Angled, false},
      {"batch/report/chart.cpp", "platform/svg_png/svg_png.h", IncludeForm::Quoted, false},
      // Our own headers in angle brackets follow the same folders.
      {"batch/report/report.cpp", "screen/cell_grid.h", IncludeForm::Angled, false},
      {"core/catalogue.h", "kernels/generator.h", IncludeForm::Angled, false},
      {"screen/screens.cpp", "platform/graphics/graph.h", IncludeForm::Angled, true},
      {"kernels/int16_kernel.cpp", "sys/mman.h", IncludeForm::Angled, true},
      // A folder outside the order.
      {"extras/helper.cpp", "core/catalogue.h", IncludeForm::Quoted, false},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> violation = IncludeViolation(c.source, c.included, c.form);
    EXPECT_EQ(!violation.has_value(), c.allowed)
        << c.source << " including " << c.included << ": " << violation.value_or("allowed");
  }
}

struct IncludeLine {
  std::string included;
  IncludeForm form = IncludeForm::Quoted;
};

// The header an #include line names, or nothing for any other line.
std::optional<IncludeLine> ParseInclude(std::string_view line) {
  auto skip_blanks = [&line] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skip_blanks();
  if (!line.starts_with('#')) return std::nullopt;
  line.remove_prefix(1);
  skip_blanks();
  if (!line.starts_with("include")) return std::nullopt;
  line.remove_prefix(7);
  skip_blanks();
  if (line.empty() || (line.front() != '"' && line.front() != '<')) return std::nullopt;
  const char close = line.front() == '"' ? '"' : '>';
  const IncludeForm form = close == '"' ? IncludeForm::Quoted : IncludeForm::Angled;
  line.remove_prefix(1);
  const std::size_t end = line.find(close);
  if (end == std::string_view::npos) return std::nullopt;
  return IncludeLine{std::string(line.substr(0, end)), form};
}

// Source files of the tree outside tests/ and the build folders.
std::vector<fs::path> SourceFiles(const fs::path& top) {
  std::vector<fs::path> files;
  for (auto entry = fs::recursive_directory_iterator(top);
       entry != fs::recursive_directory_iterator(); ++entry) {
    const std::string name = entry->path().filename().string();
    if (entry->is_directory() &&
        (name.starts_with("build") || name.starts_with(".") || name == "tests" || name == "out")) {
      entry.disable_recursion_pending();
      continue;
    }
    const std::string extension = entry->path().extension().string();
    if (entry->is_regular_file() && (extension == ".cpp" || extension == ".h")) {
      files.push_back(entry->path());
    }
  }
  return files;
}

TEST(IncludeDirectionTest, EverySourceFileIncludesOnlyDownward) {
  const fs::path top = QUIBEX_SOURCE_DIR;
  const std::vector<fs::path> files = SourceFiles(top);
  ASSERT_FALSE(files.empty()) << "no sources under " << top;
  int includes_seen = 0;
  for (const fs::path& file : files) {
    const std::string source = fs::relative(file, top).generic_string();
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      const std::optional<IncludeLine> include = ParseInclude(line);
      if (!include) continue;
      ++includes_seen;
      const std::optional<std::string> violation =
          IncludeViolation(source, include->included, include->form);
      EXPECT_FALSE(violation.has_value()) << *violation;
    }
  }
  // A parser that found nothing would pass every tree.
  EXPECT_GT(includes_seen, static_cast<int>(files.size()));
}

}  // namespace
}  // namespace quibex
