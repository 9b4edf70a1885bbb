// Writing a JSON document as quibex-bench lays it out.
#include "batch/text/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string_view>
#include <system_error>

#include "batch/text/message_text.h"

namespace quibex::batch {

namespace {

using Json = nlohmann::ordered_json;

void WriteString(std::ostream& out, std::string_view text) {
  out << Json(WellFormedText(text)).dump();
}

void WriteScalar(std::ostream& out, const Json& value) {
  if (value.is_number_float()) {
    out << JsonNumber(value.get<double>());
  } else if (value.is_string()) {
    WriteString(out, value.get_ref<const std::string&>());
  } else {
    out << value.dump();
  }
}

void WriteValue(std::ostream& out, const Json& value, std::size_t depth) {
  if (!value.is_structured()) {
    WriteScalar(out, value);
    return;
  }
  const bool object = value.is_object();
  const bool one_line = std::none_of(value.begin(), value.end(),
                                     [](const Json& item) { return item.is_structured(); });
  out << (object ? '{' : '[');
  std::size_t written = 0;
  for (auto item = value.begin(); item != value.end(); ++item, ++written) {
    if (written > 0) out << (one_line ? ", " : ",");
    if (!one_line) out << '\n' << std::string(2 * (depth + 1), ' ');
    if (object) {
      WriteString(out, item.key());
      out << ": ";
    }
    WriteValue(out, *item, depth + 1);
  }
  if (!one_line && written > 0) out << '\n' << std::string(2 * depth, ' ');
  out << (object ? '}' : ']');
}

}  // namespace

std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "null";
  return std::string(buffer, end);
}

void WriteJsonDocument(std::ostream& out, const nlohmann::ordered_json& document) {
  WriteValue(out, document, 0);
  out << '\n';
}

void WriteJsonDocumentWithMember(std::ostream& out, std::string_view document_text,
                                 std::string_view name, const nlohmann::ordered_json& value) {
  // An object laid out one member a line ends with its closing on a line of
  // its own; the member goes before it, after a comma, as a member of the
  // first level.
  constexpr std::string_view kClosing = "\n}\n";
  out << document_text.substr(0, document_text.size() - kClosing.size()) << ",\n  ";
  WriteString(out, name);
  out << ": ";
  WriteValue(out, value, 1);
  out << kClosing;
}

}  // namespace quibex::batch
