// Pins the reference of --verify: runs every kernel as --verify does, under
// the program's control word and, for the floating-point kernels, under
// every precision and rounding mode, and writes what they computed as the
// C++ table batch/verify/verify_reference_data.cpp. Run it on purpose, on a real
// x87 unit, through the build target quibex_pin_verify_reference; the tests
// then cross-check the new table with exact arithmetic.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "batch/verify/kernel_check.h"
#include "batch/verify/kernel_records.h"
#include "platform/fpu.h"

namespace quibex::batch {
namespace {

std::string KindName(TestKind kind) {
  return "TestKind::" + std::string(Catalogue(kind).name);
}

std::string ModeText(FpuMode mode) {
  static const char* const precisions[] = {"Bits24", "Bits53", "Bits64"};
  static const char* const roundings[] = {"Nearest", "Downward", "Upward", "TowardZero"};
  return std::string("{FpuPrecision::") + precisions[static_cast<int>(mode.precision)] +
         ", FpuRounding::" + roundings[static_cast<int>(mode.rounding)] + "}";
}

// A list of items as adjacent string literals, eight items a line.
void WriteItems(std::ostream& out, const std::vector<ItemBytes>& items) {
  if (items.empty()) {
    out << "      \"\",\n";
    return;
  }
  std::size_t largest = 0;
  for (const ItemBytes& item : items) largest = std::max<std::size_t>(largest, item.size);
  const std::size_t per_line = largest > 10 ? 1 : 8;
  for (std::size_t i = 0; i < items.size(); i += per_line) {
    out << "      \"";
    for (std::size_t k = i; k < std::min(items.size(), i + per_line); ++k) {
      out << MemoryHex(items[k]) << (k + 1 < items.size() ? " " : "");
    }
    out << "\"" << (i + per_line >= items.size() ? "," : "") << "\n";
  }
}

void WriteEntry(std::ostream& out, const KernelCheck& check, bool with_data, bool with_last) {
  out << "  {" << KindName(check.kind) << ", " << ModeText(check.mode) << ", "
      << check.seed_after_fill << "u,\n";
  out << "   // data\n";
  WriteItems(out, with_data ? check.data : std::vector<ItemBytes>{});
  out << "   // first pass\n";
  WriteItems(out, check.first_pass);
  out << "   // last pass\n";
  WriteItems(out, with_last ? check.last_pass : std::vector<ItemBytes>{});
  out << "   0x" << ChecksumText(check.checksum) << "ull},\n";
}

int Write(std::ostream& out) {
  out << "// The pinned reference of --verify, written by tools/verify_reference_writer.cpp\n"
         "// on a real x87 unit: do not edit it by hand (doc/quibex-bench.md says how\n"
         "// to pin it again). Every item is its bytes in memory order.\n"
         "#include \"batch/verify/verify_reference.h\"\n\n"
         "namespace quibex::batch {\n\nnamespace {\n\n"
         "// clang-format off\n"
         "constexpr PinnedKernel kKernels[] = {\n";
  std::uint32_t seed = 0;
  for (const TestEntry& test : kTestCatalogue) {
    const KernelCheck check = CheckKernelCall(test.kind, kProgramFpuMode, seed, nullptr);
    WriteEntry(out, check, true, test.kind == TestKind::StringOps);
  }
  for (const FpuMode mode : kFpuModes) {
    if (mode == kProgramFpuMode) continue;
    for (const TestKind kind : kFloatingPointTests) {
      // The kernels before each in a run leave the seed where its fill
      // starts: the 48-bit kernel starts afresh, the others follow it.
      const KernelCheck check = CheckKernelCall(kind, mode, seed, nullptr);
      WriteEntry(out, check, false, false);
    }
  }
  out << "};\n// clang-format on\n\n}  // namespace\n\n"
         "const std::span<const PinnedKernel> kPinnedKernels = kKernels;\n\n"
         "}  // namespace quibex::batch\n";
  return out ? 0 : 1;
}

}  // namespace
}  // namespace quibex::batch

int main() {
  quibex::LoadFpuControlWord(quibex::kFpuControlRun);
  return quibex::batch::Write(std::cout);
}
