// Text files, written whole or not at all: a file goes into a new file beside
// its own (output_file.h) that is renamed onto it when closed complete, so a
// failure never leaves a partial file, and a symbolic link of that name is
// replaced, never followed. A file that could not be written is remembered for the
// exit banner until a later write of that name succeeds.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/bounded_string.h"

namespace quibex {

struct TextFile;
TextFile* CreateTextFile(std::string_view name);
void WriteText(TextFile* file, std::string_view text);
void WriteLine(TextFile* file);  // CR LF
void CloseTextFile(TextFile* file);
// Files that could not be written since program start, one line each:
// the name and the reason.
struct FileFailure {
  BoundedString<32> name;
  BoundedString<80> reason;
};
std::size_t FileFailureCount();
const FileFailure& FileFailureAt(std::size_t index);

// Closes and removes what is open and forgets the failures: program start.
void ResetTextFilesForTest();

}  // namespace quibex
