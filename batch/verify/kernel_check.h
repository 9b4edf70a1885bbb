// One kernel call, checked: the fill from a place in the generator's
// sequence, every pass with all its results kept, then the kernel's own
// timed loop on the same data; every datum and result hashed into the
// kernel's checksum and compared byte for byte with the reference. This is
// the one check behind --verify, --verify --modes and every call of --soak.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "batch/verify/fpu_modes.h"
#include "batch/verify/verify_items.h"
#include "batch/verify/verify_reference.h"
#include "core/catalogue.h"

namespace quibex::batch {

// Where an item sits in a kernel call: its data after the fill, the result
// of an operation of a pass, or what the timed loop left (the sink, and for
// the string kernel the texts it changes).
enum class ItemSection : std::uint8_t { Data, Result, Final };

struct ItemDifference {
  ItemSection section = ItemSection::Data;
  // From 1: the operand (the string kernel: texts 1 to 48, then the
  // parameters as 49 to 88), the operation, or the place in what the timed
  // loop left (the sink first).
  int number = 0;
  // For a result: the first pass in which it differed, and in how many.
  std::int32_t first_pass = 0;
  std::int64_t passes = 0;
  ItemType type = ItemType::Int16;
  // The first differing value found.
  ItemBytes found;
  ItemBytes reference;
  // Its inputs agree with the reference (see PrimaryDifference).
  bool primary = false;
  bool tie = false;
};

struct KernelCheck {
  TestKind kind = TestKind::Int16Ops;
  FpuMode mode;
  std::int32_t passes = 0;
  // The passes the kernel's timed loop counted as it ran them.
  std::int32_t passes_run = 0;
  std::uint32_t seed_after_fill = 0;
  // FNV-1a 64 over the data, every result of every pass in order, then
  // what the timed loop left.
  std::uint64_t checksum = 0;
  // What the call computed, for the pinned tables: the data and the
  // results of the first and the last pass.
  std::vector<ItemBytes> data;
  std::vector<ItemBytes> first_pass;
  std::vector<ItemBytes> last_pass;
  // Against the reference, when there was one: the differences in the
  // order of the call, each item once.
  bool compared = false;
  std::uint32_t reference_seed = 0;
  std::uint64_t reference_checksum = 0;
  std::vector<ItemDifference> differences;

  bool LoopDidItsPasses() const { return passes_run == passes; }
  bool Agrees() const {
    return compared && differences.empty() && seed_after_fill == reference_seed &&
           checksum == reference_checksum && LoopDidItsPasses();
  }
};

// For tests only: called with the bytes of every pass's 32 results (each
// result's item bytes in turn) before they are hashed and compared, to
// change them as a faulty unit would.
using ResultCorruption =
    std::function<void(TestKind kind, std::int32_t pass, std::span<std::uint8_t> results)>;

// For tests only: called with the count a timed loop returned, to change it
// as a loop that skips, stops early or repeats passes would.
using PassesCorruption = std::function<std::int32_t(TestKind kind, std::int32_t passes_run)>;

// For tests only: whether the passes and the loop run under the word in
// force whatever the mode asked, as a unit that ignores its control word.
enum class ControlWordUse : std::uint8_t { Loaded, Ignored };

struct CheckSeams {
  ResultCorruption corrupt_results;
  PassesCorruption corrupt_passes_run;
  ControlWordUse control_word = ControlWordUse::Loaded;
};

// The count a loop returned, through the seam where a test set one.
std::int32_t PassesRunSeen(const CheckSeams& seams, TestKind kind, std::int32_t passes_run);

// The type of kind's data and results.
ItemType ItemTypeOf(TestKind kind);

// seed: the generator's place before the fill, as the kernel before this
// one in a run left it (the 16-bit and 48-bit kernels start afresh); it is
// left where the fill leaves it. The fill runs under the control word in
// force (the program's) and the generator's lock; so do the passes and the
// timed loop in the program's mode, while another mode's word is loaded for
// them alone. passes are the catalogue's unless a test asks for fewer (the
// figures of the last pass and the checksum then hold only for that count).
// Without a reference nothing is compared.
KernelCheck CheckKernelCall(TestKind kind, FpuMode mode, std::uint32_t& seed,
                            const KernelReference* reference, const CheckSeams& seams = {},
                            std::int32_t passes = 0);

// "the timed loop counted 1 pass of the 12345 asked": what a loop that did
// not do its passes left, for every check and run that refuses its rate.
std::string LoopPassesText(std::int32_t passes_asked, std::int32_t passes_run);

// The differences whose inputs agree, as LikelyCause reads them.
std::vector<PrimaryDifference> PrimaryDifferences(const KernelCheck& check);

}  // namespace quibex::batch
