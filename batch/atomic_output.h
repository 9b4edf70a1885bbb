// quibex-bench's --output and --chart over the platform's writer
// (platform/output_file.h), which decides by what stands under a name how it
// is written: the paths it is given and the one-line messages of its
// failures.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/output_file.h"

namespace quibex::batch {

// Checks the target of --output or --chart and, for a FIFO or a device,
// opens it. Returns none with a one-line error (without the path) when it
// cannot be written.
std::optional<OutputFile> PrepareOutput(const std::string& path, std::string& error);

// Puts the whole text in place. False with a one-line error (without the
// path) when it could not; nothing of it is then left beside the target.
bool CommitOutputText(OutputFile& file, std::string_view text, std::string& error);

}  // namespace quibex::batch
