// simdjson's document as the JSON library's tree.
#include "batch/report/json_tree.h"

#if QUIBEX_WITH_SIMDJSON
#include <simdjson.h>
#endif

#include <cstdint>
#include <string>

namespace quibex::batch {

#if QUIBEX_WITH_SIMDJSON

namespace {

using Json = nlohmann::json;

// The element's value, of the type its kind says it holds.
template <class Value>
Value Scalar(const simdjson::dom::element& element) {
  Value value{};
  if (element.get(value) != simdjson::SUCCESS) return Value{};
  return value;
}

Json TreeOf(const simdjson::dom::element& element, std::string_view unread) {
  switch (element.type()) {
    case simdjson::dom::element_type::ARRAY: {
      simdjson::dom::array items;
      Json array = Json::array();
      if (element.get_array().get(items) != simdjson::SUCCESS) return array;
      for (const simdjson::dom::element item : items) array.push_back(TreeOf(item, unread));
      return array;
    }
    case simdjson::dom::element_type::OBJECT: {
      simdjson::dom::object members;
      Json object = Json::object();
      if (element.get_object().get(members) != simdjson::SUCCESS) return object;
      for (const simdjson::dom::key_value_pair member : members) {
        if (member.key == unread) continue;
        const std::string name(member.key);
        const auto found = object.find(name);
        // As the reader's own tree: a member given twice is a binary value,
        // which no JSON text can hold, so that reading it is refused.
        if (found != object.end()) {
          *found = Json::binary({});
        } else {
          object[name] = TreeOf(member.value, unread);
        }
      }
      return object;
    }
    case simdjson::dom::element_type::INT64:
      return Scalar<std::int64_t>(element);
    case simdjson::dom::element_type::UINT64:
      return Scalar<std::uint64_t>(element);
    case simdjson::dom::element_type::DOUBLE:
      return Scalar<double>(element);
    case simdjson::dom::element_type::STRING:
      return std::string(Scalar<std::string_view>(element));
    case simdjson::dom::element_type::BOOL:
      return Scalar<bool>(element);
    case simdjson::dom::element_type::NULL_VALUE:
      break;
  }
  return nullptr;
}

}  // namespace

std::optional<nlohmann::json> FastJsonTree(std::string_view text, std::string_view unread) {
  // One parser per thread keeps its buffers from report to report.
  thread_local simdjson::dom::parser parser;
  // The depth is the parser's own setting, which a larger text's allocation
  // keeps.
  if (parser.max_depth() != kMaxJsonNesting &&
      parser.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, kMaxJsonNesting) !=
          simdjson::SUCCESS) {
    return std::nullopt;
  }
  simdjson::dom::element root;
  if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  return TreeOf(root, unread);
}

#else

std::optional<nlohmann::json> FastJsonTree(std::string_view, std::string_view) {
  return std::nullopt;
}

#endif

}  // namespace quibex::batch
