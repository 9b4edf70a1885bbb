// The strict JSON reader and the writing helpers.
#include "batch/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace quibex::batch {

namespace {

constexpr int kMaxDepth = 64;

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  JsonParseResult Read() {
    JsonValue value;
    SkipSpace();
    if (!ReadValue(value, 0)) return Failure();
    SkipSpace();
    if (position_ != text_.size()) {
      Fail("unexpected text after the JSON value");
      return Failure();
    }
    return JsonParseResult{std::move(value), {}};
  }

 private:
  JsonParseResult Failure() {
    // Line and column of the failure, both from 1.
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < error_position_ && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return JsonParseResult{std::nullopt, "line " + std::to_string(line) + ", column " +
                                             std::to_string(column) + ": " + error_};
  }

  bool Fail(std::string message) {
    if (error_.empty()) {
      error_ = std::move(message);
      error_position_ = position_;
    }
    return false;
  }

  bool AtEnd() const { return position_ >= text_.size(); }
  char Peek() const { return text_[position_]; }

  void SkipSpace() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
      ++position_;
    }
  }

  bool ReadValue(JsonValue& value, int depth) {
    if (AtEnd()) return Fail("the text ends where a value should be (truncated?)");
    if (depth > kMaxDepth) return Fail("nesting deeper than 64 levels");
    const char c = Peek();
    if (c == '{') return ReadObject(value, depth);
    if (c == '[') return ReadArray(value, depth);
    if (c == '"') {
      value.type = JsonValue::Type::String;
      return ReadString(value.text);
    }
    if (c == '-' || (c >= '0' && c <= '9')) return ReadNumber(value);
    if (ReadWord("true")) {
      value.type = JsonValue::Type::Boolean;
      value.boolean = true;
      return true;
    }
    if (ReadWord("false")) {
      value.type = JsonValue::Type::Boolean;
      return true;
    }
    if (ReadWord("null")) {
      value.type = JsonValue::Type::Null;
      return true;
    }
    return Fail(std::string("unexpected character '") + c + "'");
  }

  bool ReadWord(std::string_view word) {
    if (text_.substr(position_, word.size()) != word) return false;
    position_ += word.size();
    return true;
  }

  bool ReadObject(JsonValue& value, int depth) {
    value.type = JsonValue::Type::Object;
    ++position_;  // '{'
    SkipSpace();
    if (!AtEnd() && Peek() == '}') {
      ++position_;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (AtEnd()) return Fail("the text ends inside an object (truncated?)");
      if (Peek() != '"') return Fail("expected a member name in double quotes");
      std::string name;
      const std::size_t name_position = position_;
      if (!ReadString(name)) return false;
      for (const std::string& existing : value.names) {
        if (existing == name) {
          position_ = name_position;
          return Fail("member \"" + name + "\" appears twice");
        }
      }
      SkipSpace();
      if (AtEnd()) return Fail("the text ends inside an object (truncated?)");
      if (Peek() != ':') return Fail("expected ':' after a member name");
      ++position_;
      SkipSpace();
      JsonValue member;
      if (!ReadValue(member, depth + 1)) return false;
      value.names.push_back(std::move(name));
      value.items.push_back(std::move(member));
      SkipSpace();
      if (AtEnd()) return Fail("the text ends inside an object (truncated?)");
      if (Peek() == ',') {
        ++position_;
        continue;
      }
      if (Peek() == '}') {
        ++position_;
        return true;
      }
      return Fail("expected ',' or '}' in an object");
    }
  }

  bool ReadArray(JsonValue& value, int depth) {
    value.type = JsonValue::Type::Array;
    ++position_;  // '['
    SkipSpace();
    if (!AtEnd() && Peek() == ']') {
      ++position_;
      return true;
    }
    for (;;) {
      SkipSpace();
      JsonValue element;
      if (!ReadValue(element, depth + 1)) return false;
      value.items.push_back(std::move(element));
      SkipSpace();
      if (AtEnd()) return Fail("the text ends inside an array (truncated?)");
      if (Peek() == ',') {
        ++position_;
        continue;
      }
      if (Peek() == ']') {
        ++position_;
        return true;
      }
      return Fail("expected ',' or ']' in an array");
    }
  }

  static void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  bool ReadHex4(std::uint32_t& code) {
    if (text_.size() - position_ < 4) return Fail("the text ends inside a \\u escape (truncated?)");
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[position_++];
      code <<= 4;
      if (h >= '0' && h <= '9')
        code |= static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        code |= static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        code |= static_cast<std::uint32_t>(h - 'A' + 10);
      else
        return Fail("a \\u escape needs four hexadecimal digits");
    }
    return true;
  }

  bool ReadString(std::string& out) {
    ++position_;  // opening quote
    for (;;) {
      if (AtEnd()) return Fail("the text ends inside a string (truncated?)");
      const char c = text_[position_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) {
        --position_;
        return Fail("a control character inside a string");
      }
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (AtEnd()) return Fail("the text ends inside a string (truncated?)");
      const char e = text_[position_++];
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t code = 0;
          if (!ReadHex4(code)) return false;
          if (code >= 0xD800 && code < 0xDC00) {
            std::uint32_t low = 0;
            if (!ReadWord("\\u") || !ReadHex4(low) || low < 0xDC00 || low >= 0xE000) {
              return Fail("a lone surrogate in a \\u escape");
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code < 0xE000) {
            return Fail("a lone surrogate in a \\u escape");
          }
          AppendUtf8(out, code);
          break;
        }
        default:
          --position_;
          return Fail(std::string("unknown escape '\\") + e + "'");
      }
    }
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  bool ReadNumber(JsonValue& value) {
    const std::size_t start = position_;
    auto digits = [&]() {
      const std::size_t first = position_;
      while (!AtEnd() && IsDigit(Peek())) ++position_;
      return position_ > first;
    };
    if (Peek() == '-') ++position_;
    if (AtEnd()) return Fail("the text ends inside a number (truncated?)");
    if (Peek() == '0') {
      ++position_;
      if (!AtEnd() && IsDigit(Peek())) return Fail("a number with a leading zero");
    } else if (!digits()) {
      return Fail("a '-' without digits");
    }
    if (!AtEnd() && Peek() == '.') {
      ++position_;
      if (!digits()) return Fail("a decimal point without digits after it");
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      ++position_;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++position_;
      if (!digits()) return Fail("an exponent without digits");
    }
    const std::string_view literal = text_.substr(start, position_ - start);
    double number = 0;
    const auto [stop, error] = std::from_chars(literal.data(), literal.data() + literal.size(),
                                               number, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
      // Beyond the largest double, or so small it would read as zero.
      position_ = start;
      return Fail("number " + std::string(literal) + " is out of range");
    } else if (error != std::errc() || stop != literal.data() + literal.size()) {
      position_ = start;
      return Fail("number " + std::string(literal) + " cannot be read");
    }
    value.type = JsonValue::Type::Number;
    value.number = number;
    return true;
  }

  std::string_view text_;
  std::size_t position_ = 0;
  std::string error_;
  std::size_t error_position_ = 0;
};

}  // namespace

const JsonValue* JsonValue::Find(std::string_view name) const {
  if (type != Type::Object) return nullptr;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return &items[i];
  }
  return nullptr;
}

JsonParseResult ParseJson(std::string_view text) { return JsonReader(text).Read(); }

std::string JsonQuoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"')
      out += "\\\"";
    else if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (byte < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "null";
  return std::string(buffer, end);
}

}  // namespace quibex::batch
