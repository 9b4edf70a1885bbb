// Text from the user or from a file as quibex-bench shows it in a message:
// control bytes, C1 controls and bytes that are not UTF-8 written as \xHH,
// so that no escape sequence reaches the terminal, and cut to a length, so
// that a huge value cannot flood it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quibex::batch {

// A value quoted in a message: at most this many characters of it.
inline constexpr std::size_t kQuotedCharacters = 60;
// A file name: never cut below the longest path the system opens.
inline constexpr std::size_t kPathCharacters = 4096;

// The text escaped and, when longer than max_characters, cut there with
// "..." after it.
std::string EscapedText(std::string_view text, std::size_t max_characters = kQuotedCharacters);
// EscapedText between the quote characters.
std::string QuotedText(std::string_view text, char quote);
// A file name as a message shows it.
std::string PathText(std::string_view path);

}  // namespace quibex::batch
