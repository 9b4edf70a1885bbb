// A report's text parsed into the JSON library's tree by simdjson, a
// packaged parser that reads JSON many times faster than the tree
// builder's own lexer: reading a fleet's thousands of reports is bound by
// it. The tree is the one the report's reader builds itself, with a member
// given twice marked as it marks it and each thread's own figures left out;
// any text simdjson does not take (malformed, nested beyond kMaxJsonNesting, a number beyond
// 64 bits) gets none, and the reader's own parse then tells what is wrong,
// so that the rules and messages stay the reader's.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace quibex::batch {

// The deepest nesting of objects and arrays a reader takes: a report nests
// ten levels at most (a step's test's threads' figures), and a text that
// nests deeper is refused while it is parsed, so that a hostile one costs no
// tree of millions of levels.
inline constexpr std::size_t kMaxJsonNesting = 32;

// unread: a member name whose values stay out of the tree. None when
// simdjson does not take the text, or the build has no simdjson.
std::optional<nlohmann::json> FastJsonTree(std::string_view text, std::string_view unread);

}  // namespace quibex::batch
