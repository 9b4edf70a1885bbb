// A small JSON reader and the pieces of JSON writing that quibex-bench needs.
// The reader is strict: one value, RFC 8259 grammar, no trailing text, no
// duplicate keys, numbers that fit a double, nesting at most 64 deep. Every
// failure is one line naming where it happened.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quibex::batch {

class JsonValue {
 public:
  enum class Type { Null, Boolean, Number, String, Array, Object };

  Type type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  // Array elements, or object member values in the order written.
  std::vector<JsonValue> items;
  // Object member names, parallel to items.
  std::vector<std::string> names;

  bool IsNumber() const { return type == Type::Number; }
  bool IsString() const { return type == Type::String; }
  bool IsArray() const { return type == Type::Array; }
  bool IsObject() const { return type == Type::Object; }
  bool IsNull() const { return type == Type::Null; }
  // The member of that name, or nullptr (also when this is not an object).
  const JsonValue* Find(std::string_view name) const;
};

struct JsonParseResult {
  std::optional<JsonValue> value;
  // "line L, column C: what" when value is empty.
  std::string error;
};

JsonParseResult ParseJson(std::string_view text);

// The text between and including the double quotes, with the escapes JSON
// requires.
std::string JsonQuoted(std::string_view text);
// The shortest decimal that reads back as the same double; "null" for a
// value that JSON cannot hold (infinite or not a number).
std::string JsonNumber(double value);

}  // namespace quibex::batch
