// The reference figures and the checks of --verify.
#include "batch/verify.h"

#include <algorithm>
#include <ostream>

#include "batch/kernel_records.h"
#include "kernels/kernel_passes.h"
#include "kernels/kernel_table.h"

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
  .real48_tie_operands = {{{0x8E, 0xD4, 0xDA, 0x35, 0x12, 0xB6},
                           {0x8E, 0x49, 0xD3, 0xB0, 0x39, 0xB5}}},
  .real48_tie_results = {{{0x90, 0xDC, 0x91, 0x29, 0xAD, 0x0A},
                          {0x90, 0xF3, 0x8D, 0xAA, 0xF5, 0x6D}}},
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
// The order here is also the order of comp64_operands, so the fifth reference value there, -29034,
// belongs to operand 63. Reordering or extending this list means changing that array in step.
constexpr std::array<int, 6> kComp64OperandNumbers = {1, 2, 3, 4, 63, 64};
// The 48-bit operands and one-pass results whose narrowing is an exact tie.
constexpr std::array<int, 2> kReal48TieOperandNumbers = {5, 36};
// These numbers count from 1 as well: KeepFigures subtracts 1, so results 13 and 15 are read from
// results[12] and results[14].
constexpr std::array<int, 2> kReal48TieResultNumbers = {13, 15};
// The first and the last quotient of a pass: operations 25 and 32.
constexpr std::size_t kFirstQuotient = 24;
// Unlike the operand numbers above, this and kFirstQuotient are zero-based and index the results
// array directly, with no subtraction.
constexpr std::size_t kLastQuotient = 31;
// Texts 25 to 32, then 34, 36 ... 48: the strings the loop changes.
constexpr std::array<std::size_t, 16> kChangedTexts = {24, 25, 26, 27, 28, 29, 30, 31,
                                                       33, 35, 37, 39, 41, 43, 45, 47};

// --- Measuring. -----------------------------------------------------------------

// The bytes one kernel's checksum covers.
using Record = std::vector<std::uint8_t>;

// Appends the values in array order. The FNV-1a hash taken over the record depends on the order of
// its bytes, so recording the same values in another order gives a different checksum.
template <typename Value, std::size_t N>
void RecordAll(Record& record, const std::array<Value, N>& values) {
  for (const Value& value : values) AppendRecord(record, value);
}

// Hands the loop the full iteration count that belongs to the row's own kind. The string kernel
// doesn't use this helper, because its MeasureWork has to stop after the first pass to take
// figures.
template <typename Row>
void RunAllPasses(const Row& row, typename Row::Data& data) {
  row.loop(data, IterationCounts[Index(row.kind)]);
}

// Picks operands by their number from 1 and returns them in the order of the list. With {1, 2, 63,
// 64} it copies indices 0, 1, 62 and 63. Each number must lie between 1 and 64, since nothing here
// checks the range.
template <typename Operand, std::size_t N>
std::array<Operand, N> OperandsNumbered(const std::array<Operand, 64>& operands,
                                        const std::array<int, N>& numbers) {
  std::array<Operand, N> chosen{};
  for (std::size_t i = 0; i < N; ++i) chosen[i] = operands[numbers[i] - 1];
  return chosen;
}

// Keeps the two ends of the operand array: indices 0 to 7 and, as 56 = 64 - 8, indices 56 to 63,
// which are reported as operands 57 to 64. The 48 operands between them aren't kept as figures,
// but they still count in the checksum, because MeasureWork records the whole array.
template <typename Integer>
void KeepIntegerFigures(const std::array<Integer, 64>& operands, std::array<Integer, 8>& first,
                        std::array<Integer, 8>& last) {
  std::copy_n(operands.begin(), 8, first.begin());
  std::copy_n(operands.begin() + 56, 8, last.begin());
}

// MeasureWork picks among these overloads by the data type. It calls them once every pass has run,
// so data.Sink is the final sink here, while results still holds the outcome of the single pass
// taken earlier.
void KeepFigures(MeasuredFigures& measured, const Int16Data& data,
                 const std::array<std::int16_t, 32>& results) {
  ReferenceFigures& f = measured.figures;
  KeepIntegerFigures(data.Operands, f.int16_first_operands, f.int16_last_operands);
  f.int16_pass_results = results;
  measured.int16_sink = data.Sink;
}

void KeepFigures(MeasuredFigures& measured, const Int32Data& data,
                 const std::array<std::int32_t, 32>& results) {
  ReferenceFigures& f = measured.figures;
  KeepIntegerFigures(data.Operands, f.int32_first_operands, f.int32_last_operands);
  f.int32_pass_results = results;
  measured.int32_sink = data.Sink;
}

// The 48-bit values are kept as their raw bytes, not converted to another number type, so the
// later comparison sees every bit of them.
void KeepFigures(MeasuredFigures& measured, const Real48Data& data,
                 const std::array<Real48, 32>& results) {
  ReferenceFigures& f = measured.figures;
  const std::array<Real48, 4> operands = OperandsNumbered(data.Operands, kFloatOperandNumbers);
  for (std::size_t i = 0; i < operands.size(); ++i) f.real48_operands[i] = operands[i].bytes;
  // The tie operands go to an array of their own, so the entries of real48_operands stay in step
  // with kFloatOperandNumbers, which the other floating-point kernel shares.
  const std::array<Real48, 2> tie_operands =
      OperandsNumbered(data.Operands, kReal48TieOperandNumbers);
  for (std::size_t i = 0; i < tie_operands.size(); ++i) {
    f.real48_tie_operands[i] = tie_operands[i].bytes;
  }
  for (std::size_t i = 0; i < kReal48TieResultNumbers.size(); ++i) {
    f.real48_tie_results[i] = results[kReal48TieResultNumbers[i] - 1].bytes;
  }
  f.real48_first_quotient = results[kFirstQuotient].bytes;
  f.real48_last_quotient = results[kLastQuotient].bytes;
  measured.real48_sink = data.Sink.bytes;
}

// Only six operands and two quotients are kept as figures. The other operands and results of the
// pass show up in the checksum alone.
void KeepFigures(MeasuredFigures& measured, const Comp64Data& data,
                 const std::array<std::int64_t, 32>& results) {
  ReferenceFigures& f = measured.figures;
  f.comp64_operands = OperandsNumbered(data.Operands, kComp64OperandNumbers);
  f.comp64_first_quotient = results[kFirstQuotient];
  f.comp64_last_quotient = results[kLastQuotient];
  measured.comp64_sink = data.Sink;
}

// The operands stay long double values, whereas the quotients and the sink are turned into their
// ten bytes, matching the form in which the reference holds each of them.
void KeepFigures(MeasuredFigures& measured, const Ext80Data& data,
                 const std::array<Ext80, 32>& results) {
  ReferenceFigures& f = measured.figures;
  f.ext80_operands = OperandsNumbered(data.Operands, kFloatOperandNumbers);
  f.ext80_first_quotient = Ext80ToBytes(results[kFirstQuotient]);
  f.ext80_last_quotient = Ext80ToBytes(results[kLastQuotient]);
  measured.ext80_sink = Ext80ToBytes(data.Sink);
}

// A numeric kernel: its operands, the results of one pass, then the sink
// after every pass.
template <typename Row>
void MeasureWork(const Row& row, typename Row::Data& data, MeasuredFigures& measured,
                 Record& record) {
  // The operands go into the record before any pass is run, so this part of the checksum reflects
  // the fill alone.
  RecordAll(record, data.Operands);
  const auto results = PassResults(data);
  RecordAll(record, results);
  // The sink is final only after this call, so both the last entry of the record and KeepFigures
  // have to come after it.
  RunAllPasses(row, data);
  AppendRecord(record, data.Sink);
  KeepFigures(measured, data, results);
}

// Entry i is the length of text kChangedTexts[i] + 1: entry 0 is text 25, and entry 8 is text 34,
// found at index 33. A text holds at most 80 characters, so the narrowing to eight bits loses
// nothing.
std::array<std::uint8_t, 16> ChangedTextLengths(const StringData& data) {
  std::array<std::uint8_t, 16> lengths{};
  for (std::size_t i = 0; i < kChangedTexts.size(); ++i) {
    lengths[i] = static_cast<std::uint8_t>(data.Texts[kChangedTexts[i]].size());
  }
  return lengths;
}

// Takes in the odd texts 33 to 47 too, which the loop isn't expected to change. Their lengths
// after a pass aren't among the figures, so a stray write to one of them would show in the
// checksum only.
void RecordTexts25To48(Record& record, const StringData& data) {
  for (std::size_t text = 24; text < 48; ++text) AppendRecord(record, data.Texts[text]);
}

// The string kernel: its texts and parameters, then the texts it changes
// after the first pass and after the last.
void MeasureWork(const KernelRow<StringData>& row, StringData& data, MeasuredFigures& measured,
                 Record& record) {
  ReferenceFigures& f = measured.figures;
  for (const BoundedString<80>& text : data.Texts) AppendRecord(record, text);
  for (const std::int16_t param : data.Params) AppendRecord(record, param);
  // The starting lengths have to be taken before the first call of the loop, which changes texts
  // 25 to 32 and the even ones from 34 on.
  for (std::size_t i = 0; i < data.Texts.size(); ++i) {
    f.text_lengths_after_fill[i] = static_cast<std::uint8_t>(data.Texts[i].size());
  }
  // A position past the end of text 1 is stored as -1. That matches none of the reference codes
  // 208, 239, 156 and 187, so a text that is too short is reported as a difference and no
  // character beyond its size is read.
  for (std::size_t i = 0; i < f.text1_first_codes.size(); ++i) {
    f.text1_first_codes[i] =
        i < data.Texts[0].size() ? static_cast<std::int16_t>(data.Texts[0][i]) : -1;
  }
  f.params = data.Params;
  // A single pass first, so that the texts can be recorded and measured in their intermediate
  // state.
  row.loop(data, 1);
  RecordTexts25To48(record, data);
  f.target_lengths_after_first_pass = ChangedTextLengths(data);
  // Carries on with the same data for the remaining passes. With a count of 100 this would be 1 +
  // 99, so the total equals the kernel's full count. Passing the whole count here would run one
  // pass too many and could change the final lengths.
  row.loop(data, IterationCounts[Index(row.kind)] - 1);
  RecordTexts25To48(record, data);
  f.target_lengths_after_last_pass = ChangedTextLengths(data);
}

// Takes one kernel from fill to checksum. The row's Data type decides which MeasureWork runs: the
// string overload for StringData, the template for the numeric kernels. The figures and the
// checksum are stored under the index of the row's kind, so the order in which kernels are visited
// doesn't affect where they land.
template <typename Row>
void MeasureKernel(const Row& row, MeasuredFigures& measured) {
  typename Row::Data data;
  FillAsInARun(row, data);
  // Read straight after the fill and before any kernel work, so that this figure describes the
  // state the fill left behind.
  measured.figures.seed_after_fill[Index(row.kind)] = RandomSeed;
  Record record;
  MeasureWork(row, data, measured, record);
  // The hash is computed once over the finished record, so whatever MeasureWork appended counts,
  // including values that aren't kept as figures.
  Fnv1a64 hash;
  hash.Add(record);
  measured.checksums[Index(row.kind)] = hash.Value();
}

// --- Comparing. -----------------------------------------------------------------

class Checker {
 public:
  // The checker keeps a reference and writes into the outcome directly. The outcome must outlive
  // it, and its kernels entries must be set up before the first failed check, which raises a count
  // in them.
  explicit Checker(VerifyOutcome& outcome) : outcome_(outcome) {}

  // Has to be called before the checks of each kernel. Otherwise their differences would be named
  // after, and counted for, the kernel before.
  void Begin(TestKind kind) { kind_ = kind; }

  // Compares the exact text forms, so that every type is compared bit for bit.
  void Check(const std::string& what, const std::string& found, const std::string& expected) {
    // Agreement leaves no trace; only a mismatch adds to the outcome.
    if (found == expected) return;
    // The message reads like "operand 3 is 5, reference 6", with the catalogue name of the kernel
    // in front.
    outcome_.differences.push_back(std::string(Catalogue(kind_).name) + ": " + what + " is " +
                                   found + ", reference " + expected);
    // Each mismatch adds one line to the list and one to the kernel's count, so the counts of the
    // kernels add up to the length of the list.
    ++outcome_.kernels[Index(kind_)].differences;
  }

 private:
  VerifyOutcome& outcome_;
  TestKind kind_ = TestKind::Int16Ops;
};

// The 64-bit parameter holds every integer type passed in here without loss. A seed such as
// 3290560298 doesn't fit a signed 32-bit integer but does fit this one, and an 8-bit length is
// printed as a number, not as a character.
std::string Decimal(std::int64_t value) { return std::to_string(value); }
// Builds labels such as "operand 57". Callers pass numbers from 1, so they add 1 to a zero-based
// index first.
std::string Numbered(const std::string& what, std::size_t number) {
  return what + " " + std::to_string(number);
}

// Operands 1 to 8 and 57 to 64 and all 32 one-pass results of an integer
// kernel, then its sink after every pass.
template <typename Integer>
void CompareIntegerFigures(Checker& check, const std::array<Integer, 8>& first_found,
                           const std::array<Integer, 8>& first,
                           const std::array<Integer, 8>& last_found,
                           const std::array<Integer, 8>& last,
                           const std::array<Integer, 32>& results_found,
                           const std::array<Integer, 32>& results, Integer sink_found) {
  // One loop walks both ends at once, so differences are listed as operand 1, 57, 2, 58 and so on.
  for (std::size_t i = 0; i < 8; ++i) {
    check.Check(Numbered("operand", i + 1), Decimal(first_found[i]), Decimal(first[i]));
    check.Check(Numbered("operand", i + 57), Decimal(last_found[i]), Decimal(last[i]));
  }
  for (std::size_t j = 0; j < 32; ++j) {
    check.Check(Numbered("one-pass result", j + 1), Decimal(results_found[j]), Decimal(results[j]));
  }
  // The sink has no reference of its own. It must equal the reference result of operation 32,
  // which is 0 for the 16-bit kernel and -1 for the 32-bit one, so the final state after many
  // passes is held to the last result of a single pass.
  check.Check("sink after every pass", Decimal(sink_found), Decimal(results[31]));
}

// The unnamed row parameter serves only to select the overload by its type. The kernel's name in
// the messages comes from the checker, which was told the kind beforehand.
void CompareFigures(Checker& check, const KernelRow<Int16Data>&, const MeasuredFigures& measured,
                    const ReferenceFigures& reference) {
  const ReferenceFigures& found = measured.figures;
  CompareIntegerFigures(check, found.int16_first_operands, reference.int16_first_operands,
                        found.int16_last_operands, reference.int16_last_operands,
                        found.int16_pass_results, reference.int16_pass_results,
                        measured.int16_sink);
}

void CompareFigures(Checker& check, const KernelRow<Int32Data>&, const MeasuredFigures& measured,
                    const ReferenceFigures& reference) {
  const ReferenceFigures& found = measured.figures;
  CompareIntegerFigures(check, found.int32_first_operands, reference.int32_first_operands,
                        found.int32_last_operands, reference.int32_last_operands,
                        found.int32_pass_results, reference.int32_pass_results,
                        measured.int32_sink);
}

// The text in when completes the label: for i = 8 the check is named "length of text 34", followed
// by the moment of measuring. This tells the two rounds of lengths apart in the list.
void CompareTargetLengths(Checker& check, const std::string& when,
                          const std::array<std::uint8_t, 16>& found,
                          const std::array<std::uint8_t, 16>& expected) {
  for (std::size_t i = 0; i < kChangedTexts.size(); ++i) {
    check.Check(Numbered("length of text", kChangedTexts[i] + 1) + " " + when, Decimal(found[i]),
                Decimal(expected[i]));
  }
}

// The string kernel has no sink to compare. Its end state is covered by the lengths after the last
// pass instead, while the characters of the changed texts are reflected only in the checksum.
void CompareFigures(Checker& check, const KernelRow<StringData>&, const MeasuredFigures& measured,
                    const ReferenceFigures& reference) {
  const ReferenceFigures& found = measured.figures;
  for (std::size_t i = 0; i < 48; ++i) {
    check.Check(Numbered("length of text", i + 1) + " after the fill",
                Decimal(found.text_lengths_after_fill[i]),
                Decimal(reference.text_lengths_after_fill[i]));
  }
  for (std::size_t i = 0; i < reference.text1_first_codes.size(); ++i) {
    check.Check(Numbered("character", i + 1) + " of text 1", Decimal(found.text1_first_codes[i]),
                Decimal(reference.text1_first_codes[i]));
  }
  for (std::size_t i = 0; i < 40; ++i) {
    check.Check(Numbered("parameter", i + 1), Decimal(found.params[i]),
                Decimal(reference.params[i]));
  }
  CompareTargetLengths(check, "after the first pass", found.target_lengths_after_first_pass,
                       reference.target_lengths_after_first_pass);
  CompareTargetLengths(check, "after the last pass", found.target_lengths_after_last_pass,
                       reference.target_lengths_after_last_pass);
}

// The first and last quotients of a pass, then the sink after every pass,
// which holds the last quotient.
void CompareQuotients(Checker& check, const std::string& first_found, const std::string& first,
                      const std::string& last_found, const std::string& last,
                      const std::string& sink_found) {
  // All five values arrive as strings, so a caller that swaps a found text and a reference text
  // still compiles, and the message would then show them the wrong way round.
  check.Check("first quotient", first_found, first);
  check.Check("last quotient", last_found, last);
  check.Check("sink after every pass", sink_found, last);
}

// Wraps the stored bytes in a Real48 again so that the figures and the reference go through the
// same text conversion.
std::string Real48BytesText(const Real48Bytes& bytes) { return Real48Text(Real48{bytes}); }

void CompareFigures(Checker& check, const KernelRow<Real48Data>&, const MeasuredFigures& measured,
                    const ReferenceFigures& reference) {
  const ReferenceFigures& found = measured.figures;
  for (std::size_t i = 0; i < kFloatOperandNumbers.size(); ++i) {
    check.Check(Numbered("operand", kFloatOperandNumbers[i]),
                Real48BytesText(found.real48_operands[i]),
                Real48BytesText(reference.real48_operands[i]));
  }
  // The labels carry the real operand numbers, 5 and 36, not the positions 1 and 2 within the tie
  // array.
  for (std::size_t i = 0; i < kReal48TieOperandNumbers.size(); ++i) {
    check.Check(Numbered("operand", kReal48TieOperandNumbers[i]),
                Real48BytesText(found.real48_tie_operands[i]),
                Real48BytesText(reference.real48_tie_operands[i]));
  }
  for (std::size_t i = 0; i < kReal48TieResultNumbers.size(); ++i) {
    check.Check(Numbered("one-pass result", kReal48TieResultNumbers[i]),
                Real48BytesText(found.real48_tie_results[i]),
                Real48BytesText(reference.real48_tie_results[i]));
  }
  CompareQuotients(
      check, Real48BytesText(found.real48_first_quotient),
      Real48BytesText(reference.real48_first_quotient), Real48BytesText(found.real48_last_quotient),
      Real48BytesText(reference.real48_last_quotient), Real48BytesText(measured.real48_sink));
}

void CompareFigures(Checker& check, const KernelRow<Comp64Data>&, const MeasuredFigures& measured,
                    const ReferenceFigures& reference) {
  const ReferenceFigures& found = measured.figures;
  for (std::size_t i = 0; i < kComp64OperandNumbers.size(); ++i) {
    check.Check(Numbered("operand", kComp64OperandNumbers[i]), Decimal(found.comp64_operands[i]),
                Decimal(reference.comp64_operands[i]));
  }
  // With the reference figures above, the last quotient and the sink are both expected to be -1.
  CompareQuotients(check, Decimal(found.comp64_first_quotient),
                   Decimal(reference.comp64_first_quotient), Decimal(found.comp64_last_quotient),
                   Decimal(reference.comp64_last_quotient), Decimal(measured.comp64_sink));
}

// Quotients and sink are stored as bytes and must be turned back into a value before Ext80Text can
// print them. The operands in the loop below are values already and skip this step.
std::string Ext80BytesText(const Ext80Bytes& bytes) { return Ext80Text(BytesToExt80(bytes)); }

void CompareFigures(Checker& check, const KernelRow<Ext80Data>&, const MeasuredFigures& measured,
                    const ReferenceFigures& reference) {
  const ReferenceFigures& found = measured.figures;
  for (std::size_t i = 0; i < kFloatOperandNumbers.size(); ++i) {
    check.Check(Numbered("operand", kFloatOperandNumbers[i]), Ext80Text(found.ext80_operands[i]),
                Ext80Text(reference.ext80_operands[i]));
  }
  CompareQuotients(
      check, Ext80BytesText(found.ext80_first_quotient),
      Ext80BytesText(reference.ext80_first_quotient), Ext80BytesText(found.ext80_last_quotient),
      Ext80BytesText(reference.ext80_last_quotient), Ext80BytesText(measured.ext80_sink));
}

}  // namespace

// Runs each kernel that ForEachKernel visits and gathers the figures without judging them. The
// lambda takes auto because the rows have different types, one for each kind of data.
MeasuredFigures MeasureKernelFigures() {
  MeasuredFigures measured;
  ForEachKernel([&measured](const auto& row) { MeasureKernel(row, measured); });
  return measured;
}

// Runs no kernel itself, so one set of measurements can be compared with several references. The
// result depends on the two arguments and the catalogue.
VerifyOutcome CompareWithReference(const MeasuredFigures& measured,
                                   const ReferenceFigures& reference) {
  VerifyOutcome outcome;
  for (const TestEntry& test : kTestCatalogue) {
    // Every entry starts with its kind, its checksum and a count of zero. This must come before
    // the checks, as setting it later would wipe the counts they raised. The checksum is only
    // carried along for printing and is compared with nothing here.
    outcome.kernels[Index(test.kind)] = {test.kind, measured.checksums[Index(test.kind)], 0};
  }
  Checker check(outcome);
  ForEachKernel([&](const auto& row) {
    check.Begin(row.kind);
    // The seed is checked before the kernel's other figures, so a fill that went differently is
    // listed ahead of the operand and result differences that may follow from it.
    check.Check("seed after the fill", Decimal(measured.figures.seed_after_fill[Index(row.kind)]),
                Decimal(reference.seed_after_fill[Index(row.kind)]));
    CompareFigures(check, row, measured, reference);
  });
  return outcome;
}

// All measuring is finished before the first comparison starts, so the comparison can't influence
// the figures.
VerifyOutcome VerifyKernels(const ReferenceFigures& reference) {
  return CompareWithReference(MeasureKernelFigures(), reference);
}

// Writes one line for each kernel, then either a single line of agreement or the full list of
// differences with their total.
void WriteVerifyOutcome(std::ostream& out, const VerifyOutcome& outcome) {
  for (const KernelCheck& kernel : outcome.kernels) {
    std::string name(Catalogue(kernel.kind).name);
    // Brings the name to exactly 12 characters to line up the columns. A name of 5 gains 7 spaces,
    // while one longer than 12 would be cut off.
    name.resize(12, ' ');
    out << name << "checksum " << ChecksumText(kernel.checksum) << "  ";
    // The wording rests on the count of differing figures alone. The checksum printed before it
    // plays no part in "agrees".
    if (kernel.differences == 0) {
      out << "agrees";
    } else if (kernel.differences == 1) {
      out << "1 difference";
    } else {
      out << std::to_string(kernel.differences) << " differences";
    }
    out << "\n";
  }
  // Returning here leaves out the heading and the list, which would be empty.
  if (outcome.Agrees()) {
    out << "verify: every figure agrees with the reference\n";
    return;
  }
  out << "differences:\n";
  for (const std::string& line : outcome.differences) out << "  " << line << "\n";
  // This total covers the whole list, across the kernels, whereas the lines at the top give the
  // count of each one.
  out << "verify: " << std::to_string(outcome.differences.size())
      << " figures differ from the reference\n";
}

}  // namespace quibex::batch
