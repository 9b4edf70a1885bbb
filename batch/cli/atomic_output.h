// quibex-bench's --output and --chart over the platform's writer
// (platform/output_file.h), which decides by what stands under a name how it
// is written: the paths it is given, the one-line messages of its failures,
// and the refusal of an output that would destroy an input or the other
// output.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/cli/bench_options.h"
#include "platform/output_file.h"

namespace quibex::batch {

// Checks the target of --output or --chart and, for a FIFO or a device,
// opens it. Returns none with a one-line error (without the path) when it
// cannot be written.
std::optional<OutputFile> PrepareOutput(const std::string& path, std::string& error);

// Puts the whole text in place. False with a one-line error (without the
// path) when it could not; nothing of it is then left beside the target.
bool CommitOutputText(OutputFile& file, std::string_view text, std::string& error);

// A file the run reads or keeps beside the inputs its options name: the
// history and the files beside it, the baseline of --against. words name it
// in a message ("the history h.sqlite").
struct KeptOrReadFile {
  std::string words;
  FileIdentity identity;
};

// The one-line refusal when two of the files the run writes or reads are one
// file that a write could destroy: the output (its file, or standard output
// when standard_output is its descriptor), the chart, the inputs of
// --compare, --fleet and --against, and the files given in kept. None when
// they are all apart. Files are told by device and inode, a name not yet
// made by its directory's and its name.
std::optional<std::string> SameFileRefusal(const BenchOptions& options,
                                           const std::optional<OutputFile>& output,
                                           const std::optional<OutputFile>& chart,
                                           int standard_output,
                                           const std::vector<KeptOrReadFile>& kept = {});

}  // namespace quibex::batch
