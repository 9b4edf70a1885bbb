// Text from the user or from a file as quibex-bench shows it in a message:
// control bytes, C1 controls and bytes that are not UTF-8 written as \xHH,
// so that no escape sequence reaches the terminal, and cut to a length, so
// that a huge value cannot flood it. Text from the machine that a report
// holds gets the same \xHH for its bytes that are not UTF-8, and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quibex::batch {

// A value quoted in a message: at most this many characters of it.
inline constexpr std::size_t kQuotedCharacters = 60;
// A file name: never cut below the longest path the system opens.
inline constexpr std::size_t kPathCharacters = 4096;

// The text escaped and, when longer than max_characters, cut there with
// "..." after it.
std::string EscapedText(std::string_view text, std::size_t max_characters = kQuotedCharacters);
// EscapedText cut so that all it shows, each \xHH and the "..." included,
// takes at most `columns` characters: for a column of a table.
std::string EscapedTextWithin(std::string_view text, std::size_t columns);
// The characters a text shows: its UTF-8 sequences, each counted once.
std::size_t ShownCharacters(std::string_view text);
// EscapedText between the quote characters.
std::string QuotedText(std::string_view text, char quote);
// A file name as a message shows it.
std::string PathText(std::string_view path);

// Arguments as a shell would take them back, each escaped as a message
// shows text (control bytes as \xHH, cut at max_characters): an argument
// of plain characters as it is, any other between single quotes.
std::string ShellWordsText(const std::vector<std::string>& arguments,
                           std::size_t max_characters = kQuotedCharacters);

// A count and its noun in the form the count takes: "1 repetition",
// "2 repetitions", "0 repetitions".
std::string CountText(std::int64_t count, std::string_view one, std::string_view many);

// True when every byte of the text belongs to well-formed UTF-8.
bool IsWellFormedUtf8(std::string_view text);

// How WellFormedText writes a byte that is not UTF-8: as the text \xHH, or
// as it stands inside a JSON string (\\xHH), which reads back as that text.
enum class ByteEscape { Text, InJsonString };

// The text with every byte that is not part of well-formed UTF-8 written as
// \xHH, as a message shows it, and nothing else changed or cut: text from
// the machine (a processor name from /proc/cpuinfo may be Latin-1) as a
// report holds it, so that every JSON reader takes the report.
std::string WellFormedText(std::string_view text, ByteEscape escape = ByteEscape::Text);

}  // namespace quibex::batch
