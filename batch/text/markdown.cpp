// Markdown tables.
#include "batch/text/markdown.h"

#include "batch/text/message_text.h"

namespace quibex::batch {

void WriteMarkdownHeader(std::ostream& out, std::span<const TableColumn> columns) {
  out << '|';
  for (const TableColumn& column : columns) out << ' ' << column.title << " |";
  out << "\n|";
  for (const TableColumn& column : columns) {
    out << (column.alignment == ColumnAlignment::Right ? " ---: |" : " --- |");
  }
  out << '\n';
}

void WriteMarkdownRow(std::ostream& out, std::span<const std::string> cells) {
  out << '|';
  for (const std::string& cell : cells) out << ' ' << cell << " |";
  out << '\n';
}

std::string MarkdownText(std::string_view text, std::size_t max_characters) {
  // Punctuation that inline Markdown never acts on inside a table cell
  // stays as it is, so that "Intel(R) Core(TM) i7-8700 @ 3.20GHz" stays
  // readable; everything else that could start emphasis, code, a link, an
  // entity, HTML or a new cell goes behind a backslash. The colon and the
  // at sign are escaped because an autolink needs them ("https:", a mail
  // address), and a point after "www" because that is the other autolink.
  constexpr std::string_view kInert = " .,;-()/+=%'\"?";
  std::string markdown;
  for (const char c : EscapedText(text, max_characters)) {
    const bool letter_or_digit =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    const bool ascii = static_cast<unsigned char>(c) < 0x80;
    bool escape = ascii && !letter_or_digit && kInert.find(c) == std::string_view::npos;
    if (c == '.' && markdown.size() >= 3) {
      std::string last = markdown.substr(markdown.size() - 3);
      for (char& l : last) l = static_cast<char>(l | 0x20);
      escape = escape || last == "www";
    }
    if (escape) markdown += '\\';
    markdown += c;
  }
  return markdown;
}

}  // namespace quibex::batch
