// Protects --verify: the kernels agree with every reference figure, and a
// single wrong figure of any kind is found and named; the checksums are
// stable for the same data.
#include "batch/verify.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "tests/kernels/control_word_support.h"

namespace quibex::batch {
namespace {

class VerifyTest : public testing::ProgramControlWordTest {};

// The kernels' figures measured once per test program: every loop runs its
// full pass count, so the cases compare their figures with this one
// measurement instead of running every loop again.
const MeasuredFigures& Measured() {
  static const MeasuredFigures measured = MeasureKernelFigures();
  return measured;
}

std::string OutcomeText(const VerifyOutcome& outcome) {
  std::ostringstream out;
  WriteVerifyOutcome(out, outcome);
  return out.str();
}

TEST_F(VerifyTest, TheKernelsAgreeWithTheReferenceFigures) {
  const VerifyOutcome outcome = VerifyKernels(kReferenceFigures);
  EXPECT_TRUE(outcome.Agrees());
  for (const std::string& difference : outcome.differences) ADD_FAILURE() << difference;
  // The same data give the same checksums; every kernel has its own.
  const MeasuredFigures& again = Measured();
  for (std::size_t k = 0; k < kTestCount; ++k) {
    EXPECT_EQ(outcome.kernels[k].kind, kTestCatalogue[k].kind);
    EXPECT_EQ(outcome.kernels[k].checksum, again.checksums[k]);
    for (std::size_t other = 0; other < k; ++other) {
      EXPECT_NE(outcome.kernels[k].checksum, outcome.kernels[other].checksum);
    }
  }
  const std::string text = OutcomeText(outcome);
  EXPECT_NE(text.find("Int16Ops    checksum "), std::string::npos);
  EXPECT_NE(text.find("verify: every figure agrees with the reference\n"), std::string::npos);
}

TEST_F(VerifyTest, OneCorruptedFigureIsFoundAndNamed) {
  struct Case {
    std::function<void(ReferenceFigures&)> corrupt;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {[](ReferenceFigures& f) { f.int16_pass_results[2] = -1236; },
       {"Int16Ops: one-pass result 3 is -1235, reference -1236"}},
      {[](ReferenceFigures& f) { f.int16_pass_results[31] = 1; },
       {"Int16Ops: one-pass result 32 is 0, reference 1",
        "Int16Ops: sink after every pass is 0, reference 1"}},
      {[](ReferenceFigures& f) { f.int32_first_operands[0] = 43361; },
       {"Int32Ops: operand 1 is -43361, reference 43361"}},
      {[](ReferenceFigures& f) { f.int32_pass_results[16] = -456429193; },
       {"Int32Ops: one-pass result 17 is -456429192, reference -456429193"}},
      {[](ReferenceFigures& f) { f.seed_after_fill[3] = 42; },
       {"Real48Ops: seed after the fill is 2833021866, reference 42"}},
      {[](ReferenceFigures& f) { f.text_lengths_after_fill[47] = 30; },
       {"StringOps: length of text 48 after the fill is 31, reference 30"}},
      {[](ReferenceFigures& f) { f.params[39] = 15; },
       {"StringOps: parameter 40 is 16, reference 15"}},
      {[](ReferenceFigures& f) { f.target_lengths_after_first_pass[9] = 66; },
       {"StringOps: length of text 36 after the first pass is 67, reference 66"}},
      {[](ReferenceFigures& f) { f.target_lengths_after_last_pass[0] = 1; },
       {"StringOps: length of text 25 after the last pass is 0, reference 1"}},
      {[](ReferenceFigures& f) { f.real48_operands[0][5] = 0x1F; },  // the sign bit lost
       {"Real48Ops: operand 1 is 917B5DDFC19F, reference 917B5DDFC11F"}},
      // The figures of the ties that a narrowing to even would change.
      {[](ReferenceFigures& f) { f.real48_tie_operands[1][1] = 0x48; },
       {"Real48Ops: operand 36 is 8E49D3B039B5, reference 8E48D3B039B5"}},
      {[](ReferenceFigures& f) { f.real48_tie_results[1][1] = 0xF2; },
       {"Real48Ops: one-pass result 15 is 90F38DAAF56D, reference 90F28DAAF56D"}},
      {[](ReferenceFigures& f) { f.real48_first_quotient[1] ^= 1; },
       {"Real48Ops: first quotient is 8058584B4021, reference 8059584B4021"}},
      // A truncating store would give 50359.
      {[](ReferenceFigures& f) { f.comp64_first_quotient = 50359; },
       {"Comp64Ops: first quotient is 50360, reference 50359"}},
      {[](ReferenceFigures& f) { f.comp64_last_quotient = -2; },
       {"Comp64Ops: last quotient is -1, reference -2",
        "Comp64Ops: sink after every pass is -1, reference -2"}},
      {[](ReferenceFigures& f) { f.ext80_operands[3] = -532497008.5L; },
       {"Ext80Ops: operand 64 is C01BFDEA138482F89000, reference C01BFDEA138400000000"}},
      {[](ReferenceFigures& f) { f.ext80_last_quotient[0] ^= 1; },
       {"Ext80Ops: last quotient is 3FFFEECCD134B6D5D24A, reference 3FFFEECCD134B6D5D24B",
        "Ext80Ops: sink after every pass is 3FFFEECCD134B6D5D24A, reference "
        "3FFFEECCD134B6D5D24B"}},
  };
  for (const Case& c : cases) {
    ReferenceFigures figures = kReferenceFigures;
    c.corrupt(figures);
    const VerifyOutcome outcome = CompareWithReference(Measured(), figures);
    EXPECT_FALSE(outcome.Agrees());
    EXPECT_EQ(outcome.differences, c.expected);
    const std::string text = OutcomeText(outcome);
    EXPECT_NE(text.find("differences:\n  " + c.expected[0] + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("verify: " + std::to_string(c.expected.size()) +
                        " figures differ from the reference\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace quibex::batch
