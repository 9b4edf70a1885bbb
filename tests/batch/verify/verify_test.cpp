// Protects --verify: the kernels agree with every pinned item and checksum;
// a result that a faulty unit changes in any pass, a datum or a seed that
// differs is found, named with both values, and read for its likely cause;
// and the comparison never passes a value through the x87 unit, where a
// unit that rounds would round both sides alike.
#include "batch/verify/verify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "batch/verify/dump.h"
#include "batch/verify/kernel_records.h"
#include "tests/batch/bench_support.h"
#include "tests/kernels/control_word_support.h"

namespace quibex::batch {
namespace {

class VerifyTest : public testing::ProgramControlWordTest {};

// The seed a kernel's fill starts from in a full run: where the kernel
// before it left the generator.
std::uint32_t SeedBefore(TestKind kind) {
  if (Index(kind) == 0) return 0;
  return ReferenceFor(static_cast<TestKind>(Index(kind) - 1), kProgramFpuMode).seed_after_fill;
}

KernelCheck CheckOne(TestKind kind, const CheckSeams& seams = {},
                     const KernelReference* reference = nullptr) {
  std::uint32_t seed = SeedBefore(kind);
  return CheckKernelCall(kind, kProgramFpuMode, seed,
                         reference ? reference : &ReferenceFor(kind, kProgramFpuMode), seams);
}

std::string Text(const VerifyOutcome& outcome) {
  std::ostringstream out;
  WriteVerifyOutcome(out, outcome);
  return out.str();
}

// A mode's name as the first column of the table holds it.
std::string Padded(std::string name) {
  name.resize(22, ' ');
  return name;
}

std::size_t ResultBytes(TestKind kind) {
  switch (kind) {
    case TestKind::Int16Ops:
      return 2;
    case TestKind::Int32Ops:
      return 4;
    case TestKind::Real48Ops:
      return 6;
    case TestKind::Comp64Ops:
      return 8;
    default:
      return 10;
  }
}

// Changes the results numbered (from 1) of a numeric kernel in the passes
// from `first` to `last`.
CheckSeams Corrupting(TestKind kind, std::vector<int> results, std::int32_t first,
                      std::int32_t last, std::function<void(std::uint8_t*)> change) {
  CheckSeams seams;
  seams.corrupt_results = [=](TestKind called, std::int32_t pass, std::span<std::uint8_t> bytes) {
    if (called != kind || pass < first || pass > last) return;
    for (const int result : results) {
      change(bytes.data() + static_cast<std::size_t>(result - 1) * ResultBytes(kind));
    }
  };
  return seams;
}

std::int64_t Comp64At(const std::uint8_t* bytes) {
  std::int64_t value = 0;
  std::memcpy(&value, bytes, 8);
  return value;
}

void PutComp64(std::uint8_t* bytes, std::int64_t value) { std::memcpy(bytes, &value, 8); }

// A 64-bit result one nearer zero, as a truncating store leaves a quotient.
void TowardZeroByOne(std::uint8_t* bytes) {
  const std::int64_t value = Comp64At(bytes);
  PutComp64(bytes, value > 0 ? value - 1 : value + 1);
}

// The magnitude of a 64-bit result cut to 53 significant bits, as a double
// holds the products of 62 bits.
void CutTo53Bits(std::uint8_t* bytes) {
  const std::int64_t value = Comp64At(bytes);
  const std::int64_t magnitude = (value < 0 ? -value : value) & ~std::int64_t{0x1FF};
  PutComp64(bytes, value < 0 ? -magnitude : magnitude);
}

TEST_F(VerifyTest, EveryKernelAgreesWithItsPinnedReference) {
  const VerifyOutcome outcome = VerifyKernels();
  ASSERT_EQ(outcome.kernels.size(), kTestCount);
  for (const KernelCheck& check : outcome.kernels) {
    EXPECT_TRUE(check.Agrees()) << Catalogue(check.kind).name << ": " << FirstDifferenceText(check);
    EXPECT_EQ(check.passes, IterationCounts[Index(check.kind)]);
  }
  EXPECT_TRUE(outcome.Agrees());
  const std::string text = Text(outcome);
  EXPECT_NE(text.find("Ext80Ops    checksum " +
                      ChecksumText(ReferenceFor(TestKind::Ext80Ops, kProgramFpuMode).checksum) +
                      "  agrees\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("verify: every figure agrees with the reference\n")) << text;
}

TEST_F(VerifyTest, AResultChangedInAnyPassIsNamedWithItsCause) {
  struct Case {
    const char* what;
    TestKind kind;
    CheckSeams seams;
    std::string first_difference;
    // Empty: no cause may be claimed.
    std::string cause;
  };
  const std::int32_t ext80_passes = IterationCounts[Index(TestKind::Ext80Ops)];
  const Case cases[] = {
      {"a quotient rounded to 53 bits", TestKind::Ext80Ops,
       Corrupting(TestKind::Ext80Ops, {25, 26}, 1, ext80_passes,
                  [](std::uint8_t* r) {
                    r[0] = 0;
                    r[1] &= 0xF8;
                  }),
       "result 25 in all 184869 passes: BFFCED09DB68DB4D5000, reference BFFCED09DB68DB4D5576 "
       "(1398 units in the last place above)",
       "53-bit precision"},
      {"a quotient rounded to 24 bits", TestKind::Ext80Ops,
       Corrupting(TestKind::Ext80Ops, {25, 26}, 1, ext80_passes,
                  [](std::uint8_t* r) { std::memset(r, 0, 5); }),
       "result 25 in all 184869 passes: BFFCED09DB0000000000", "24-bit precision"},
      {"a product rounded to 53 significant bits", TestKind::Comp64Ops,
       Corrupting(TestKind::Comp64Ops, {19, 22}, 1, 98699, CutTo53Bits),
       "result 19 in all 98699 passes: 3FFF8ACA35AA6600 (4611557144539063808), reference "
       "3FFF8ACA35AA6733 (4611557144539064115) (307 lower)",
       "rounded to 53 significant bits"},
      {"two quotients truncated", TestKind::Comp64Ops,
       Corrupting(TestKind::Comp64Ops, {25, 31}, 1, 98699, TowardZeroByOne),
       "result 25 in all 98699 passes: 000000000000C4B7 (50359), reference 000000000000C4B8 "
       "(50360) (1 lower)",
       "toward zero"},
      // A direction is claimed only from two or more values that show it.
      {"one quotient truncated", TestKind::Comp64Ops,
       Corrupting(TestKind::Comp64Ops, {25}, 1, 98699, TowardZeroByOne),
       "result 25 in all 98699 passes: 000000000000C4B7 (50359), reference 000000000000C4B8 "
       "(50360) (1 lower)",
       ""},
      {"the narrowing's ties rounded to even", TestKind::Real48Ops,
       Corrupting(TestKind::Real48Ops, {13, 15}, 1, 42010, [](std::uint8_t* r) { --r[1]; }),
       "result 13 in all 42010 passes: 90DB9129AD0A, reference 90DC9129AD0A (1 unit in the last "
       "place below",
       "ties rounded to even"},
      {"one tie rounded to even", TestKind::Real48Ops,
       Corrupting(TestKind::Real48Ops, {15}, 1, 42010, [](std::uint8_t* r) { r[1] = 0xF2; }),
       "result 15 in all 42010 passes: 90F28DAAF56D, reference 90F38DAAF56D (1 unit in the last "
       "place below; one bit differs (bit 8))",
       ""},
      {"one bit of one pass", TestKind::Int32Ops,
       Corrupting(TestKind::Int32Ops, {3}, 777, 777, [](std::uint8_t* r) { r[1] ^= 0x10; }),
       "result 3 in pass 777 of 191067: FFFE49FC (-112132), reference FFFE59FC (-108036) (4096 "
       "lower; one bit differs (bit 12))",
       ""},
      // An integer kernel rounds nothing: no rounding is claimed for it.
      {"a run of passes", TestKind::Int16Ops,
       Corrupting(TestKind::Int16Ops, {32}, 10, 20, [](std::uint8_t* r) { r[0] = 1; }),
       "result 32 in 11 of 571120 passes, the first 10: 0001 (1), reference 0000 (0) (1 higher; "
       "one bit differs (bit 0))",
       ""},
  };
  for (const Case& c : cases) {
    const KernelCheck check = CheckOne(c.kind, c.seams);
    EXPECT_FALSE(check.Agrees()) << c.what;
    ASSERT_FALSE(check.differences.empty()) << c.what;
    EXPECT_NE(check.checksum, check.reference_checksum) << c.what;
    const std::string text = FirstDifferenceText(check);
    EXPECT_TRUE(text.starts_with(c.first_difference)) << c.what << ": " << text;
    if (c.cause.empty()) {
      EXPECT_EQ(text.find("likely cause"), std::string::npos) << c.what << ": " << text;
    } else {
      EXPECT_NE(text.find("; likely cause: "), std::string::npos) << c.what << ": " << text;
      EXPECT_NE(text.find(c.cause), std::string::npos) << c.what << ": " << text;
    }
  }
}

TEST_F(VerifyTest, TheStringKernelIsCheckedInEveryPass) {
  const std::int32_t passes = IterationCounts[Index(TestKind::StringOps)];
  // The last pass has pinned results of its own; a pass in between only
  // the checksum, which covers every pass.
  auto shorten = [](std::uint8_t* bytes) { bytes[0] = 0; };
  CheckSeams last;
  last.corrupt_results = [&](TestKind, std::int32_t pass, std::span<std::uint8_t> bytes) {
    if (pass == passes) shorten(bytes.data());
  };
  const KernelCheck at_last = CheckOne(TestKind::StringOps, last);
  ASSERT_FALSE(at_last.differences.empty());
  EXPECT_EQ(ItemPlaceText(at_last, at_last.differences.front()), "result 1 after pass 12740");

  CheckSeams middle;
  middle.corrupt_results = [&](TestKind, std::int32_t pass, std::span<std::uint8_t> bytes) {
    if (pass == 5000) bytes[bytes.size() - 1] ^= 1;
  };
  const KernelCheck in_between = CheckOne(TestKind::StringOps, middle);
  EXPECT_FALSE(in_between.Agrees());
  EXPECT_TRUE(in_between.differences.empty());
  EXPECT_TRUE(FirstDifferenceText(in_between)
                  .starts_with("the checksum differs while every "
                               "pinned item agrees"));
}

TEST_F(VerifyTest, ADatumOrSeedThatDiffersIsNamed) {
  struct Case {
    const char* what;
    TestKind kind;
    std::function<void(KernelReference&)> change;
    std::string expected;
  };
  const Case cases[] = {
      {"the sign of a 48-bit operand", TestKind::Real48Ops,
       [](KernelReference& r) { r.data[0].bytes[5] = 0x1F; },
       "operand 1: 917B5DDFC19F, reference 917B5DDFC11F (of the opposite sign or not a number; "
       "one bit differs (bit 47)); likely cause: only data differ"},
      {"an 80-bit operand", TestKind::Ext80Ops,
       [](KernelReference& r) { r.data[63].bytes[0] ^= 2; },
       // One value with zeros at its end is no evidence of a precision.
       "operand 64: C01BFDEA138482F89000, reference C01BFDEA138482F89002 (2 units in the last "
       "place above; one bit differs (bit 1)); likely cause: only data differ"},
      // One unit in the last place of a datum is the fill's, not a
      // rounding: the results of operands that agree agree.
      {"the low bit of an 80-bit operand", TestKind::Ext80Ops,
       [](KernelReference& r) { r.data[63].bytes[0] ^= 1; },
       "operand 64: C01BFDEA138482F89000, reference C01BFDEA138482F89001 (1 unit in the last "
       "place above; one bit differs (bit 0)); likely cause: only data differ"},
      {"the low bit of a 64-bit operand", TestKind::Comp64Ops,
       [](KernelReference& r) { r.data[0].bytes[0] ^= 1; },
       "operand 1: FFFFFFFF80002961 (-2147473055), reference FFFFFFFF80002960 (-2147473056) (1 "
       "higher; one bit differs (bit 0)); likely cause: only data differ"},
      {"a parameter of the string kernel", TestKind::StringOps,
       [](KernelReference& r) { r.data[87].bytes[0] = 15; },
       "param 40: 0010 (16), reference 000F (15) (1 higher)"},
      {"the seed after the fill", TestKind::Real48Ops,
       [](KernelReference& r) { r.seed_after_fill = 42; },
       "the seed after the fill is 2833021866, reference 42"},
  };
  for (const Case& c : cases) {
    KernelReference reference = ReferenceFor(c.kind, kProgramFpuMode);
    c.change(reference);
    const KernelCheck check = CheckOne(c.kind, {}, &reference);
    EXPECT_FALSE(check.Agrees()) << c.what;
    EXPECT_TRUE(FirstDifferenceText(check).starts_with(c.expected))
        << c.what << ": " << FirstDifferenceText(check);
  }
}

TEST_F(VerifyTest, AnItemIsNamedAsTheDumpNamesIt) {
  std::ostringstream dump;
  WriteKernelDump(dump);
  const std::int32_t passes = IterationCounts[Index(TestKind::StringOps)];
  struct Case {
    const char* what;
    TestKind kind;
    std::function<void(KernelReference&)> change;
    std::string place;
  };
  const Case cases[] = {
      {"a 16-bit operand", TestKind::Int16Ops, [](KernelReference& r) { r.data[2].bytes[0] ^= 1; },
       "operand 3"},
      {"a parameter", TestKind::StringOps, [](KernelReference& r) { r.data[87].bytes[0] ^= 1; },
       "param 40"},
      {"an insertion's target after the first pass", TestKind::StringOps,
       [](KernelReference& r) { r.first_pass[24].bytes[1] ^= 1; }, "after-passes 1 text 34"},
      {"a deletion's target after the last pass", TestKind::StringOps,
       [](KernelReference& r) { r.last_pass[16].bytes[0] ^= 1; },
       "after-passes " + std::to_string(passes) + " text 25"},
  };
  for (const Case& c : cases) {
    KernelReference reference = ReferenceFor(c.kind, kProgramFpuMode);
    c.change(reference);
    const KernelCheck check = CheckOne(c.kind, {}, &reference);
    ASSERT_FALSE(check.differences.empty()) << c.what;
    EXPECT_EQ(ItemPlaceText(check, check.differences.front()), c.place) << c.what;
    EXPECT_NE(dump.str().find("\n" + c.place + " "), std::string::npos) << c.what;
  }
}

TEST_F(VerifyTest, TheReportNamesEveryKernelThatDiffers) {
  const VerifyOutcome outcome =
      VerifyKernels(Corrupting(TestKind::Comp64Ops, {25, 31}, 1, 98699, TowardZeroByOne));
  EXPECT_FALSE(outcome.Agrees());
  const std::string text = Text(outcome);
  const std::string reference =
      ChecksumText(ReferenceFor(TestKind::Comp64Ops, kProgramFpuMode).checksum);
  EXPECT_NE(text.find("Int16Ops    checksum "), std::string::npos) << text;
  EXPECT_NE(text.find("  differs from the reference " + reference + "\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Comp64Ops: 2 items differ\n  result 25 in all 98699 passes: "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  likely cause: every difference is one unit in the last place toward "
                      "zero"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("verify: Comp64Ops differs from the reference\n")) << text;
}

TEST(FpuModesTest, EachModeIsTheProgramsWordWithItsPrecisionAndRounding) {
  // The program's mode is the program's word, whose exception masks every
  // mode keeps.
  EXPECT_EQ(ControlWordOf(kProgramFpuMode), kFpuControlRun);
  struct Case {
    FpuMode mode;
    std::uint16_t word;
    const char* name;
  };
  const Case cases[] = {
      {{FpuPrecision::Bits64, FpuRounding::Downward}, 0x1732, "64-bit, downward"},
      {{FpuPrecision::Bits64, FpuRounding::Upward}, 0x1B32, "64-bit, upward"},
      {{FpuPrecision::Bits64, FpuRounding::TowardZero}, 0x1F32, "64-bit, toward zero"},
      {{FpuPrecision::Bits53, FpuRounding::Nearest}, 0x1232, "53-bit, to nearest"},
      {{FpuPrecision::Bits24, FpuRounding::Nearest}, 0x1032, "24-bit, to nearest"},
      {{FpuPrecision::Bits24, FpuRounding::TowardZero}, 0x1C32, "24-bit, toward zero"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ControlWordOf(c.mode), c.word) << c.name;
    EXPECT_EQ(ModeName(c.mode), c.name);
  }
}

TEST_F(VerifyTest, EveryModeAgreesOnThisUnit) {
  const ModesOutcome outcome = VerifyModes();
  ASSERT_EQ(outcome.modes.size(), kFpuModes.size());
  for (const ModeCheck& mode : outcome.modes) {
    for (const KernelCheck& check : mode.kernels) {
      EXPECT_TRUE(check.Agrees()) << ModeName(mode.mode) << ", " << Catalogue(check.kind).name
                                  << ": " << FirstDifferenceText(check);
    }
    for (const EdgeCaseCheck& check : mode.edge_cases) {
      EXPECT_TRUE(check.Agrees()) << ModeName(mode.mode) << ", " << check.name;
    }
  }
  std::ostringstream out;
  WriteModesOutcome(out, outcome);
  EXPECT_TRUE(
      out.str().starts_with("mode                  Real48Ops  Comp64Ops  Ext80Ops   edge "
                            "cases\n64-bit, to nearest    agrees     agrees     agrees     "
                            "agree\n"))
      << out.str();
}

TEST_F(VerifyTest, KernelsThatIgnoreTheControlWordAreSaidToGiveTheProgramModesResults) {
  CheckSeams seams;
  seams.control_word = ControlWordUse::Ignored;
  const ModesOutcome outcome = VerifyModes(seams);
  std::ostringstream out;
  WriteModesOutcome(out, outcome);
  const std::string text = out.str();
  // The results are the program's mode's, in every row that differs: no
  // rounding of the row's own is read into them.
  int named = 0;
  for (const ModeCheck& mode : outcome.modes) {
    for (const KernelCheck& check : mode.kernels) {
      if (check.Agrees()) continue;
      const std::string line = ModeName(mode.mode) + ", " +
                               std::string(Catalogue(check.kind).name) +
                               ": the results are those of 64-bit, to nearest, not of this mode: ";
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
      ++named;
    }
  }
  EXPECT_GE(named, 20) << text;
  EXPECT_EQ(text.find("likely cause"), std::string::npos) << text;
  EXPECT_EQ(text.find("rounded toward"), std::string::npos) << text;
}

TEST(VerifyModesProgramTest, AQuotientCutTo53BitsDiffersOnlyWhereTheModeKeeps64) {
  // Results that a precision of 53 or 24 bits leaves with their low 11
  // bits zero are unchanged there, so only the 64-bit rows differ.
  ScriptedBenchClock clock({1000});
  const BenchRun run =
      RunBench({"--verify", "--modes"}, clock, "", ErrorStream::NotTerminal,
               Corrupting(TestKind::Ext80Ops, {25, 26}, 1, 184869, [](std::uint8_t* r) {
                 r[0] = 0;
                 r[1] &= 0xF8;
               }));
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const std::string& out = run.out;
  for (const char* rounding : {"to nearest", "downward", "upward", "toward zero"}) {
    const std::string row = std::string("64-bit, ") + rounding;
    EXPECT_NE(out.find(Padded(row) + "agrees     agrees     differs    agree\n"), std::string::npos)
        << row << "\n"
        << out;
    EXPECT_NE(out.find("\n" + row + ", Ext80Ops: result 25 in all 184869 passes: "),
              std::string::npos)
        << out;
    for (const char* precision : {"53-bit, ", "24-bit, "}) {
      EXPECT_NE(out.find(Padded(precision + std::string(rounding)) +
                         "agrees     agrees     agrees     agree\n"),
                std::string::npos)
          << out;
    }
  }
  EXPECT_NE(out.find("likely cause: 53-bit precision"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("verify --modes: 4 checks differ from the reference\n")) << out;
}

// The functions of this test binary whose names match, as objdump lists
// their instructions.
std::string DisassemblyOf(const std::string& name_pattern) {
  const std::string binary = "/proc/" + std::to_string(::getpid()) + "/exe";
  const std::string command = "nm --defined-only " + binary + " 2>/dev/null";
  FILE* names = ::popen(command.c_str(), "r");
  std::vector<std::string> symbols;
  if (names != nullptr) {
    std::array<char, 4096> line{};
    const std::regex pattern(name_pattern);
    while (std::fgets(line.data(), line.size(), names) != nullptr) {
      std::istringstream fields(line.data());
      std::string address, type, symbol;
      fields >> address >> type >> symbol;
      if ((type == "t" || type == "T" || type == "W" || type == "w") &&
          std::regex_search(symbol, pattern)) {
        symbols.push_back(symbol);
      }
    }
    ::pclose(names);
  }
  std::string text;
  for (const std::string& symbol : symbols) {
    FILE* pipe = ::popen(
        ("objdump -d --no-show-raw-insn --disassemble=" + symbol + " " + binary + " 2>&1").c_str(),
        "r");
    if (pipe == nullptr) continue;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) text += buffer.data();
    ::pclose(pipe);
  }
  return text;
}

TEST(VerifyComparisonTest, NoValueIsLoadedIntoTheUnitToBeCompared) {
  // The checking code of every kernel, the items and their readings: a
  // load or store of the x87 unit there would let a unit that rounds round
  // both sides of a comparison alike.
  const std::string code = DisassemblyOf(
      "quibex5batch.*(CheckKernelCall|CheckNumeric|CheckStrings|DifferenceRecorder|ItemOf|"
      "ItemText|DifferenceSize|LikelyCause|PlaceOf|UnitsApart|PrimaryDifferences)");
  ASSERT_NE(code.find("CheckNumeric"), std::string::npos) << "nothing disassembled";
  // The control and status words may be loaded and stored; no value may.
  const std::regex x87(R"(\t(fld|fst|fild|fist|fbld|fbstp)(?!cw|sw|env)\w*\s)");
  std::smatch found;
  EXPECT_FALSE(std::regex_search(code, found, x87)) << "an x87 load or store: " << found.str();
}

}  // namespace
}  // namespace quibex::batch
