// What quibex-bench adds to the JSON library's writer: numbers as the
// shortest decimal that reads back as the same double, which the library's
// own does not always find (it writes 40.146414343 as 40.146414342999996),
// and a layout that keeps a list of numbers on one line, so that a report
// of many samples stays small and readable.
#pragma once

#include <iosfwd>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace quibex::batch {

// The shortest decimal that reads back as the same double; "null" for a
// value that JSON cannot hold (infinite or not a number).
std::string JsonNumber(double value);

// The document and a line end. An object or array that holds no object or
// array is written on one line; any other holds one member a line, indented
// by two spaces a level. Every string, member names too, is made well-formed
// UTF-8 first (WellFormedText), so that every JSON reader takes the text.
void WriteJsonDocument(std::ostream& out, const nlohmann::ordered_json& document);

// The document that WriteJsonDocument wrote as document_text with one
// member more at its end, byte for byte as it would write the document that
// holds the member, without the document being laid out again. The document
// must be an object that holds an object or array, which is laid out one
// member a line.
void WriteJsonDocumentWithMember(std::ostream& out, std::string_view document_text,
                                 std::string_view name, const nlohmann::ordered_json& value);

}  // namespace quibex::batch
