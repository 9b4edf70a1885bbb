// The checked kernel call.
#include "batch/verify/kernel_check.h"

#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>

#include "batch/verify/kernel_records.h"
#include "batch/verify/generator_lock.h"
#include "kernels/generator.h"
#include "kernels/kernel_passes.h"
#include "kernels/kernel_table.h"
#include "platform/fpu.h"

namespace quibex::batch {

namespace {

template <class Data>
constexpr ItemType kItemTypeOf = ItemType::Text;
template <>
constexpr ItemType kItemTypeOf<Int16Data> = ItemType::Int16;
template <>
constexpr ItemType kItemTypeOf<Int32Data> = ItemType::Int32;
template <>
constexpr ItemType kItemTypeOf<Real48Data> = ItemType::Real48;
template <>
constexpr ItemType kItemTypeOf<Comp64Data> = ItemType::Comp64;
template <>
constexpr ItemType kItemTypeOf<Ext80Data> = ItemType::Ext80;

// A numeric result's bytes, copied without the unit.
template <class Value>
constexpr std::size_t kResultBytes = sizeof(Value);
template <>
constexpr std::size_t kResultBytes<Real48> = 6;
template <>
constexpr std::size_t kResultBytes<Ext80> = 10;

template <class Value>
void PutResult(std::uint8_t* out, const Value& value) {
  if constexpr (std::is_same_v<Value, Real48>) {
    std::memcpy(out, value.bytes.data(), 6);
  } else {
    std::memcpy(out, &value, kResultBytes<Value>);
  }
}

ItemBytes ItemFromSpan(std::span<const std::uint8_t> bytes) {
  ItemBytes item;
  item.size = static_cast<std::uint8_t>(std::min(bytes.size(), item.bytes.size()));
  std::copy_n(bytes.begin(), item.size, item.bytes.begin());
  return item;
}

bool Contains(const std::vector<int>& numbers, int number) {
  return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

// The kernel's data filled as a run fills them, from the worker's place in
// the generator's sequence.
template <class Row>
void FillFrom(const Row& row, typename Row::Data& data, std::uint32_t& seed) {
  std::lock_guard lock(GeneratorLock());
  RandomSeed = seed;
  FillAsInARun(row, data);
  seed = RandomSeed;
}

// Notes every difference from the reference, each item once, in the order
// the call meets them.
class DifferenceRecorder {
 public:
  DifferenceRecorder(KernelCheck& check, const KernelReference* reference)
      : check_(check), reference_(reference) {
    result_slots_.fill(-1);
  }

  bool Comparing() const { return reference_ != nullptr; }

  void Datum(int number, ItemType type, const ItemBytes& found) {
    if (reference_ == nullptr) return;
    const std::size_t at = static_cast<std::size_t>(number - 1);
    const ItemBytes expected = at < reference_->data.size() ? reference_->data[at] : ItemBytes{};
    if (found == expected) return;
    differing_data_.push_back(number);
    check_.differences.push_back({ItemSection::Data, number, 0, 0, type, found, expected, true,
                                  Contains(reference_->tie_data, number)});
  }

  bool DatumDiffers(int number) const { return Contains(differing_data_, number); }

  // Result number (from 1) of a pass; primary when its inputs agree.
  void Result(int number, std::int32_t pass, ItemType type, const ItemBytes& found,
              const ItemBytes& expected, bool primary) {
    if (found == expected) return;
    int& slot = result_slots_[static_cast<std::size_t>(number)];
    if (slot >= 0) {
      ++check_.differences[static_cast<std::size_t>(slot)].passes;
      return;
    }
    slot = static_cast<int>(check_.differences.size());
    check_.differences.push_back({ItemSection::Result, number, pass, 1, type, found, expected,
                                  primary, Contains(reference_->tie_results, number)});
  }

  void Final(int number, ItemType type, const ItemBytes& found, const ItemBytes& expected,
             bool primary) {
    if (reference_ == nullptr || found == expected) return;
    check_.differences.push_back(
        {ItemSection::Final, number, 0, 0, type, found, expected, primary, false});
  }

 private:
  KernelCheck& check_;
  const KernelReference* reference_;
  std::vector<int> differing_data_;
  std::array<int, 33> result_slots_{};
};

const ItemBytes& ReferenceItem(const std::vector<ItemBytes>& items, std::size_t at) {
  static const ItemBytes none;
  return at < items.size() ? items[at] : none;
}

template <class Row>
void CheckNumeric(const Row& row, FpuMode mode, std::uint32_t& seed,
                  const KernelReference* reference, const CheckSeams& seams, std::int32_t passes,
                  KernelCheck& check) {
  using Data = typename Row::Data;
  using Value = std::remove_cvref_t<decltype(std::declval<Data>().Sink)>;
  constexpr ItemType type = kItemTypeOf<Data>;
  constexpr std::size_t size = kResultBytes<Value>;
  Data data;
  FillFrom(row, data, seed);
  check.seed_after_fill = seed;
  Fnv1a64 hash;
  DifferenceRecorder record(check, reference);
  for (std::size_t i = 0; i < data.Operands.size(); ++i) {
    const ItemBytes item = ItemOf(data.Operands[i]);
    hash.Add(item.View());
    check.data.push_back(item);
    record.Datum(static_cast<int>(i + 1), type, item);
  }
  // Every pass gives the results of the first, so each is compared with
  // the reference's first pass, at once as bytes and item by item only
  // where they differ.
  std::array<std::uint8_t, 32 * size> found{};
  std::array<std::uint8_t, 32 * size> expected{};
  std::array<bool, 32> primary{};
  if (reference != nullptr) {
    for (std::size_t j = 0; j < 32; ++j) {
      const ItemBytes& item = ReferenceItem(reference->first_pass, j);
      std::copy_n(item.bytes.begin(), size, expected.begin() + j * size);
      primary[j] = !record.DatumDiffers(static_cast<int>(2 * j + 1)) &&
                   !record.DatumDiffers(static_cast<int>(2 * j + 2));
    }
  }
  auto items_of = [&found]() {
    std::vector<ItemBytes> items;
    for (std::size_t j = 0; j < 32; ++j) {
      items.push_back(ItemFromSpan(std::span(found).subspan(j * size, size)));
    }
    return items;
  };
  {
    // The program's mode is the word in force, as the timed runs have it;
    // another mode is loaded for the passes and the loop alone.
    std::optional<FpuControlScope> scope;
    if (mode != kProgramFpuMode && seams.control_word == ControlWordUse::Loaded) {
      scope.emplace(ControlWordOf(mode));
    }
    for (std::int32_t pass = 1; pass <= passes; ++pass) {
      const std::array<Value, 32> results = PassResults(data);
      for (std::size_t j = 0; j < 32; ++j) PutResult(found.data() + j * size, results[j]);
      if (seams.corrupt_results) seams.corrupt_results(check.kind, pass, found);
      hash.Add(found);
      if (pass == 1) check.first_pass = items_of();
      if (pass == passes) check.last_pass = items_of();
      if (record.Comparing() && found != expected) {
        for (std::size_t j = 0; j < 32; ++j) {
          const auto at = std::span(found).subspan(j * size, size);
          if (std::equal(at.begin(), at.end(), expected.begin() + j * size)) continue;
          record.Result(static_cast<int>(j + 1), pass, type, ItemFromSpan(at),
                        reference->first_pass[j], primary[j]);
        }
      }
    }
    check.passes_run = PassesRunSeen(seams, check.kind, row.loop(data, passes));
  }
  const ItemBytes sink = ItemOf(data.Sink);
  hash.Add(sink.View());
  if (reference != nullptr) {
    record.Final(1, type, sink, ReferenceItem(reference->first_pass, 31), primary[31]);
  }
  check.checksum = hash.Value();
}

// The texts the string kernel's loop changes: 25 to 32, then 34, 36 ... 48.
constexpr std::array<std::size_t, 16> kChangedTexts = {24, 25, 26, 27, 28, 29, 30, 31,
                                                       33, 35, 37, 39, 41, 43, 45, 47};

void CheckStrings(const KernelRow<StringData>& row, std::uint32_t& seed,
                  const KernelReference* reference, const CheckSeams& seams, std::int32_t passes,
                  KernelCheck& check) {
  const std::uint32_t seed_before_fill = seed;
  StringData data;
  FillFrom(row, data, seed);
  check.seed_after_fill = seed;
  Fnv1a64 hash;
  DifferenceRecorder record(check, reference);
  const std::size_t texts = data.Texts.size();
  for (std::size_t i = 0; i < texts + data.Params.size(); ++i) {
    const bool text = i < texts;
    const ItemBytes item = text ? ItemOf(data.Texts[i]) : ItemOf(data.Params[i - texts]);
    hash.Add(item.View());
    check.data.push_back(item);
    record.Datum(static_cast<int>(i + 1), text ? ItemType::Text : ItemType::Int16, item);
  }
  const bool data_agree = check.differences.empty();
  std::vector<std::uint8_t> found;
  std::vector<ItemBytes> items;
  for (std::int32_t pass = 1; pass <= passes; ++pass) {
    const std::array<BoundedString<80>, 32> results = PassResults(data);
    found.clear();
    for (const BoundedString<80>& result : results) {
      const ItemBytes item = ItemOf(result);
      found.insert(found.end(), item.bytes.begin(), item.bytes.begin() + item.size);
    }
    if (seams.corrupt_results) seams.corrupt_results(check.kind, pass, found);
    hash.Add(found);
    if (pass != 1 && pass != passes) continue;
    // Only the first and the last pass have pinned results of their own;
    // the checksum covers the others.
    items.clear();
    for (std::size_t at = 0; at < found.size() && items.size() < 32;) {
      const std::size_t length = std::min<std::size_t>(found[at] + 1u, found.size() - at);
      items.push_back(ItemFromSpan(std::span(found).subspan(at, length)));
      at += length;
    }
    if (pass == 1) check.first_pass = items;
    if (pass == passes) check.last_pass = items;
    if (!record.Comparing()) continue;
    const std::vector<ItemBytes>& expected =
        pass == 1 ? reference->first_pass : reference->last_pass;
    for (std::size_t j = 0; j < 32; ++j) {
      record.Result(static_cast<int>(j + 1), pass, ItemType::Text, ReferenceItem(items, j),
                    ReferenceItem(expected, j), data_agree);
    }
  }
  // The timed loop changes its own data, so it runs on a fill of its own;
  // what it leaves is what the last pass gave.
  std::uint32_t seed_again = seed_before_fill;
  StringData timed;
  FillFrom(row, timed, seed_again);
  check.passes_run = PassesRunSeen(seams, check.kind, row.loop(timed, passes));
  std::vector<ItemBytes> left = {ItemOf(timed.SinkText)};
  for (const std::size_t text : kChangedTexts) left.push_back(ItemOf(timed.Texts[text]));
  for (std::size_t i = 0; i < left.size(); ++i) {
    hash.Add(left[i].View());
    if (reference == nullptr) continue;
    // The sink holds the last copy, result 16; the texts are results 17 to 32.
    const std::size_t result = i == 0 ? 15 : 15 + i;
    record.Final(static_cast<int>(i + 1), ItemType::Text, left[i],
                 ReferenceItem(reference->last_pass, result), data_agree);
  }
  check.checksum = hash.Value();
}

}  // namespace

std::string ModeName(FpuMode mode) {
  std::string name = mode.precision == FpuPrecision::Bits64   ? "64-bit"
                     : mode.precision == FpuPrecision::Bits53 ? "53-bit"
                                                              : "24-bit";
  switch (mode.rounding) {
    case FpuRounding::Nearest:
      return name + ", to nearest";
    case FpuRounding::Downward:
      return name + ", downward";
    case FpuRounding::Upward:
      return name + ", upward";
    case FpuRounding::TowardZero:
      return name + ", toward zero";
  }
  return name;
}

ItemType ItemTypeOf(TestKind kind) {
  return WithKernel(kind, [](const auto& row) {
    return kItemTypeOf<typename std::remove_cvref_t<decltype(row)>::Data>;
  });
}

KernelCheck CheckKernelCall(TestKind kind, FpuMode mode, std::uint32_t& seed,
                            const KernelReference* reference, const CheckSeams& seams,
                            std::int32_t passes) {
  KernelCheck check;
  check.kind = kind;
  check.mode = mode;
  check.passes = passes > 0 ? passes : IterationCounts[Index(kind)];
  if (reference != nullptr) {
    check.compared = true;
    check.reference_seed = reference->seed_after_fill;
    check.reference_checksum = reference->checksum;
  }
  WithKernel(kind, [&](const auto& row) {
    if constexpr (std::is_same_v<typename std::remove_cvref_t<decltype(row)>::Data, StringData>) {
      CheckStrings(row, seed, reference, seams, check.passes, check);
    } else {
      CheckNumeric(row, mode, seed, reference, seams, check.passes, check);
    }
  });
  return check;
}

std::int32_t PassesRunSeen(const CheckSeams& seams, TestKind kind, std::int32_t passes_run) {
  return seams.corrupt_passes_run ? seams.corrupt_passes_run(kind, passes_run) : passes_run;
}

std::string LoopPassesText(std::int32_t passes_asked, std::int32_t passes_run) {
  return "the timed loop counted " + std::to_string(passes_run) +
         (passes_run == 1 ? " pass" : " passes") + " of the " + std::to_string(passes_asked) +
         " asked";
}

std::vector<PrimaryDifference> PrimaryDifferences(const KernelCheck& check) {
  std::vector<PrimaryDifference> primaries;
  for (const ItemDifference& d : check.differences) {
    if (!d.primary) continue;
    primaries.push_back({d.type, d.found, d.reference, d.section == ItemSection::Data, d.tie});
  }
  return primaries;
}

}  // namespace quibex::batch
