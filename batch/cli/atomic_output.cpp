// The outputs' messages and the same-file refusal.
#include "batch/cli/atomic_output.h"

#include <array>
#include <cstring>
#include <vector>

#include "batch/text/message_text.h"
#include "batch/text/output_failure_text.h"

namespace quibex::batch {

namespace {

std::string FailureText(const OutputFailure& failure) { return OutputFailureText(failure); }

// A file of the run as a refusal names it, and what it is.
struct NamedFile {
  std::string words;
  FileIdentity identity;
};

}  // namespace

std::optional<OutputFile> PrepareOutput(const std::string& path, std::string& error) {
  OutputFile file;
  if (file.Prepare(path, TargetRule::ByKind)) return file;
  error = FailureText(file.Failure());
  return std::nullopt;
}

bool CommitOutputText(OutputFile& file, std::string_view text, std::string& error) {
  if (file.CommitText(text)) return true;
  error = FailureText(file.Failure());
  return false;
}

std::optional<std::string> SameFileRefusal(const BenchOptions& options,
                                           const std::optional<OutputFile>& output,
                                           const std::optional<OutputFile>& chart,
                                           int standard_output,
                                           const std::vector<KeptOrReadFile>& kept) {
  std::vector<NamedFile> written;
  if (output) {
    written.push_back({"--output " + PathText(options.output_path), output->Identity()});
  } else if (standard_output >= 0) {
    written.push_back({"standard output", IdentifyDescriptor(standard_output)});
  }
  if (chart) {
    // Whichever is written second would destroy the first.
    if (!written.empty() && chart->Identity().IsSameFileAs(written.front().identity)) {
      if (output) return "--chart and --output name the same file";
      return "--chart " + PathText(options.chart_path) + " and standard output name the same file";
    }
    written.push_back({"--chart " + PathText(options.chart_path), chart->Identity()});
  }
  std::vector<KeptOrReadFile> read;
  auto add_input = [&read](const std::string& path, std::string_view action) {
    read.push_back(
        {"the input " + PathText(path) + " of " + std::string(action), IdentifyInput(path)});
  };
  if (options.action == BenchAction::Compare) {
    add_input(options.compare_a_path, "--compare");
    add_input(options.compare_b_path, "--compare");
  } else if (options.action == BenchAction::Fleet) {
    // A directory's files are told apart as they are read.
    for (const std::string& input : options.fleet_inputs) add_input(input, "--fleet");
  }
  // A gate's baseline that its own failing run replaced would pass the
  // same command the next time.
  if (options.action == BenchAction::Run && options.against &&
      options.against->kind == ReportSourceKind::File) {
    add_input(options.against->path, "--against");
  }
  read.insert(read.end(), kept.begin(), kept.end());
  for (const KeptOrReadFile& input : read) {
    for (const NamedFile& file : written) {
      if (file.identity.IsSameFileAs(input.identity)) {
        return file.words + " and " + input.words + " name the same file";
      }
    }
  }
  return std::nullopt;
}

}  // namespace quibex::batch
