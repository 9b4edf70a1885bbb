// Slurm-style host lists expanded to their names.
#include "batch/fleet/host_list.h"

#include <charconv>
#include <cstdint>
#include <unordered_set>

#include "batch/text/message_text.h"

namespace quibex::batch {

namespace {

// One bracket's numbers: each range as its bounds and the width the names
// are padded to.
struct NumberRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::size_t width = 0;
};

// A name as text between its brackets: the literal parts, and between each
// two a bracket of ranges.
struct NamePattern {
  std::vector<std::string> literals;
  std::vector<std::vector<NumberRange>> brackets;
};

std::string Quoted(std::string_view text) { return QuotedText(text, '\''); }

bool IsDigits(std::string_view text) {
  if (text.empty() || text.size() > 18) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::uint64_t NumberOf(std::string_view digits) {
  std::uint64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

bool ParseBracket(std::string_view inside, std::vector<NumberRange>& ranges, std::string& error) {
  if (inside.empty()) {
    error = "'[]' holds no number";
    return false;
  }
  while (true) {
    const std::size_t comma = inside.find(',');
    const std::string_view part = inside.substr(0, comma);
    const std::size_t dash = part.find('-');
    const std::string_view low = part.substr(0, dash);
    const std::string_view high = dash == std::string_view::npos ? low : part.substr(dash + 1);
    if (!IsDigits(low) || !IsDigits(high)) {
      error = Quoted(part) + " in brackets is not a number or a range of numbers";
      return false;
    }
    NumberRange range{NumberOf(low), NumberOf(high), low.size()};
    if (range.last < range.first) {
      error = "the range " + Quoted(part) + " runs backwards";
      return false;
    }
    ranges.push_back(range);
    if (comma == std::string_view::npos) return true;
    inside.remove_prefix(comma + 1);
  }
}

bool ParseName(std::string_view item, NamePattern& pattern, std::string& error) {
  std::string literal;
  for (std::size_t i = 0; i < item.size(); ++i) {
    if (item[i] == ']') {
      error = "unbalanced brackets in " + Quoted(item);
      return false;
    }
    if (item[i] != '[') {
      literal += item[i];
      continue;
    }
    const std::size_t close = item.find(']', i + 1);
    const std::size_t open = item.find('[', i + 1);
    if (close == std::string_view::npos || open < close) {
      error = "unbalanced brackets in " + Quoted(item);
      return false;
    }
    pattern.literals.push_back(std::move(literal));
    literal.clear();
    pattern.brackets.emplace_back();
    if (!ParseBracket(item.substr(i + 1, close - i - 1), pattern.brackets.back(), error))
      return false;
    i = close;
  }
  pattern.literals.push_back(std::move(literal));
  return true;
}

// The names of a pattern, counted before any is made.
std::uint64_t NameCount(const NamePattern& pattern) {
  std::uint64_t count = 1;
  for (const std::vector<NumberRange>& bracket : pattern.brackets) {
    std::uint64_t numbers = 0;
    for (const NumberRange& range : bracket) {
      numbers += range.last - range.first + 1;
      if (numbers > kMaxExpectedNodes) return kMaxExpectedNodes + 1;
    }
    count *= numbers;
    if (count > kMaxExpectedNodes) return kMaxExpectedNodes + 1;
  }
  return count;
}

std::string Padded(std::uint64_t number, std::size_t width) {
  std::string digits = std::to_string(number);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

void AddNames(const NamePattern& pattern, std::size_t bracket, std::string prefix,
              std::vector<std::string>& names, std::unordered_set<std::string>& seen) {
  prefix += pattern.literals[bracket];
  if (bracket == pattern.brackets.size()) {
    if (seen.insert(prefix).second) names.push_back(std::move(prefix));
    return;
  }
  for (const NumberRange& range : pattern.brackets[bracket]) {
    for (std::uint64_t n = range.first; n <= range.last; ++n) {
      AddNames(pattern, bracket + 1, prefix + Padded(n, range.width), names, seen);
    }
  }
}

}  // namespace

std::optional<std::vector<std::string>> ExpandHostList(std::string_view list, std::string& error) {
  // The items are split at commas outside brackets.
  std::vector<std::string_view> items;
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || (list[i] == ',' && depth == 0)) {
      items.push_back(list.substr(start, i - start));
      start = i + 1;
    } else if (list[i] == '[') {
      ++depth;
    } else if (list[i] == ']') {
      --depth;
    }
  }
  std::vector<NamePattern> patterns;
  std::uint64_t total = 0;
  for (const std::string_view item : items) {
    if (item.empty()) {
      error = "an empty name in " + Quoted(list);
      return std::nullopt;
    }
    NamePattern pattern;
    if (!ParseName(item, pattern, error)) return std::nullopt;
    total += NameCount(pattern);
    if (total > kMaxExpectedNodes) {
      error = "more than 65,536 names";
      return std::nullopt;
    }
    patterns.push_back(std::move(pattern));
  }
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const NamePattern& pattern : patterns) AddNames(pattern, 0, {}, names, seen);
  return names;
}

std::string ReportNameOfNode(std::string_view node) {
  std::string name(node);
  for (char& c : name) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    if (!kept) c = '_';
  }
  if (name.starts_with('.')) name[0] = '_';
  return name;
}

}  // namespace quibex::batch
