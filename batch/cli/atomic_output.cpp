// The outputs' messages and the same-file refusal.
#include "batch/cli/atomic_output.h"

#include <array>
#include <cstring>
#include <vector>

#include "batch/text/message_text.h"

namespace quibex::batch {

namespace {

enum class Reason { Told, Omitted };

struct StepText {
  OutputStep step;
  std::string_view text;
  Reason reason;
};

constexpr std::string_view kRefusedKind =
    "; quibex-bench writes only files, FIFOs and character devices";

// clang-format off
constexpr auto kStepTexts = std::to_array<StepText>({
    {OutputStep::DescriptorNotWritable, "names a descriptor that is not open for writing", Reason::Omitted},
    {OutputStep::Inspect,               "cannot use it",                                   Reason::Told},
    {OutputStep::FifoWithoutReader,     "is a FIFO that nobody reads",                     Reason::Omitted},
    {OutputStep::OpenStream,            "cannot open it",                                  Reason::Told},
    {OutputStep::ChangedWhileOpened,    "changed while it was opened",                     Reason::Omitted},
    {OutputStep::Directory,             "is a directory",                                  Reason::Omitted},
    {OutputStep::BlockDevice,           "is a block device",                               Reason::Omitted},
    {OutputStep::Socket,                "is a socket",                                     Reason::Omitted},
    {OutputStep::OtherKind,             "is not a regular file",                           Reason::Omitted},
    {OutputStep::NoFileBeside,          "cannot create a file beside it",                  Reason::Told},
    {OutputStep::StickyDirectory,
     "cannot replace it: the directory is sticky and neither it nor the file is yours",   Reason::Omitted},
    {OutputStep::OthersFileInStickyDirectory,
     "belongs to another user, in a sticky directory that anyone may write to",             Reason::Omitted},
    {OutputStep::Create,                "cannot create it",                                Reason::Told},
    {OutputStep::Write,                 "cannot write it",                                 Reason::Told},
    {OutputStep::Stopped,               "stopped by a request to quit while writing it",   Reason::Omitted},
    {OutputStep::ReaderGone,            "cannot write it",                                 Reason::Told},
    {OutputStep::Replace,               "cannot put it in place",                          Reason::Told},
});
// clang-format on

constexpr bool EveryStepHasItsRow() {
  for (std::size_t i = 0; i < kStepTexts.size(); ++i) {
    if (static_cast<std::size_t>(kStepTexts[i].step) != i) return false;
  }
  return kStepTexts.size() == static_cast<std::size_t>(OutputStep::Replace) + 1;
}
static_assert(EveryStepHasItsRow(), "one row per step, in the order of the steps");

std::string FailureText(const OutputFailure& failure) {
  const StepText& row = kStepTexts[static_cast<std::size_t>(failure.step)];
  std::string text(row.text);
  if (row.reason == Reason::Told) text += std::string(": ") + std::strerror(failure.error_number);
  const bool refused_kind = failure.step == OutputStep::BlockDevice ||
                            failure.step == OutputStep::Socket ||
                            failure.step == OutputStep::OtherKind;
  if (refused_kind) text += kRefusedKind;
  return text;
}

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
                                           int standard_output) {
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
  std::vector<const std::string*> inputs;
  if (options.action == BenchAction::Compare) {
    inputs = {&options.compare_a_path, &options.compare_b_path};
  } else if (options.action == BenchAction::Fleet) {
    // A directory's files are told apart as they are read.
    for (const std::string& input : options.fleet_inputs) inputs.push_back(&input);
  }
  const std::string action = options.action == BenchAction::Fleet ? "--fleet" : "--compare";
  for (const std::string* input : inputs) {
    const FileIdentity read = IdentifyInput(*input);
    for (const NamedFile& file : written) {
      if (file.identity.IsSameFileAs(read)) {
        return file.words + " and the input " + PathText(*input) + " of " + action +
               " name the same file";
      }
    }
  }
  return std::nullopt;
}

}  // namespace quibex::batch
