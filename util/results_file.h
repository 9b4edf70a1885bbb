// The result sheet of a completed run: a box-drawn table of 15 lines, each
// ended by CR LF, written to the numbered file quibexNN.res in the current
// directory, and the same sheet as text for the batch front end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/bench_state.h"
#include "platform/bounded_string.h"

namespace quibex {

// The 19 characters of the header line after the product name.
inline constexpr std::string_view kResultsCredit = "Processor benchmark";
static_assert(kResultsCredit.size() == 19);

// Advances FileCounter (99 wraps to 0), then writes BenchState's sheet to
// "quibex" + the counter in two digits + ".res" through the text-file
// services, which replace the file only when it is complete and remember a
// failure for the exit banner. Reports nothing itself.
void WriteResultsFile();

// "quibex07.res" for 7.
BoundedString<16> ResultsFileName(std::uint8_t file_counter);

// How the box-drawing characters are written: single code page 437 bytes,
// as in the results file, or UTF-8 for a modern terminal.
enum class BoxCharset { Cp437, Utf8 };

// The results file's layout, byte for byte, in which a value longer than its
// lead allows (a score of 7 digits) pushes its own line's right frame out;
// or a closed frame, whose value column right-aligns every value, so that
// every line is as wide as the others.
enum class SheetFrame { AsResultsFile, Closed };

// The sheet of the state's latest run: the lines of the results file (CR LF
// included), in the given frame.
std::string FormatResultsSheet(const BenchStateRecord& state, BoxCharset charset,
                               SheetFrame frame = SheetFrame::AsResultsFile);

}  // namespace quibex
