// Protects the six kernels' data and work: every fill's operands and the
// seed it leaves, the results of one pass of each numeric kernel (including
// the width and rounding of each operation), and the course of the string
// kernel's targets over its passes.
#include "kernels/kernel_bodies.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/catalogue.h"
#include "kernels/generator.h"
#include "kernels/kernel_passes.h"
#include "tests/kernels/control_word_support.h"

namespace quibex {
namespace {

class KernelFillTest : public testing::ProgramControlWordTest {};
class KernelPassTest : public testing::ProgramControlWordTest {};
class KernelLoopTest : public testing::ProgramControlWordTest {};

Real48 Real48Of(std::array<std::uint8_t, 6> bytes) { return Real48{bytes}; }

// Numbers like 880546320.92826068401336669921875 written as the exact sum of
// an integer part and a binary fraction given as numerator / 2^32.
Ext80 ExactValue(std::int64_t whole, std::uint64_t fraction_of_2_to_32) {
  return static_cast<Ext80>(whole) + fraction_of_2_to_32 / 4294967296.0L;
}

// --- Fills: operands and the seed each leaves. ---------------------------------

TEST_F(KernelFillTest, Int16OperandsFromSeed42) {
  RandomSeed = 42;
  Int16Data data;
  FillInt16Data(data);
  const std::array<std::int16_t, 8> first = {-10418, 6730,  -645,  23890,
                                             -20202, 18967, 13845, -28500};
  const std::array<std::int16_t, 8> last = {-13104, 14426, -32366, 22037,
                                            -31551, -9951, -5104,  -10734};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(data.Operands[i], first[i]) << "operand " << i + 1;
    EXPECT_EQ(data.Operands[56 + i], last[i]) << "operand " << 57 + i;
  }
  EXPECT_EQ(RandomSeed, 2833021866u);
  for (std::size_t i = 49; i < 64; i += 2) EXPECT_NE(data.Operands[i], 0) << "divisor " << i + 1;
}

TEST_F(KernelFillTest, Int32OperandsFollowTheInt16Fill) {
  RandomSeed = 2833021866u;
  Int32Data data;
  FillInt32Data(data);
  const std::array<std::int32_t, 8> first = {-43361, 56375,  54144, -43610,
                                             -49812, -58224, -3503, 52049};
  const std::array<std::int32_t, 8> last = {32084,  17792, -58180, 35188,
                                            -36233, 60764, 29034,  -24588};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(data.Operands[i], first[i]) << "operand " << i + 1;
    EXPECT_EQ(data.Operands[56 + i], last[i]) << "operand " << 57 + i;
  }
  EXPECT_EQ(RandomSeed, 3290560298u);
}

// A divisor draw of 0 is replaced; found by searching seeds whose fill draws a
// zero divisor, so the replacement rule is exercised on real fills.
TEST_F(KernelFillTest, ZeroDivisorsAreReplaced) {
  bool found_int16 = false;
  bool found_int32 = false;
  for (std::uint32_t seed = 1; seed < 200000 && !(found_int16 && found_int32); ++seed) {
    RandomSeed = seed;
    Int16Data data16;
    FillInt16Data(data16);
    RandomSeed = seed;
    Int32Data data32;
    FillInt32Data(data32);
    for (std::size_t i = 0; i < 64; ++i) {
      const bool divisor = i + 1 > 49 && (i + 1) % 2 == 0;
      if (divisor) {
        ASSERT_NE(data16.Operands[i], 0);
        ASSERT_NE(data32.Operands[i], 0);
        found_int16 |= data16.Operands[i] == -32768;
        found_int32 |= data32.Operands[i] == -2147483647;
      } else {
        ASSERT_NE(data16.Operands[i], -32768) << "only a replaced divisor is -32768";
        ASSERT_NE(data32.Operands[i], -2147483647);
      }
    }
  }
  EXPECT_TRUE(found_int16);
  EXPECT_TRUE(found_int32);
}

TEST_F(KernelFillTest, StringTextsAndParamsFollowTheInt32Fill) {
  RandomSeed = 3290560298u;
  StringData data;
  FillStringData(data);
  EXPECT_EQ(RandomSeed, 1621136294u);
  const std::array<std::size_t, 48> lengths = {
      16, 12, 37, 35, 21, 2,  15, 31, 31, 6,  19, 6,  16, 29, 29, 21,  //
      72, 73, 49, 50, 73, 49, 48, 44, 52, 43, 73, 57, 72, 56, 56, 61,  //
      15, 9,  32, 35, 4,  26, 32, 20, 8,  29, 37, 16, 22, 6,  4,  31};
  for (std::size_t i = 0; i < 48; ++i)
    EXPECT_EQ(data.Texts[i].size(), lengths[i]) << "text " << i + 1;
  const std::array<std::uint8_t, 4> start = {208, 239, 156, 187};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(data.Texts[0][i], start[i]);
  for (const auto& text : data.Texts) {
    for (std::size_t i = 0; i < text.size(); ++i) EXPECT_GE(text[i], 32);
  }
  const std::array<std::int16_t, 40> params = {
      8, 3,  18, 13, 14, 7,  12, 18, 16, 8, 14, 6,  17, 2,  3,  4,  //
      1, 11, 20, 8,  13, 17, 20, 9,  6,  4, 3,  19, 2,  10, 13, 2,  //
      7, 28, 31, 14, 37, 15, 8,  16};
  for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(data.Params[i], params[i]) << "param " << i + 1;
  EXPECT_TRUE(data.SinkText.empty());
}

TEST_F(KernelFillTest, StringFillStartsFromEmptyTexts) {
  // A second fill into the same storage must give the same strings: the
  // fill empties every text before it appends.
  RandomSeed = 3290560298u;
  StringData data;
  FillStringData(data);
  RandomSeed = 3290560298u;
  FillStringData(data);
  EXPECT_EQ(data.Texts[0].size(), 16u);
  EXPECT_EQ(data.Texts[47].size(), 31u);
}

TEST_F(KernelFillTest, Real48OperandsFromSeed42) {
  RandomSeed = 42;
  Real48Data data;
  FillReal48Data(data);
  struct Case {
    std::size_t number;
    std::array<std::uint8_t, 6> bytes;
  };
  const Case cases[] = {
      {1, {0x91, 0x7B, 0x5D, 0xDF, 0xC1, 0x9F}},  // sign draw 1: bit 7 of byte 5 set
      {2, {0x91, 0x55, 0x40, 0xAB, 0xC6, 0x09}},
      {49, {0x90, 0x2A, 0x04, 0xED, 0x69, 0x0B}},
      {50, {0x90, 0xBF, 0xC6, 0xCF, 0x54, 0x5D}},
      {63, {0x91, 0x09, 0x33, 0x49, 0x15, 0x80}},
      {64, {0x91, 0x3A, 0x95, 0x7E, 0xA3, 0xA1}},
      // The fill's only exact ties: the products 1563979134375 / 2^27 and
      // 1556713940625 / 2^27 end in a half below the kept 40 bits and round
      // away from zero, before their sign. To even, 36 would hold 0x48.
      {5, {0x8E, 0xD4, 0xDA, 0x35, 0x12, 0xB6}},
      {36, {0x8E, 0x49, 0xD3, 0xB0, 0x39, 0xB5}},
  };
  for (const Case& c : cases) EXPECT_EQ(data.Operands[c.number - 1], Real48Of(c.bytes)) << c.number;
  EXPECT_EQ(RandomSeed, 2833021866u);
}

TEST_F(KernelFillTest, Comp64OperandsFollowTheReal48Fill) {
  RandomSeed = 2833021866u;
  Comp64Data data;
  FillComp64Data(data);
  struct Case {
    std::size_t number;
    std::int64_t value;
  };
  const Case cases[] = {{1, -2147473055}, {2, 2147460041}, {3, -54144},
                        {4, 43610},       {63, -29034},    {64, 24588}};
  for (const Case& c : cases) EXPECT_EQ(data.Operands[c.number - 1], c.value) << c.number;
  int small = 0;
  for (std::int64_t value : data.Operands) small += (value >= -65534 && value <= 65534) ? 1 : 0;
  EXPECT_EQ(small, 37);
  EXPECT_EQ(RandomSeed, 3290560298u);
}

TEST_F(KernelFillTest, Ext80OperandsFollowTheComp64Fill) {
  RandomSeed = 3290560298u;
  Ext80Data data;
  FillExt80Data(data);
  struct Case {
    std::size_t number;
    Ext80Bytes bytes;
  };
  // -880546320.92826068401336669921875, -426263071.82945311069488525390625,
  // -993440011.28338277339935302734375, -532497008.56395065784454345703125.
  const Case cases[] = {
      {1, {0x00, 0xF8, 0x89, 0xB6, 0x43, 0x48, 0xF0, 0xD1, 0x1C, 0xC0}},
      {2, {0x00, 0x50, 0xB8, 0xA2, 0xFE, 0x10, 0x42, 0xCB, 0x1B, 0xC0}},
      {63, {0x00, 0x18, 0x2F, 0x22, 0x2D, 0xC4, 0xDA, 0xEC, 0x1C, 0xC0}},
      {64, {0x00, 0x90, 0xF8, 0x82, 0x84, 0x13, 0xEA, 0xFD, 0x1B, 0xC0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Ext80ToBytes(data.Operands[c.number - 1]), c.bytes) << c.number;
  EXPECT_EQ(data.Operands[0], -ExactValue(880546320, 3986849280u));
  EXPECT_EQ(RandomSeed, 3218109098u);
}

// --- One pass of the integer kernels. -----------------------------------------

TEST_F(KernelPassTest, Int16PassOnTheFilledData) {
  RandomSeed = 42;
  Int16Data data;
  FillInt16Data(data);
  const std::array<std::int16_t, 32> expected = {
      -3688,  23245,  -1235, -14655, 27256,  -13398, -2668,  20322,  //
      3599,   -27344, -4371, 21920,  -21135, -3231,  -12807, 6281,   //
      -14191, -13160, 4729,  18917,  -1746,  -28800, 16707,  26240,  //
      12,     -2,     0,     0,      0,      -1,     3,      0};
  EXPECT_EQ(PassResults(data), expected);
}

TEST_F(KernelPassTest, Int32PassOnTheFilledData) {
  RandomSeed = 2833021866u;
  Int32Data data;
  FillInt32Data(data);
  const std::array<std::int32_t, 32> expected = {
      13014,      10534,       -108036,    48546,      36355,      7405,       26560,      -15309,
      42864,      -31182,      -11339,     8455,       -47783,     -74601,     -39556,     9415,
      -456429192, -1934755652, -354392269, -515871208, 1900172112, 1652297949, -164546152, -5137294,
      0,          0,           0,          0,          1,          -1,         0,          -1};
  EXPECT_EQ(PassResults(data), expected);
}

// Operation j of a pass takes operands 2j and 2j+1, so one pair placed at the
// right index exercises one operation in isolation.
struct IntegerCase {
  std::size_t operation;  // 0..31
  std::int32_t left;
  std::int32_t right;
  std::int32_t result;
};

TEST_F(KernelPassTest, Int16OperationsWrapAndTruncateIn16Bits) {
  const IntegerCase cases[] = {
      {0, 32767, 1, -32768},   {7, -32768, -1, 32767}, {8, -32768, 1, 32767},
      {15, 5, 9, -4},          {16, 300, 300, 24464},  {23, 200, 200, -25536},
      {24, -7, 2, -3},         {31, 7, -2, -3},        {25, 32767, -32768, 0},
      {26, -32767, 1, -32767}, {27, 5, 7, 0},          {28, -32768 + 1, -32768, 0},
  };
  for (const IntegerCase& c : cases) {
    Int16Data data;
    data.Operands.fill(1);
    data.Operands[2 * c.operation] = static_cast<std::int16_t>(c.left);
    data.Operands[2 * c.operation + 1] = static_cast<std::int16_t>(c.right);
    EXPECT_EQ(PassResults(data)[c.operation], c.result)
        << "operation " << c.operation << ": " << c.left << ", " << c.right;
  }
}

TEST_F(KernelPassTest, Int32OperationsWrapAndTruncateIn32Bits) {
  const IntegerCase cases[] = {
      {0, 2147483647, 1, -2147483647 - 1},
      {9, -2147483647 - 1, 1, 2147483647},
      {10, 3, 10, -7},
      {18, 62781, 62767, -354392269},
      {20, 59828, -40028, 1900172112},
      {17, 65536, 65536, 0},
      {24, -7, 2, -3},
      {30, 7, -2, -3},
      {31, 65535, -2147483647, 0},
      {29, 100000, 7, 14285},
  };
  for (const IntegerCase& c : cases) {
    Int32Data data;
    data.Operands.fill(1);
    data.Operands[2 * c.operation] = c.left;
    data.Operands[2 * c.operation + 1] = c.right;
    EXPECT_EQ(PassResults(data)[c.operation], c.result)
        << "operation " << c.operation << ": " << c.left << ", " << c.right;
  }
}

// --- The floating-point kernels. ----------------------------------------------

TEST_F(KernelPassTest, Real48PassOnTheFilledData) {
  RandomSeed = 42;
  Real48Data data;
  FillReal48Data(data);
  const std::array<Real48, 32> results = PassResults(data);
  struct Case {
    std::size_t operation;
    std::array<std::uint8_t, 6> bytes;
  };
  // Worked out with exact rational arithmetic: the operation rounded to 64
  // bits (nearest, ties to even), then to 40 (nearest, ties away).
  const Case cases[] = {
      {0, {0x8E, 0x30, 0xE9, 0xA0, 0xD9, 0xAF}},   // -11254.40713953...
      {8, {0x8E, 0x50, 0xFD, 0x28, 0x94, 0x2B}},   // 10981.04002881...
      {16, {0x9F, 0x84, 0x6E, 0xA2, 0xA6, 0x91}},  // -1221808439.2578125
      {24, {0x80, 0x58, 0x58, 0x4B, 0x40, 0x21}},  // first quotient 0.62988730341...
      {31, {0x80, 0xB7, 0xB7, 0x00, 0xDB, 0x4A}},  // last quotient 0.79240421757...
      // The pass's only exact ties: the differences 1191221339063 / 2^25 and
      // 2044057689061 / 2^25 round away from zero. To even, result 15 would
      // hold 0xF2.
      {12, {0x90, 0xDC, 0x91, 0x29, 0xAD, 0x0A}},
      {14, {0x90, 0xF3, 0x8D, 0xAA, 0xF5, 0x6D}},
  };
  for (const Case& c : cases) EXPECT_EQ(results[c.operation], Real48Of(c.bytes)) << c.operation;
}

TEST_F(KernelPassTest, Real48OperationsRoundTiesAwayFromExtendedResults) {
  const Real48 one = Real48Of({0x81, 0, 0, 0, 0, 0});
  struct Case {
    const char* what;
    std::size_t operation;
    Real48 left;
    Real48 right;
    Real48 result;
  };
  // 2^-40 is exactly half the last place of 1.0 in a Real48.
  const Real48 half_place = Real48Of({0x81 - 40, 0, 0, 0, 0, 0});
  // 2^-40 - 2^-60: 1 + this lies just below the half-way point.
  const Real48 below_half = Real48Of({0x81 - 41, 0x00, 0x00, 0xF0, 0xFF, 0x7F});
  const Real48 one_plus_place = Real48Of({0x81, 0x01, 0, 0, 0, 0});
  const Case cases[] = {
      // A tie rounds away from zero, not to even and not down.
      {"1 + 2^-40", 0, one, half_place, one_plus_place},
      {"-1 - 2^-40", 8, Real48Of({0x81, 0, 0, 0, 0, 0x80}), half_place,
       Real48Of({0x81, 0x01, 0, 0, 0, 0x80})},
      // Computed in double the sum would first round up to 1 + 2^-40 and then
      // to 1 + 2^-39; in the 64-bit unit it stays below the half way.
      {"1 + (2^-40 - 2^-60)", 1, one, below_half, one},
      {"1 / 3", 24, one, Real48Of({0x82, 0, 0, 0, 0, 0x40}),
       Real48Of({0x7F, 0xAB, 0xAA, 0xAA, 0xAA, 0x2A})},
  };
  for (const Case& c : cases) {
    Real48Data data;
    data.Operands.fill(one);
    data.Operands[2 * c.operation] = c.left;
    data.Operands[2 * c.operation + 1] = c.right;
    EXPECT_EQ(PassResults(data)[c.operation], c.result) << c.what;
  }
}

TEST_F(KernelPassTest, Comp64PassOnTheFilledData) {
  RandomSeed = 2833021866u;
  Comp64Data data;
  FillComp64Data(data);
  // Worked out exactly; only the quotients are rounded (to nearest, ties to even).
  const std::array<std::int64_t, 32> expected = {-13014,
                                                 -10534,
                                                 108036,
                                                 16990,
                                                 -2147487235,
                                                 -2147458285,
                                                 -26560,
                                                 -2147501107,
                                                 22672,
                                                 31182,
                                                 -2147505077,
                                                 -2147524871,
                                                 -2147468633,
                                                 -2147376279,
                                                 -25980,
                                                 2147441465,
                                                 -456429192,
                                                 -1934755652,
                                                 4611557144539064115,
                                                 -515871208,
                                                 -2394795184,
                                                 -4611603014191804195LL,
                                                 -164546152,
                                                 12493864082546,
                                                 50360,
                                                 1,
                                                 0,
                                                 -1,
                                                 2,
                                                 -2,
                                                 35341,
                                                 -1};
  EXPECT_EQ(PassResults(data), expected);
}

TEST_F(KernelPassTest, Comp64StoresRoundToNearestEven) {
  struct Case {
    std::size_t operation;
    std::int64_t left;
    std::int64_t right;
    std::int64_t result;
  };
  const Case cases[] = {
      {24, 5, 2, 2},
      {25, 7, 2, 4},
      {26, -5, 2, -2},
      {27, -7, 2, -4},
      {28, 3, 10, 0},
      {29, 10, 3, 3},
      {30, 8, 3, 3},
      {31, -8, 3, -3},
      {8, 3, 10, -7},
      {0, 1LL << 62, (1LL << 62) - 1, INT64_MAX},
      {16, 3037000499LL, 3037000499LL, 9223372030926249001LL},
  };
  for (const Case& c : cases) {
    Comp64Data data;
    data.Operands.fill(1);
    data.Operands[2 * c.operation] = c.left;
    data.Operands[2 * c.operation + 1] = c.right;
    EXPECT_EQ(PassResults(data)[c.operation], c.result)
        << "operation " << c.operation << ": " << c.left << ", " << c.right;
  }
}

TEST_F(KernelPassTest, Ext80PassOnTheFilledData) {
  RandomSeed = 3290560298u;
  Ext80Data data;
  FillExt80Data(data);
  const std::array<Ext80, 32> results = PassResults(data);
  struct Case {
    std::size_t operation;
    Ext80Bytes bytes;
  };
  const Case cases[] = {
      {0, {0x00, 0x10, 0xF3, 0x83, 0x61, 0xA8, 0xC8, 0x9B, 0x1D, 0xC0}},   // exact sum
      {16, {0x5D, 0x99, 0xBF, 0x5E, 0x18, 0xEE, 0xC7, 0xD4, 0x39, 0xC0}},  // -4.7914016390e17
      {24, {0x76, 0x55, 0x4D, 0xDB, 0x68, 0xDB, 0x09, 0xED, 0xFC, 0xBF}},  // -0.2314829142...
      {31, {0x4A, 0xD2, 0xD5, 0xB6, 0x34, 0xD1, 0xCC, 0xEE, 0xFF, 0x3F}},  // 1.8656255252...
  };
  for (const Case& c : cases) EXPECT_EQ(Ext80ToBytes(results[c.operation]), c.bytes) << c.operation;
}

TEST_F(KernelPassTest, Ext80OperationsKeepTheFull64BitSignificand) {
  struct Case {
    const char* what;
    std::size_t operation;
    Ext80 left;
    Ext80 right;
    Ext80Bytes result;
  };
  const Ext80 two_to_minus_60 = 1.0L / 1152921504606846976.0L;
  const Case cases[] = {
      // Double precision would give 1.0 exactly.
      {"1 + 2^-60", 0, 1.0L, two_to_minus_60, {0x08, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {"1 - 3", 8, 1.0L, 3.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0}},
      {"1 / 3", 24, 1.0L, 3.0L, {0xAB, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xFD, 0x3F}},
      {"3 / 1", 25, 3.0L, 1.0L, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0x40}},
  };
  for (const Case& c : cases) {
    Ext80Data data;
    data.Operands.fill(1.0L);
    data.Operands[2 * c.operation] = c.left;
    data.Operands[2 * c.operation + 1] = c.right;
    EXPECT_EQ(Ext80ToBytes(PassResults(data)[c.operation]), c.result) << c.what;
  }
}

// --- The timed loops store into their sinks and count passes. -----------------

TEST_F(KernelLoopTest, LoopsLeaveTheLastOperationInTheSink) {
  RandomSeed = 42;
  Int16Data int16;
  FillInt16Data(int16);
  Int32Data int32;
  FillInt32Data(int32);
  RandomSeed = 42;
  Real48Data real48;
  FillReal48Data(real48);
  Comp64Data comp64;
  FillComp64Data(comp64);
  Ext80Data ext80;
  FillExt80Data(ext80);

  // No pass for a count below 1: the sinks keep a marker.
  int16.Sink = 77;
  int32.Sink = 77;
  comp64.Sink = 77;
  ext80.Sink = 77;
  real48.Sink = Real48Of({0x87, 0, 0, 0, 0, 0x48});  // 100
  for (std::int32_t passes : {0, -5}) {
    RunInt16Loop(int16, passes);
    RunInt32Loop(int32, passes);
    RunReal48Loop(real48, passes);
    RunComp64Loop(comp64, passes);
    RunExt80Loop(ext80, passes);
  }
  EXPECT_EQ(int16.Sink, 77);
  EXPECT_EQ(int32.Sink, 77);
  EXPECT_EQ(real48.Sink, Real48Of({0x87, 0, 0, 0, 0, 0x48}));
  EXPECT_EQ(comp64.Sink, 77);
  EXPECT_EQ(ext80.Sink, 77);

  RunInt16Loop(int16, 3);
  RunInt32Loop(int32, 3);
  RunReal48Loop(real48, 3);
  RunComp64Loop(comp64, 3);
  RunExt80Loop(ext80, 3);
  EXPECT_EQ(int16.Sink, PassResults(int16)[31]);
  EXPECT_EQ(int32.Sink, -1);
  EXPECT_EQ(real48.Sink, Real48Of({0x80, 0xB7, 0xB7, 0x00, 0xDB, 0x4A}));
  EXPECT_EQ(comp64.Sink, -1);
  EXPECT_EQ(Ext80ToBytes(ext80.Sink),
            (Ext80Bytes{0x4A, 0xD2, 0xD5, 0xB6, 0x34, 0xD1, 0xCC, 0xEE, 0xFF, 0x3F}));
  // The loops never write their operands.
  EXPECT_EQ(PassResults(int32)[31], -1);
}

TEST_F(KernelLoopTest, StringTargetsAfterTheFirstAndTheLastPass) {
  RandomSeed = 3290560298u;
  StringData data;
  FillStringData(data);
  const StringData filled = data;

  RunStringLoop(data, 1);
  const std::array<std::size_t, 8> delete_first = {41, 35, 56, 48, 68, 37, 46, 59};
  const std::array<std::size_t, 8> insert_first = {24, 67, 30, 52, 37, 53, 28, 35};
  for (std::size_t j = 0; j < 8; ++j) {
    EXPECT_EQ(data.Texts[24 + j].size(), delete_first[j]) << "delete target " << 25 + j;
    EXPECT_EQ(data.Texts[33 + 2 * j].size(), insert_first[j]) << "insert target " << 34 + 2 * j;
  }
  // The last operation to store into the sink is the eighth copy: text 24 at
  // position 3, 4 characters.
  EXPECT_EQ(data.SinkText.view(), filled.Texts[23].view().substr(2, 4));
  // The first delete removed 11 characters at position 1 of text 25.
  EXPECT_EQ(data.Texts[24].view(), filled.Texts[24].view().substr(11));
  // The first insert put text 33 before position 7 of text 34.
  const std::string_view target = filled.Texts[33].view();
  EXPECT_EQ(data.Texts[33].view(), std::string(target.substr(0, 6)) +
                                       std::string(filled.Texts[32].view()) +
                                       std::string(target.substr(6)));

  RandomSeed = 3290560298u;
  FillStringData(data);
  RunStringLoop(data, IterationCounts[Index(TestKind::StringOps)]);
  const std::array<std::size_t, 8> delete_last = {0, 19, 12, 19, 5, 2, 1, 12};
  for (std::size_t j = 0; j < 8; ++j) {
    EXPECT_EQ(data.Texts[24 + j].size(), delete_last[j]) << "delete target " << 25 + j;
    EXPECT_EQ(data.Texts[33 + 2 * j].size(), 80u) << "insert target " << 34 + 2 * j;
  }
  // Texts that the loop only reads are untouched.
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(data.Texts[i], filled.Texts[i]) << i + 1;
  for (std::size_t i = 32; i < 48; i += 2) EXPECT_EQ(data.Texts[i], filled.Texts[i]) << i + 1;
}

}  // namespace
}  // namespace quibex
