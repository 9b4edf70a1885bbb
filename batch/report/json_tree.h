// A report's text parsed into the JSON library's tree, by one of two back
// ends behind one function. simdjson, a packaged parser that reads JSON many
// times faster than the tree builder's own lexer (reading a fleet's
// thousands of reports is bound by it), parses where the build has it and it
// takes the text; any text it does not take (malformed, nested too deep, a
// number beyond 64 bits) is parsed by the JSON library's own parser, which
// then tells what is wrong, so that the rules and messages stay the
// reader's. Either builds the same tree.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "batch/measure/stop_source.h"

namespace quibex::batch {

// The deepest nesting of objects and arrays a reader takes: a report nests
// ten levels at most (a step's test's threads' figures), and a text that
// nests deeper is refused while it is parsed, so that a hostile one costs no
// tree of millions of levels.
inline constexpr std::size_t kMaxJsonNesting = 32;

// The line a parse that the stop ended gives.
inline constexpr std::string_view kStoppedError = "stopped by a request to quit";

// A member given twice stands in the tree as a binary value, which no JSON
// text can hold: reading it is refused, and a member nobody reads may repeat.
inline bool GivenTwice(const nlohmann::json& value) { return value.is_binary(); }

// The tree of the text, the values of every member named unread left out
// (what nobody reads of a large report costs no tree). None, with the line
// that says why in error, when the text is not JSON, nests deeper than
// kMaxJsonNesting, holds more objects and arrays than any report does, or
// the stop said yes: it is asked as the parse begins and every few thousand
// values after.
std::optional<nlohmann::json> ParseJsonTree(std::string_view text, std::string_view unread,
                                            const StopSource& stop, std::string& error);

}  // namespace quibex::batch
