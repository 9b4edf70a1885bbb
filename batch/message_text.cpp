// Escaping and cutting text for messages.
#include "batch/message_text.h"

#include <cstdint>

namespace quibex::batch {

namespace {

// The length of the valid UTF-8 sequence at the start of text that encodes
// a printable character (not a C1 control), or 0.
std::size_t PrintableSequence(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code < 0xE000;
  if (overlong || surrogate || code > 0x10FFFF || code < 0xA0) return 0;
  return length;
}

}  // namespace

std::string EscapedText(std::string_view text, std::size_t max_characters) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (characters == max_characters) {
      out += "...";
      break;
    }
    const std::size_t length = PrintableSequence(text.substr(at));
    if (length > 0) {
      out.append(text.substr(at, length));
      at += length;
    } else {
      const auto byte = static_cast<unsigned char>(text[at]);
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
      ++at;
    }
    ++characters;
  }
  return out;
}

std::string QuotedText(std::string_view text, char quote) {
  return quote + EscapedText(text) + quote;
}

std::string PathText(std::string_view path) { return EscapedText(path, kPathCharacters); }

}  // namespace quibex::batch
