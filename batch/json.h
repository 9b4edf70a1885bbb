// The pieces of JSON writing that quibex-bench needs. Reading goes through a
// packaged parser (report_json.cpp).
#pragma once

#include <string>
#include <string_view>

namespace quibex::batch {

// The text between and including the double quotes, with the escapes JSON
// requires.
std::string JsonQuoted(std::string_view text);
// The shortest decimal that reads back as the same double; "null" for a
// value that JSON cannot hold (infinite or not a number).
std::string JsonNumber(double value);

}  // namespace quibex::batch
