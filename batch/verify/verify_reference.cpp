// The pinned reference, read into items.
#include "batch/verify/verify_reference.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace quibex::batch {

namespace {

// The 48-bit kernel's exact ties, found by exact rational arithmetic on its
// data: the products that become operands 5 and 36, and the differences of
// operations 13 and 15 (the bits below the kept 40 are 1000...0). Rounding
// half away from zero, as the narrowing does, and rounding to even differ
// for operand 36 and result 15, whose kept last bit is 0. The modes do not
// change the data; a precision of 24 bits rounds the differences before
// the narrowing sees them, so they are ties only at 53 and 64 bits.
constexpr int kReal48TieData[] = {5, 36};
constexpr int kReal48TieResults[] = {13, 15};

std::optional<std::vector<ItemBytes>> ItemsOf(std::string_view list) {
  std::vector<ItemBytes> items;
  while (!list.empty()) {
    const std::size_t blank = list.find(' ');
    const std::string_view hex = list.substr(0, blank);
    if (!hex.empty()) {
      const std::optional<ItemBytes> item = ItemFromHex(hex);
      if (!item) return std::nullopt;
      items.push_back(*item);
    }
    if (blank == std::string_view::npos) break;
    list.remove_prefix(blank + 1);
  }
  return items;
}

[[noreturn]] void StopOnBadTable(TestKind kind, FpuMode mode, const char* what) {
  std::fprintf(stderr, "quibex-bench: the pinned reference of %s, %s, is broken: %s\n",
               std::string(Catalogue(kind).name).c_str(), ModeName(mode).c_str(), what);
  std::exit(2);
}

using ReferenceKey = std::pair<int, int>;

ReferenceKey KeyOf(TestKind kind, FpuMode mode) {
  const int mode_index = static_cast<int>(mode.precision) * 4 + static_cast<int>(mode.rounding);
  return {static_cast<int>(Index(kind)), mode_index};
}

std::map<ReferenceKey, KernelReference> ReadReferences() {
  std::map<ReferenceKey, KernelReference> references;
  for (const PinnedKernel& pinned : kPinnedKernels) {
    KernelReference reference;
    reference.kind = pinned.kind;
    reference.mode = pinned.mode;
    reference.seed_after_fill = pinned.seed_after_fill;
    reference.checksum = pinned.checksum;
    const std::optional<std::vector<ItemBytes>> data = ItemsOf(pinned.data);
    const std::optional<std::vector<ItemBytes>> first = ItemsOf(pinned.first_pass);
    const std::optional<std::vector<ItemBytes>> last = ItemsOf(pinned.last_pass);
    if (!data || !first || !last) StopOnBadTable(pinned.kind, pinned.mode, "not hexadecimal");
    if (first->size() != 32) StopOnBadTable(pinned.kind, pinned.mode, "not 32 results");
    reference.data = *data;
    reference.first_pass = *first;
    reference.last_pass = last->empty() ? *first : *last;
    if (pinned.kind == TestKind::Real48Ops) {
      reference.tie_data.assign(std::begin(kReal48TieData), std::end(kReal48TieData));
      if (pinned.mode.precision != FpuPrecision::Bits24) {
        reference.tie_results.assign(std::begin(kReal48TieResults), std::end(kReal48TieResults));
      }
    }
    references[KeyOf(pinned.kind, pinned.mode)] = std::move(reference);
  }
  // A mode's kernels are filled under the program's word: its data and
  // seed are the program's.
  for (auto& [key, reference] : references) {
    if (reference.mode == kProgramFpuMode) continue;
    const auto program = references.find(KeyOf(reference.kind, kProgramFpuMode));
    if (program == references.end()) {
      StopOnBadTable(reference.kind, reference.mode, "no entry for the program's mode");
    }
    if (reference.data.empty()) reference.data = program->second.data;
  }
  return references;
}

}  // namespace

const KernelReference& ReferenceFor(TestKind kind, FpuMode mode) {
  static const std::map<ReferenceKey, KernelReference> references = ReadReferences();
  const auto found = references.find(KeyOf(kind, mode));
  if (found == references.end()) StopOnBadTable(kind, mode, "no entry");
  return found->second;
}

}  // namespace quibex::batch
