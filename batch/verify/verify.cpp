// The checks of --verify and --verify --modes, and their reports.
#include "batch/verify/verify.h"

#include <algorithm>
#include <optional>
#include <ostream>

#include "batch/text/prometheus.h"
#include "batch/verify/kernel_records.h"

namespace quibex::batch {

namespace {

// How many differences of one kernel are listed; the rest are counted.
constexpr std::size_t kListedDifferences = 8;
// The texts the string kernel's loop changes, as the timed loop leaves
// them after its sink: 25 to 32, then 34, 36 ... 48.
constexpr std::array<int, 16> kChangedTextNumbers = {25, 26, 27, 28, 29, 30, 31, 32,
                                                     34, 36, 38, 40, 42, 44, 46, 48};

std::string KernelName(TestKind kind) { return std::string(Catalogue(kind).name); }

bool IsStrings(const KernelCheck& check) { return check.kind == TestKind::StringOps; }

std::string PassesText(const KernelCheck& check, const ItemDifference& d) {
  const std::string all = std::to_string(check.passes);
  if (IsStrings(check)) return " after pass " + std::to_string(d.first_pass);
  if (d.passes == check.passes) return " in all " + all + " passes";
  if (d.passes == 1) return " in pass " + std::to_string(d.first_pass) + " of " + all;
  return " in " + std::to_string(d.passes) + " of " + all + " passes, the first " +
         std::to_string(d.first_pass);
}

// The kernels' names joined as "A", "A and B", "A, B and C".
std::string NamesText(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

std::string CauseOf(const KernelCheck& check) {
  const std::vector<PrimaryDifference> primaries = PrimaryDifferences(check);
  const std::optional<std::string> cause = LikelyCause(primaries);
  return cause ? *cause : std::string();
}

// When every pinned item agrees but the loop's passes, the seed or the
// checksum do not.
std::string UnpinnedDifference(const KernelCheck& check) {
  if (!check.LoopDidItsPasses()) return LoopPassesText(check.passes, check.passes_run);
  if (check.seed_after_fill != check.reference_seed) {
    return "the seed after the fill is " + std::to_string(check.seed_after_fill) +
           ", reference " + std::to_string(check.reference_seed);
  }
  return "the checksum differs while every pinned item agrees: a result of a pass between the "
         "first and the last differs";
}

// The other mode whose reference the call computed exactly (its data, every
// result and what the loop left), if any: the results are that mode's, and
// no reading of a rounding of this mode's is true of them.
std::optional<FpuMode> ModeOfResults(const KernelCheck& check) {
  for (const FpuMode other : kFpuModes) {
    if (other == check.mode) continue;
    const KernelReference& reference = ReferenceFor(check.kind, other);
    if (check.checksum == reference.checksum &&
        check.seed_after_fill == reference.seed_after_fill) {
      return other;
    }
  }
  return std::nullopt;
}

// A differing cell of the modes' table: what its results are where they are
// another mode's, else its first difference with its reading.
std::string ModeCellText(const KernelCheck& check) {
  const std::optional<FpuMode> other = ModeOfResults(check);
  if (!other || check.differences.empty()) return FirstDifferenceText(check);
  std::string text = check.LoopDidItsPasses()
                         ? std::string()
                         : LoopPassesText(check.passes, check.passes_run) + "; ";
  text += "the results are those of " + ModeName(*other) + ", not of this mode: the kernel did " +
          "not compute under the control word in force; first " +
          DifferenceText(check, check.differences.front());
  if (check.differences.size() > 1) {
    text += "; " + std::to_string(check.differences.size() - 1) + " more";
  }
  return text;
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

}  // namespace

bool VerifyOutcome::Agrees() const {
  return std::all_of(kernels.begin(), kernels.end(),
                     [](const KernelCheck& check) { return check.Agrees(); });
}

bool ModeCheck::Agrees() const {
  return std::all_of(kernels.begin(), kernels.end(),
                     [](const KernelCheck& check) { return check.Agrees(); }) &&
         std::all_of(edge_cases.begin(), edge_cases.end(),
                     [](const EdgeCaseCheck& check) { return check.Agrees(); });
}

bool ModesOutcome::Agrees() const {
  return std::all_of(modes.begin(), modes.end(),
                     [](const ModeCheck& mode) { return mode.Agrees(); });
}

// An item that --dump writes is named as its line there begins ("operand 3",
// "param 40", "after-passes 1 text 34"), so that one finds the other.
std::string ItemPlaceText(const KernelCheck& check, const ItemDifference& d) {
  const std::string number = std::to_string(d.number);
  switch (d.section) {
    case ItemSection::Data:
      if (!IsStrings(check)) return "operand " + number;
      return d.number <= 48 ? "text " + number : "param " + std::to_string(d.number - 48);
    case ItemSection::Result:
      // The string kernel's results 17 to 32 are the texts its deletions
      // and insertions change, after the pass.
      if (IsStrings(check) && d.number > 16) {
        return "after-passes " + std::to_string(d.first_pass) + " text " +
               std::to_string(kChangedTextNumbers[static_cast<std::size_t>(d.number - 17)]);
      }
      return "result " + number + PassesText(check, d);
    case ItemSection::Final:
      if (d.number == 1) return "the sink after the timed loop";
      return "after-passes " + std::to_string(check.passes) + " text " +
             std::to_string(kChangedTextNumbers[static_cast<std::size_t>(d.number - 2)]) +
             " as the timed loop left it";
  }
  return number;
}

std::string DifferenceText(const KernelCheck& check, const ItemDifference& d) {
  std::string text = ItemPlaceText(check, d) + ": " + ItemText(d.type, d.found) + ", reference " +
                     ItemText(d.type, d.reference);
  const std::string size = DifferenceSize(d.type, d.found, d.reference);
  if (!size.empty()) text += " (" + size + ")";
  return text;
}

std::string FirstDifferenceText(const KernelCheck& check) {
  if (check.differences.empty()) return UnpinnedDifference(check);
  // A loop that did not do its passes is named first: it is what makes the
  // rate false, whatever else differs.
  std::string text = check.LoopDidItsPasses()
                         ? std::string()
                         : LoopPassesText(check.passes, check.passes_run) + "; ";
  text += DifferenceText(check, check.differences.front());
  if (check.differences.size() > 1) {
    text += "; " + std::to_string(check.differences.size() - 1) + " more";
  }
  const std::string cause = CauseOf(check);
  if (!cause.empty()) text += "; likely cause: " + cause;
  return text;
}

VerifyOutcome VerifyKernels(const CheckSeams& seams) {
  VerifyOutcome outcome;
  std::uint32_t seed = 0;
  for (const TestEntry& test : kTestCatalogue) {
    outcome.kernels.push_back(CheckKernelCall(
        test.kind, kProgramFpuMode, seed, &ReferenceFor(test.kind, kProgramFpuMode), seams));
  }
  return outcome;
}

void WriteVerifyMetrics(std::ostream& out, const VerifyOutcome& outcome) {
  PrometheusFamily family{
      "quibex_verification_agrees",
      "1 when every datum and result of the test's kernel agreed byte for byte with the "
      "reference pinned on a real x87 unit, 0 when one differed.",
      {}};
  for (const KernelCheck& check : outcome.kernels) {
    family.samples.push_back(
        {{{"test", std::string(KernelName(check.kind))}}, check.Agrees() ? 1.0 : 0.0});
  }
  WritePrometheusFamily(out, family);
}

void WriteVerifyOutcome(std::ostream& out, const VerifyOutcome& outcome) {
  std::vector<std::string> differing;
  for (const KernelCheck& check : outcome.kernels) {
    out << Padded(KernelName(check.kind), 12) << "checksum " << ChecksumText(check.checksum)
        << "  ";
    if (check.Agrees()) {
      out << "agrees\n";
    } else {
      out << "differs from the reference " << ChecksumText(check.reference_checksum) << "\n";
      differing.push_back(KernelName(check.kind));
    }
  }
  if (differing.empty()) {
    out << "verify: every figure agrees with the reference\n";
    return;
  }
  for (const KernelCheck& check : outcome.kernels) {
    if (check.Agrees()) continue;
    const std::size_t count = check.differences.size();
    out << KernelName(check.kind) << ": ";
    if (count == 0) {
      out << UnpinnedDifference(check) << "\n";
      continue;
    }
    out << count << (count == 1 ? " item differs\n" : " items differ\n");
    if (!check.LoopDidItsPasses()) {
      out << "  " << LoopPassesText(check.passes, check.passes_run) << "\n";
    }
    for (std::size_t i = 0; i < std::min(count, kListedDifferences); ++i) {
      out << "  " << DifferenceText(check, check.differences[i]) << "\n";
    }
    if (count > kListedDifferences) out << "  and " << count - kListedDifferences << " more\n";
    if (check.seed_after_fill != check.reference_seed) out << "  " << UnpinnedDifference(check) << "\n";
    const std::string cause = CauseOf(check);
    if (!cause.empty()) out << "  likely cause: " << cause << "\n";
  }
  out << "verify: " << NamesText(differing) << " differ" << (differing.size() == 1 ? "s" : "")
      << " from the reference\n";
}

ModesOutcome VerifyModes(const CheckSeams& seams) {
  ModesOutcome outcome;
  for (const FpuMode mode : kFpuModes) {
    ModeCheck row{mode, {}, {}};
    // The 48-bit kernel starts the generator afresh; the other two follow
    // it, as in a run.
    std::uint32_t seed = 0;
    for (const TestKind kind : kFloatingPointTests) {
      row.kernels.push_back(CheckKernelCall(kind, mode, seed, &ReferenceFor(kind, mode), seams));
    }
    row.edge_cases = CheckEdgeCases(mode);
    outcome.modes.push_back(std::move(row));
  }
  return outcome;
}

void WriteModesOutcome(std::ostream& out, const ModesOutcome& outcome) {
  constexpr std::size_t kModeWidth = 22;
  constexpr std::size_t kCellWidth = 11;
  out << Padded("mode", kModeWidth);
  for (const TestKind kind : kFloatingPointTests) out << Padded(KernelName(kind), kCellWidth);
  out << "edge cases\n";
  for (const ModeCheck& mode : outcome.modes) {
    out << Padded(ModeName(mode.mode), kModeWidth);
    for (const KernelCheck& check : mode.kernels) {
      out << Padded(check.Agrees() ? "agrees" : "differs", kCellWidth);
    }
    const std::size_t edges_differing = static_cast<std::size_t>(
        std::count_if(mode.edge_cases.begin(), mode.edge_cases.end(),
                      [](const EdgeCaseCheck& check) { return !check.Agrees(); }));
    if (edges_differing == 0) {
      out << "agree\n";
    } else {
      out << edges_differing << " of " << mode.edge_cases.size() << " differ\n";
    }
  }
  std::size_t cells = 0;
  for (const ModeCheck& mode : outcome.modes) {
    for (const KernelCheck& check : mode.kernels) {
      if (check.Agrees()) continue;
      ++cells;
      out << ModeName(mode.mode) << ", " << KernelName(check.kind) << ": " << ModeCellText(check)
          << "\n";
    }
    for (const EdgeCaseCheck& check : mode.edge_cases) {
      if (check.Agrees()) continue;
      ++cells;
      out << ModeName(mode.mode) << ", " << check.name << ": " << ItemText(check.type, check.found)
          << ", expected " << ItemText(check.type, check.expected);
      const std::string reading = EdgeCaseReading(check);
      if (!reading.empty()) out << " (" << reading << ")";
      out << "\n";
    }
  }
  if (cells == 0) {
    out << "verify --modes: every kernel and edge case agrees under all " << outcome.modes.size()
        << " modes\n";
    return;
  }
  out << "verify --modes: " << cells << (cells == 1 ? " check differs" : " checks differ")
      << " from the reference\n";
}

}  // namespace quibex::batch
