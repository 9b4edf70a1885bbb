// The reference figures and the checks of --verify.
#include "batch/verify.h"

#include "batch/kernel_records.h"
#include "kernels/generator.h"
#include "kernels/kernel_bodies.h"
#include "kernels/kernel_passes.h"

namespace quibex::batch {

// clang-format off
const ReferenceFigures kReferenceFigures = {
  .seed_after_fill = {2833021866u, 3290560298u, 1621136294u, 2833021866u, 3290560298u, 3218109098u},

  .int16_first_operands = {-10418, 6730, -645, 23890, -20202, 18967, 13845, -28500},
  .int16_last_operands = {-13104, 14426, -32366, 22037, -31551, -9951, -5104, -10734},
  .int16_pass_results = {-3688, 23245, -1235, -14655, 27256, -13398, -2668, 20322,
                         3599, -27344, -4371, 21920, -21135, -3231, -12807, 6281,
                         -14191, -13160, 4729, 18917, -1746, -28800, 16707, 26240,
                         12, -2, 0, 0, 0, -1, 3, 0},

  .int32_first_operands = {-43361, 56375, 54144, -43610, -49812, -58224, -3503, 52049},
  .int32_last_operands = {32084, 17792, -58180, 35188, -36233, 60764, 29034, -24588},
  .int32_pass_results = {13014, 10534, -108036, 48546, 36355, 7405, 26560, -15309,
                         42864, -31182, -11339, 8455, -47783, -74601, -39556, 9415,
                         -456429192, -1934755652, -354392269, -515871208,
                         1900172112, 1652297949, -164546152, -5137294,
                         0, 0, 0, 0, 1, -1, 0, -1},

  .text_lengths_after_fill = {16, 12, 37, 35, 21, 2, 15, 31, 31, 6, 19, 6, 16, 29, 29, 21,
                              72, 73, 49, 50, 73, 49, 48, 44, 52, 43, 73, 57, 72, 56, 56, 61,
                              15, 9, 32, 35, 4, 26, 32, 20, 8, 29, 37, 16, 22, 6, 4, 31},
  .text1_first_codes = {208, 239, 156, 187},
  .params = {8, 3, 18, 13, 14, 7, 12, 18, 16, 8, 14, 6, 17, 2, 3, 4,
             1, 11, 20, 8, 13, 17, 20, 9, 6, 4, 3, 19, 2, 10, 13, 2,
             7, 28, 31, 14, 37, 15, 8, 16},
  .target_lengths_after_first_pass = {41, 35, 56, 48, 68, 37, 46, 59,
                                      24, 67, 30, 52, 37, 53, 28, 35},
  .target_lengths_after_last_pass = {0, 19, 12, 19, 5, 2, 1, 12,
                                     80, 80, 80, 80, 80, 80, 80, 80},

  .real48_operands = {{{0x91, 0x7B, 0x5D, 0xDF, 0xC1, 0x9F},
                       {0x91, 0x55, 0x40, 0xAB, 0xC6, 0x09},
                       {0x91, 0x09, 0x33, 0x49, 0x15, 0x80},
                       {0x91, 0x3A, 0x95, 0x7E, 0xA3, 0xA1}}},
  // 0.6298873034174903295934200286865234375 and
  // 0.7924042175791328190825879573822021484375.
  .real48_first_quotient = {0x80, 0x58, 0x58, 0x4B, 0x40, 0x21},
  .real48_last_quotient = {0x80, 0xB7, 0xB7, 0x00, 0xDB, 0x4A},

  .comp64_operands = {-2147473055, 2147460041, -54144, 43610, -29034, 24588},
  .comp64_first_quotient = 50360,
  .comp64_last_quotient = -1,

  .ext80_operands = {-880546320.92826068401336669921875L, -426263071.82945311069488525390625L,
                     -993440011.28338277339935302734375L, -532497008.56395065784454345703125L},
  // About -0.2314829142331523338 and 1.8656255252259784175.
  .ext80_first_quotient = {0x76, 0x55, 0x4D, 0xDB, 0x68, 0xDB, 0x09, 0xED, 0xFC, 0xBF},
  .ext80_last_quotient = {0x4A, 0xD2, 0xD5, 0xB6, 0x34, 0xD1, 0xCC, 0xEE, 0xFF, 0x3F},
};
// clang-format on

namespace {

// The index of each tested operand, from 1.
constexpr std::array<int, 4> kFloatOperandNumbers = {1, 2, 63, 64};
constexpr std::array<int, 6> kComp64OperandNumbers = {1, 2, 3, 4, 63, 64};
// The first and the last quotient of a pass: operations 25 and 32.
constexpr std::size_t kFirstQuotient = 24;
constexpr std::size_t kLastQuotient = 31;

class Checker {
 public:
  explicit Checker(VerifyOutcome& outcome) : outcome_(outcome) {}

  void Begin(TestKind kind) {
    kind_ = kind;
    record_.clear();
  }

  // Compares the exact text forms, so that every type is compared bit for bit.
  void Check(const std::string& what, const std::string& found, const std::string& expected) {
    if (found == expected) return;
    outcome_.differences.push_back(std::string(Catalogue(kind_).name) + ": " + what + " is " +
                                   found + ", reference " + expected);
    ++outcome_.kernels[Index(kind_)].differences;
  }

  std::vector<std::uint8_t>& Record() { return record_; }

  void End() {
    Fnv1a64 hash;
    hash.Add(record_);
    outcome_.kernels[Index(kind_)].kind = kind_;
    outcome_.kernels[Index(kind_)].checksum = hash.Value();
  }

 private:
  VerifyOutcome& outcome_;
  TestKind kind_ = TestKind::Int16Ops;
  std::vector<std::uint8_t> record_;
};

std::string Decimal(std::int64_t value) { return std::to_string(value); }

void CheckSeed(Checker& checker, const ReferenceFigures& figures, TestKind kind) {
  checker.Check("seed after the fill", Decimal(RandomSeed),
                Decimal(figures.seed_after_fill[Index(kind)]));
}

template <typename Operand>
void RecordAll(Checker& checker, const std::array<Operand, 64>& operands) {
  for (const Operand& operand : operands) AppendRecord(checker.Record(), operand);
}

template <typename Result, std::size_t N>
void RecordResults(Checker& checker, const std::array<Result, N>& results) {
  for (const Result& result : results) AppendRecord(checker.Record(), result);
}

// Operands 1 to 8 and 57 to 64 and all 32 one-pass results of an integer
// kernel, then its sink after every pass.
template <typename Data, typename Integer, std::size_t N>
void CheckIntegerKernel(Checker& checker, Data& data, const std::array<Integer, 8>& first,
                        const std::array<Integer, 8>& last,
                        const std::array<Integer, N>& pass_results,
                        const std::array<Integer, 32>& found_results) {
  for (std::size_t i = 0; i < 8; ++i) {
    checker.Check("operand " + Decimal(static_cast<std::int64_t>(i + 1)), Decimal(data.Operands[i]),
                  Decimal(first[i]));
    checker.Check("operand " + Decimal(static_cast<std::int64_t>(i + 57)),
                  Decimal(data.Operands[56 + i]), Decimal(last[i]));
  }
  for (std::size_t j = 0; j < 32; ++j) {
    checker.Check("one-pass result " + Decimal(static_cast<std::int64_t>(j + 1)),
                  Decimal(found_results[j]), Decimal(pass_results[j]));
  }
}

void VerifyInt16(Checker& checker, const ReferenceFigures& figures) {
  checker.Begin(TestKind::Int16Ops);
  Int16Data data;
  RandomSeed = 42;
  FillInt16Data(data);
  CheckSeed(checker, figures, TestKind::Int16Ops);
  RecordAll(checker, data.Operands);
  const std::array<std::int16_t, 32> results = PassResults(data);
  RecordResults(checker, results);
  CheckIntegerKernel(checker, data, figures.int16_first_operands, figures.int16_last_operands,
                     figures.int16_pass_results, results);
  RunInt16Loop(data, IterationCounts[Index(TestKind::Int16Ops)]);
  AppendRecord(checker.Record(), data.Sink);
  checker.Check("sink after every pass", Decimal(data.Sink),
                Decimal(figures.int16_pass_results[31]));
  checker.End();
}

void VerifyInt32(Checker& checker, const ReferenceFigures& figures) {
  checker.Begin(TestKind::Int32Ops);
  Int32Data data;
  FillInt32Data(data);
  CheckSeed(checker, figures, TestKind::Int32Ops);
  RecordAll(checker, data.Operands);
  const std::array<std::int32_t, 32> results = PassResults(data);
  RecordResults(checker, results);
  CheckIntegerKernel(checker, data, figures.int32_first_operands, figures.int32_last_operands,
                     figures.int32_pass_results, results);
  RunInt32Loop(data, IterationCounts[Index(TestKind::Int32Ops)]);
  AppendRecord(checker.Record(), data.Sink);
  checker.Check("sink after every pass", Decimal(data.Sink),
                Decimal(figures.int32_pass_results[31]));
  checker.End();
}

// Texts 25 to 32, then 34, 36 ... 48: the strings the loop changes.
constexpr std::array<std::size_t, 16> kChangedTexts = {24, 25, 26, 27, 28, 29, 30, 31,
                                                       33, 35, 37, 39, 41, 43, 45, 47};

void CheckTargetLengths(Checker& checker, const StringData& data, const std::string& when,
                        const std::array<std::uint8_t, 16>& expected) {
  for (std::size_t i = 0; i < kChangedTexts.size(); ++i) {
    const std::size_t text = kChangedTexts[i];
    checker.Check("length of text " + Decimal(static_cast<std::int64_t>(text + 1)) + " " + when,
                  Decimal(static_cast<std::int64_t>(data.Texts[text].size())),
                  Decimal(expected[i]));
  }
}

void RecordTexts25To48(Checker& checker, const StringData& data) {
  for (std::size_t text = 24; text < 48; ++text) AppendRecord(checker.Record(), data.Texts[text]);
}

void VerifyString(Checker& checker, const ReferenceFigures& figures) {
  checker.Begin(TestKind::StringOps);
  StringData data;
  FillStringData(data);
  CheckSeed(checker, figures, TestKind::StringOps);
  for (const BoundedString<80>& text : data.Texts) AppendRecord(checker.Record(), text);
  for (const std::int16_t param : data.Params) AppendRecord(checker.Record(), param);
  for (std::size_t i = 0; i < 48; ++i) {
    checker.Check("length of text " + Decimal(static_cast<std::int64_t>(i + 1)) + " after the fill",
                  Decimal(static_cast<std::int64_t>(data.Texts[i].size())),
                  Decimal(figures.text_lengths_after_fill[i]));
  }
  for (std::size_t i = 0; i < figures.text1_first_codes.size(); ++i) {
    const std::int64_t code = i < data.Texts[0].size() ? data.Texts[0][i] : -1;
    checker.Check("character " + Decimal(static_cast<std::int64_t>(i + 1)) + " of text 1",
                  Decimal(code), Decimal(figures.text1_first_codes[i]));
  }
  for (std::size_t i = 0; i < 40; ++i) {
    checker.Check("parameter " + Decimal(static_cast<std::int64_t>(i + 1)), Decimal(data.Params[i]),
                  Decimal(figures.params[i]));
  }
  const std::int32_t passes = IterationCounts[Index(TestKind::StringOps)];
  RunStringLoop(data, 1);
  RecordTexts25To48(checker, data);
  CheckTargetLengths(checker, data, "after the first pass",
                     figures.target_lengths_after_first_pass);
  RunStringLoop(data, passes - 1);
  RecordTexts25To48(checker, data);
  CheckTargetLengths(checker, data, "after the last pass", figures.target_lengths_after_last_pass);
  checker.End();
}

void CheckQuotients(Checker& checker, const std::string& first_found,
                    const std::string& first_expected, const std::string& last_found,
                    const std::string& last_expected, const std::string& sink_found) {
  checker.Check("first quotient", first_found, first_expected);
  checker.Check("last quotient", last_found, last_expected);
  checker.Check("sink after every pass", sink_found, last_expected);
}

void VerifyReal48(Checker& checker, const ReferenceFigures& figures) {
  checker.Begin(TestKind::Real48Ops);
  Real48Data data;
  RandomSeed = 42;
  FillReal48Data(data);
  CheckSeed(checker, figures, TestKind::Real48Ops);
  RecordAll(checker, data.Operands);
  for (std::size_t i = 0; i < kFloatOperandNumbers.size(); ++i) {
    const int number = kFloatOperandNumbers[i];
    checker.Check("operand " + Decimal(number), Real48Text(data.Operands[number - 1]),
                  Real48Text(Real48{figures.real48_operands[i]}));
  }
  const std::array<Real48, 32> results = PassResults(data);
  RecordResults(checker, results);
  RunReal48Loop(data, IterationCounts[Index(TestKind::Real48Ops)]);
  AppendRecord(checker.Record(), data.Sink);
  CheckQuotients(checker, Real48Text(results[kFirstQuotient]),
                 Real48Text(Real48{figures.real48_first_quotient}),
                 Real48Text(results[kLastQuotient]),
                 Real48Text(Real48{figures.real48_last_quotient}), Real48Text(data.Sink));
  checker.End();
}

void VerifyComp64(Checker& checker, const ReferenceFigures& figures) {
  checker.Begin(TestKind::Comp64Ops);
  Comp64Data data;
  FillComp64Data(data);
  CheckSeed(checker, figures, TestKind::Comp64Ops);
  RecordAll(checker, data.Operands);
  for (std::size_t i = 0; i < kComp64OperandNumbers.size(); ++i) {
    const int number = kComp64OperandNumbers[i];
    checker.Check("operand " + Decimal(number), Decimal(data.Operands[number - 1]),
                  Decimal(figures.comp64_operands[i]));
  }
  const std::array<std::int64_t, 32> results = PassResults(data);
  RecordResults(checker, results);
  RunComp64Loop(data, IterationCounts[Index(TestKind::Comp64Ops)]);
  AppendRecord(checker.Record(), data.Sink);
  CheckQuotients(checker, Decimal(results[kFirstQuotient]), Decimal(figures.comp64_first_quotient),
                 Decimal(results[kLastQuotient]), Decimal(figures.comp64_last_quotient),
                 Decimal(data.Sink));
  checker.End();
}

void VerifyExt80(Checker& checker, const ReferenceFigures& figures) {
  checker.Begin(TestKind::Ext80Ops);
  Ext80Data data;
  FillExt80Data(data);
  CheckSeed(checker, figures, TestKind::Ext80Ops);
  RecordAll(checker, data.Operands);
  for (std::size_t i = 0; i < kFloatOperandNumbers.size(); ++i) {
    const int number = kFloatOperandNumbers[i];
    checker.Check("operand " + Decimal(number), Ext80Text(data.Operands[number - 1]),
                  Ext80Text(figures.ext80_operands[i]));
  }
  const std::array<Ext80, 32> results = PassResults(data);
  RecordResults(checker, results);
  RunExt80Loop(data, IterationCounts[Index(TestKind::Ext80Ops)]);
  AppendRecord(checker.Record(), data.Sink);
  CheckQuotients(checker, Ext80Text(results[kFirstQuotient]),
                 Ext80Text(BytesToExt80(figures.ext80_first_quotient)),
                 Ext80Text(results[kLastQuotient]),
                 Ext80Text(BytesToExt80(figures.ext80_last_quotient)), Ext80Text(data.Sink));
  checker.End();
}

}  // namespace

VerifyOutcome VerifyKernels(const ReferenceFigures& figures) {
  VerifyOutcome outcome;
  Checker checker(outcome);
  VerifyInt16(checker, figures);
  VerifyInt32(checker, figures);
  VerifyString(checker, figures);
  VerifyReal48(checker, figures);
  VerifyComp64(checker, figures);
  VerifyExt80(checker, figures);
  return outcome;
}

std::string FormatVerifyOutcome(const VerifyOutcome& outcome) {
  std::string text;
  for (const KernelCheck& kernel : outcome.kernels) {
    std::string name(Catalogue(kernel.kind).name);
    name.resize(12, ' ');
    text += name + "checksum " + ChecksumText(kernel.checksum) + "  " +
            (kernel.differences == 0   ? std::string("agrees")
             : kernel.differences == 1 ? std::string("1 difference")
                                       : std::to_string(kernel.differences) + " differences") +
            "\n";
  }
  if (outcome.Agrees()) {
    text += "verify: every figure agrees with the reference\n";
    return text;
  }
  text += "differences:\n";
  for (const std::string& line : outcome.differences) text += "  " + line + "\n";
  text += "verify: " + std::to_string(outcome.differences.size()) +
          " figures differ from the reference\n";
  return text;
}

}  // namespace quibex::batch
