// The two parse back ends and the one function in front of them: a look at
// a large text's shape first, then simdjson's document as the JSON
// library's tree, else the library's own parser fed event by event.
#include "batch/report/json_tree.h"

#if QUIBEX_WITH_SIMDJSON
#include <simdjson.h>
#endif

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "batch/text/message_text.h"

namespace quibex::batch {

namespace {

using Json = nlohmann::json;

// Values are counted, and the stop asked each time this many more came.
constexpr std::uint64_t kEventsBetweenStopChecks = 4096;

// ---- simdjson ----

#if QUIBEX_WITH_SIMDJSON

// The element's value, of the type its kind says it holds.
template <class Value>
Value Scalar(const simdjson::dom::element& element) {
  Value value{};
  if (element.get(value) != simdjson::SUCCESS) return Value{};
  return value;
}

// Builds the library's tree from simdjson's document, asking the stop as
// the event parser does: as it begins, and after every few thousand values.
// The values are counted an object or array at a time, so that a number
// costs no count of its own.
class DocumentTree {
 public:
  DocumentTree(std::string_view unread, const StopSource& stop) : unread_(unread), stop_(stop) {}

  // Set once the stop said yes; the tree is then left unfinished.
  bool stopped = false;

  Json TreeOf(const simdjson::dom::element& element) {
    switch (element.type()) {
      case simdjson::dom::element_type::ARRAY: {
        simdjson::dom::array items;
        Json array = Json::array();
        if (element.get_array().get(items) != simdjson::SUCCESS || !Count(items.size())) {
          return array;
        }
        for (const simdjson::dom::element item : items) array.push_back(TreeOf(item));
        return array;
      }
      case simdjson::dom::element_type::OBJECT: {
        simdjson::dom::object members;
        Json object = Json::object();
        if (element.get_object().get(members) != simdjson::SUCCESS || !Count(members.size())) {
          return object;
        }
        for (const simdjson::dom::key_value_pair member : members) {
          if (member.key == unread_) continue;
          const std::string name(member.key);
          const auto found = object.find(name);
          // As the event parser's tree: a member given twice is marked.
          if (found != object.end()) {
            *found = Json::binary({});
          } else {
            object[name] = TreeOf(member.value);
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

 private:
  // Counts the values of an object or array, asking the stop once the
  // count has passed the next ask; false once the stop said yes.
  bool Count(std::size_t values) {
    if (stopped) return false;
    values_ += values + 1;
    if (values_ < next_ask_) return true;
    next_ask_ = values_ + kEventsBetweenStopChecks;
    stopped = stop_.Asked();
    return !stopped;
  }

  std::string_view unread_;
  const StopSource& stop_;
  std::uint64_t values_ = 0;
  std::uint64_t next_ask_ = 0;
};

// The tree of a text simdjson takes; none when it does not take it, or the
// stop said yes (stopped then set).
std::optional<Json> FastJsonTree(std::string_view text, std::string_view unread,
                                 const StopSource& stop, bool& stopped) {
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
  DocumentTree tree(unread, stop);
  Json built = tree.TreeOf(root);
  if (tree.stopped || stop.Asked()) {
    stopped = true;
    return std::nullopt;
  }
  return built;
}

#else

std::optional<Json> FastJsonTree(std::string_view, std::string_view, const StopSource&, bool&) {
  return std::nullopt;
}

#endif

// ---- The JSON library's own parser ----

// More objects and arrays than any report holds (a run of an hour holds a
// few dozen, a scaling run a few hundred). Each costs both parsers tens of
// bytes against its two of text, so a text of millions of empty arrays
// would take gigabytes before the reader could refuse it.
constexpr std::size_t kMaxJsonContainers = 1 << 16;

// Why a text's shape is refused before it is parsed, and at which byte.
struct ShapeRefusal {
  std::size_t at = 0;
  std::string reason;
};

std::string NestingError() {
  return "nested deeper than " + std::to_string(kMaxJsonNesting) + " levels, as no report is";
}

// The byte at which the text's objects and arrays nest deeper than a
// reader takes, or outnumber what any report holds; none when they do not.
// One pass over the bytes, before either parser has built anything for
// them: a hostile text costs its own size and nothing more.
std::optional<ShapeRefusal> RefusedShape(std::string_view text) {
  // The bytes that matter outside a string, and inside one; every other byte
  // is passed over with one look in a table.
  static constexpr auto kMatters = [] {
    std::array<std::uint8_t, 256> table{};
    for (const unsigned char c : std::string_view("[]{}\"")) table[c] |= 1;
    for (const unsigned char c : std::string_view("\"\\")) table[c] |= 2;
    return table;
  }();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t depth = 0;
  std::size_t containers = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if ((kMatters[bytes[i]] & 1) == 0) continue;
    switch (bytes[i]) {
      case '"':
        // To the string's closing quote, an escaped character skipped.
        for (++i; i < size; ++i) {
          if ((kMatters[bytes[i]] & 2) == 0) continue;
          if (bytes[i] == '"') break;
          ++i;
        }
        break;
      case '[':
      case '{':
        if (++depth > kMaxJsonNesting) return ShapeRefusal{i, NestingError()};
        if (++containers > kMaxJsonContainers) {
          return ShapeRefusal{i, "more than " + std::to_string(kMaxJsonContainers) +
                                     " objects and arrays, as no report holds"};
        }
        break;
      default:
        if (depth > 0) --depth;
        break;
    }
  }
  return std::nullopt;
}

// A text larger than this is looked at for its shape before it is parsed.
constexpr std::size_t kNestingLookBytes = 1 << 20;

// Builds the library's tree from its parser's events, which lets the stop
// end the parse, keeps the byte at which a number overflows for the
// message, and marks a member given twice where the tree alone would keep
// the last.
class EventTree final : public nlohmann::json_sax<Json> {
 public:
  EventTree(std::string_view unread, const StopSource& stop) : unread_(unread), stop_(stop) {}

  Json root;
  // One line, when the parse failed.
  std::string error;

  bool null() override { return Add(nullptr); }
  bool boolean(bool value) override { return Add(value); }
  bool number_integer(number_integer_t value) override { return Add(value); }
  bool number_unsigned(number_unsigned_t value) override { return Add(value); }
  bool number_float(number_float_t value, const string_t&) override { return Add(value); }
  bool string(string_t& text) override { return Add(std::move(text)); }
  // Binary values come only from binary formats, never from JSON text.
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return Open(Json::object()); }
  bool start_array(std::size_t) override { return Open(Json::array()); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }

  bool key(string_t& name) override {
    if (!Tick()) return false;
    if (skip_depth_ > 0) return true;
    if (name == unread_) {
      skip_next_ = true;
      return true;
    }
    Json& object = *open_.back();
    const auto found = object.find(name);
    if (found != object.end()) {
      *found = Json::binary({});
      skip_next_ = true;
    } else {
      member_ = &object[name];
    }
    return true;
  }

  bool parse_error(std::size_t byte, const std::string&,
                   const nlohmann::detail::exception& exception) override {
    if (error.empty()) {
      std::string message = ParserMessage(exception.what());
      if (!message.starts_with("line ")) message = "byte " + std::to_string(byte) + ": " + message;
      error = "not valid JSON: " + message;
    }
    return false;
  }

 private:
  // nlohmann's text without its exception name, its position kept and any
  // input it quotes escaped and cut.
  static std::string ParserMessage(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
      const std::size_t end = what.find("] ");
      if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    constexpr std::string_view kParseError = "parse error at ";
    if (what.starts_with(kParseError)) what.remove_prefix(kParseError.size());
    constexpr std::string_view kLastRead = "last read: '";
    const std::size_t quoted = what.find(kLastRead);
    if (quoted == std::string_view::npos) return EscapedText(what, 200);
    std::string_view token = what.substr(quoted + kLastRead.size());
    if (token.ends_with("'")) token.remove_suffix(1);
    return EscapedText(what.substr(0, quoted), 200) + "last read: " + QuotedText(token, '\'');
  }

  bool Tick() {
    if (events_++ % kEventsBetweenStopChecks == 0 && stop_.Asked()) {
      error = std::string(kStoppedError);
      return false;
    }
    return true;
  }

  // Where the next value goes: the root, the end of an array, or the
  // member whose name came last. None while a repeated member is skipped.
  Json* Place(Json value) {
    if (skip_depth_ > 0) return nullptr;
    if (skip_next_) {
      skip_next_ = false;
      return nullptr;
    }
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  bool Add(Json value) {
    if (!Tick()) return false;
    Place(std::move(value));
    return true;
  }

  bool Open(Json container) {
    if (!Tick()) return false;
    if (open_.size() + skip_depth_ >= kMaxJsonNesting) {
      error = "not valid JSON: " + NestingError();
      return false;
    }
    if (Json* placed = Place(std::move(container))) {
      open_.push_back(placed);
    } else {
      ++skip_depth_;
    }
    return true;
  }

  bool Close() {
    if (!Tick()) return false;
    if (skip_depth_ > 0) {
      --skip_depth_;
    } else {
      open_.pop_back();
    }
    return true;
  }

  // The open objects and arrays, outermost first. An array grows only once
  // its open element has closed, so the pointers stay valid.
  std::vector<Json*> open_;
  Json* member_ = nullptr;
  std::size_t skip_depth_ = 0;
  bool skip_next_ = false;
  std::uint64_t events_ = 0;
  std::string_view unread_;
  const StopSource& stop_;
};

}  // namespace

std::optional<nlohmann::json> ParseJsonTree(std::string_view text, std::string_view unread,
                                            const StopSource& stop, std::string& error) {
  // simdjson refuses nesting beyond the bound itself, after it has indexed
  // every bracket of the text (four bytes each), and the event parser
  // refuses it as it parses; a large text is looked at first, so that a
  // hostile one costs no index of millions of brackets. A small one is
  // not: the look would cost every report of a fleet, and its index little.
  if (text.size() > kNestingLookBytes) {
    if (const std::optional<ShapeRefusal> refused = RefusedShape(text)) {
      error = "not valid JSON: byte " + std::to_string(refused->at + 1) + ": " + refused->reason;
      return std::nullopt;
    }
  }
  bool stopped = false;
  if (std::optional<Json> fast = FastJsonTree(text, unread, stop, stopped)) return fast;
  if (stopped) {
    error = std::string(kStoppedError);
    return std::nullopt;
  }
  EventTree tree(unread, stop);
  if (Json::sax_parse(text, &tree)) return std::move(tree.root);
  error = tree.error.empty() ? "not valid JSON" : tree.error;
  return std::nullopt;
}

}  // namespace quibex::batch
