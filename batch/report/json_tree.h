// A report's text parsed into the JSON library's tree by simdjson, a
// packaged parser that reads JSON many times faster than the tree
// builder's own lexer: reading a fleet's thousands of reports is bound by
// it. The tree is the one the report's reader builds itself, with a member
// given twice marked as it marks it and each thread's own figures left out;
// any text simdjson does not take (malformed, too deep, a number beyond
// 64 bits) gets none, and the reader's own parse then tells what is wrong,
// so that the rules and messages stay the reader's.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace quibex::batch {

// unread: a member name whose values stay out of the tree. None when
// simdjson does not take the text, or the build has no simdjson.
std::optional<nlohmann::json> FastJsonTree(std::string_view text, std::string_view unread);

}  // namespace quibex::batch
