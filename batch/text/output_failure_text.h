// The one-line texts of the writer's failures and refusals, for every file
// quibex-bench writes or keeps: its outputs, and the history and the files
// beside it.
#pragma once

#include <string>

#include "platform/output_file.h"

namespace quibex::batch {

// What the file is to the program: an output (written, or written into) or
// a file kept in place (the history).
enum class FileUse { Output, Kept };

// The failure as a message says it after the file's name, without the name:
// "is a directory", "cannot create it: Permission denied".
std::string OutputFailureText(const OutputFailure& failure, FileUse use = FileUse::Output);

}  // namespace quibex::batch
