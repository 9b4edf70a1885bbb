// Escaping and cutting text for messages.
#include "batch/text/message_text.h"

#include <cstdint>

namespace quibex::batch {

namespace {

struct Utf8Character {
  // 0 when the text does not start with a well-formed sequence.
  std::size_t length = 0;
  std::uint32_t code = 0;
};

// The well-formed UTF-8 sequence at the start of text: no overlong form, no
// surrogate, nothing beyond U+10FFFF.
Utf8Character FirstCharacter(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {1, lead};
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
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return {};
    code = (code << 6) | (next & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code < 0xE000;
  if (overlong || surrogate || code > 0x10FFFF) return {};
  return {length, code};
}

// The length of the well-formed sequence at the start of text that encodes
// a printable character (no C0 or C1 control, no DEL), or 0.
std::size_t PrintableSequence(std::string_view text) {
  const Utf8Character character = FirstCharacter(text);
  if (character.code < 0x20 || (character.code >= 0x7F && character.code < 0xA0)) return 0;
  return character.length;
}

void AppendEscapedByte(std::string& out, char c, std::string_view prefix) {
  constexpr char kHex[] = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(c);
  out += prefix;
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

}  // namespace

std::string EscapedText(std::string_view text, std::size_t max_characters) {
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
      AppendEscapedByte(out, text[at], "\\x");
      ++at;
    }
    ++characters;
  }
  return out;
}

std::size_t ShownCharacters(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++characters) {
    const std::size_t length = FirstCharacter(text.substr(at)).length;
    at += length > 0 ? length : 1;
  }
  return characters;
}

std::string EscapedTextWithin(std::string_view text, std::size_t columns) {
  // Each escaped byte shows four characters for one, so the cut is found
  // by trying shorter ones.
  for (std::size_t cut = columns;; --cut) {
    std::string shown = EscapedText(text, cut);
    if (ShownCharacters(shown) <= columns || cut == 0) return shown;
  }
}

bool IsWellFormedUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = FirstCharacter(text.substr(at)).length;
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string WellFormedText(std::string_view text, ByteEscape escape) {
  const std::string_view prefix = escape == ByteEscape::InJsonString ? "\\\\x" : "\\x";
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = FirstCharacter(text.substr(at)).length;
    if (length > 0) {
      out.append(text.substr(at, length));
      at += length;
    } else {
      AppendEscapedByte(out, text[at], prefix);
      ++at;
    }
  }
  return out;
}

std::string QuotedText(std::string_view text, char quote) {
  return quote + EscapedText(text) + quote;
}

std::string PathText(std::string_view path) { return EscapedText(path, kPathCharacters); }

std::string ShellWordsText(const std::vector<std::string>& arguments,
                           std::size_t max_characters) {
  constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./:=,+@%-";
  std::string words;
  for (const std::string& argument : arguments) {
    if (!words.empty()) words += ' ';
    if (!argument.empty() && argument.find_first_not_of(kPlain) == std::string::npos) {
      words += EscapedText(argument, max_characters);
      continue;
    }
    std::string quoted = "'";
    for (const char c : argument) {
      if (c == '\'') {
        quoted += "'\\''";
      } else {
        quoted += c;
      }
    }
    quoted += '\'';
    words += EscapedText(quoted, max_characters);
  }
  return words;
}

std::string CountText(std::int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace quibex::batch
