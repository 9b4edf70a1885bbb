// The pieces of quibex-bench's GitHub-flavoured Markdown: a table's header,
// its alignment row and its rows, and text from outside (a processor's or a
// host's name, a file name) made inert, so that it can neither break a table
// nor become a link, an emphasis or HTML.
#pragma once

#include <cstddef>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "batch/text/text_table.h"

namespace quibex::batch {

// The header line and the alignment line of a table.
void WriteMarkdownHeader(std::ostream& out, std::span<const TableColumn> columns);
// One row; the cells must already be Markdown (MarkdownText for text from
// outside).
void WriteMarkdownRow(std::ostream& out, std::span<const std::string> cells);

// Text from outside as a table cell shows it: escaped as a message shows it
// (control and malformed bytes as \xHH, cut at max_characters), then every
// ASCII punctuation character behind a backslash, which Markdown shows as
// the character itself.
std::string MarkdownText(std::string_view text, std::size_t max_characters = 200);

}  // namespace quibex::batch
