// Protects the 6-byte real's widening, narrowing (rounding, underflow,
// overflow), integer conversion and truncation, bit for bit.
#include "core/real48.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/child_process_support.h"
#include "platform/fpu.h"
#include "platform/linux_platform.h"

namespace quibex {
namespace {

using Bytes = std::array<std::uint8_t, 6>;

Real48 Make(Bytes bytes) { return Real48{bytes}; }

std::string Hex(const Real48& value) {
  std::string text;
  char piece[4];
  for (std::uint8_t b : value.bytes) {
    std::snprintf(piece, sizeof piece, "%02X ", b);
    text += piece;
  }
  return text;
}

struct ExampleCase {
  long double value;
  Bytes bytes;
};

// The value/byte table: narrowing gives the bytes, widening gives the value
// back (exactly for the exact ones, the rounded value for 0.1 and 1/3).
TEST(Real48Test, ExampleTableNarrowsToItsBytes) {
  const ExampleCase cases[] = {
      {0.0L, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {1.0L, {0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {-1.0L, {0x81, 0x00, 0x00, 0x00, 0x00, 0x80}},
      {0.5L, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {13.0L, {0x84, 0x00, 0x00, 0x00, 0x00, 0x50}},
      {22.5L, {0x85, 0x00, 0x00, 0x00, 0x00, 0x34}},
      {35.0L, {0x86, 0x00, 0x00, 0x00, 0x00, 0x0C}},
      {100.0L, {0x87, 0x00, 0x00, 0x00, 0x00, 0x48}},
      {100000.0L, {0x91, 0x00, 0x00, 0x00, 0x50, 0x43}},
      {0.1L, {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}},
      {1.0L / 3.0L, {0x7F, 0xAB, 0xAA, 0xAA, 0xAA, 0x2A}},
  };
  for (const ExampleCase& c : cases) {
    EXPECT_EQ(Hex(Ext80ToReal48(c.value)), Hex(Make(c.bytes))) << static_cast<double>(c.value);
  }
}

TEST(Real48Test, WideningIsExact) {
  EXPECT_EQ(Real48ToExt80(Make({0x85, 0, 0, 0, 0, 0x34})), 22.5L);
  EXPECT_EQ(Real48ToExt80(Make({0x81, 0, 0, 0, 0, 0x80})), -1.0L);
  // 0.1 as stored: 0.100000000000022737...; the 40-bit value exactly.
  EXPECT_EQ(Real48ToExt80(Make({0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C})),
            std::ldexp(static_cast<long double>(0xCCCCCCCCCDULL), -43));
  // Smallest and largest magnitudes.
  EXPECT_EQ(Real48ToExt80(Make({0x01, 0, 0, 0, 0, 0})), std::ldexp(1.0L, -128));
  EXPECT_EQ(Real48ToExt80(Make({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})),
            std::ldexp(2.0L - std::ldexp(1.0L, -39), 126));
}

TEST(Real48Test, ExponentByteZeroReadsAsPositiveZero) {
  for (Bytes bytes : {Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Bytes{0, 0, 0, 0, 0, 0x80},
                      Bytes{0, 1, 2, 3, 4, 5}}) {
    const long double widened = Real48ToExt80(Make(bytes));
    EXPECT_EQ(widened, 0.0L);
    EXPECT_FALSE(std::signbit(widened));
  }
}

TEST(Real48Test, NarrowingRoundsTheMagnitudeHalfAwayFromBit23Alone) {
  const long double ulp40 = std::ldexp(1.0L, -40);  // half of the last Real48 bit at 1.0
  const long double ulp63 = std::ldexp(1.0L, -63);
  struct Case {
    const char* what;
    long double value;
    Bytes bytes;
  };
  const Case cases[] = {
      // A tie rounds up in magnitude: ties-to-even would keep 81 00 ...
      {"tie above 1", 1.0L + ulp40, {0x81, 0x01, 0, 0, 0, 0x00}},
      {"tie above -1", -(1.0L + ulp40), {0x81, 0x01, 0, 0, 0, 0x80}},
      // Just below the tie the lower bits do not matter: no sticky bits.
      {"below the tie", 1.0L + ulp40 - ulp63, {0x81, 0x00, 0, 0, 0, 0x00}},
      // Above the tie with an odd last bit: up (truncation would keep 01).
      {"odd last bit, tie", 1.0L + 3 * ulp40, {0x81, 0x02, 0, 0, 0, 0x00}},
      // Bits below bit 23 are ignored even when they are all ones.
      {"bits below 23 ignored", 1.0L + ulp40 - ulp63 * 2, {0x81, 0x00, 0, 0, 0, 0x00}},
      // A carry out of the 40 bits moves one binade up.
      {"carry", 2.0L - ulp40, {0x82, 0x00, 0, 0, 0, 0x00}},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(Ext80ToReal48(c.value)), Hex(Make(c.bytes))) << c.what;
}

TEST(Real48Test, NarrowingUnderflowGivesSixZeroBytes) {
  const Bytes zero{};
  EXPECT_EQ(Ext80ToReal48(-0.0L).bytes, zero);
  EXPECT_EQ(Ext80ToReal48(1.99L * std::ldexp(1.0L, -129)).bytes, zero);  // never rounded up
  EXPECT_EQ(Ext80ToReal48(std::ldexp(1.0L, -128) * (1.0L - std::ldexp(1.0L, -63))).bytes, zero);
  EXPECT_EQ(Ext80ToReal48(std::numeric_limits<long double>::denorm_min()).bytes, zero);
  EXPECT_EQ(Ext80ToReal48(std::ldexp(1.0L, -128)).bytes, (Bytes{0x01, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Ext80ToReal48(-std::ldexp(1.0L, -128)).bytes, (Bytes{0x01, 0, 0, 0, 0, 0x80}));
}

TEST(Real48Test, LargestValueNarrowsToItsPattern) {
  const long double largest = std::ldexp(2.0L - std::ldexp(1.0L, -39), 126);
  EXPECT_EQ(Ext80ToReal48(largest).bytes, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  EXPECT_EQ(Ext80ToReal48(-largest).bytes, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(Real48Test, WideningANarrowedValueAndNarrowingAgainChangesNothing) {
  const Bytes patterns[] = {{0x91, 0x7B, 0x5D, 0xDF, 0xC1, 0x9F},
                            {0x91, 0x55, 0x40, 0xAB, 0xC6, 0x09},
                            {0x01, 0, 0, 0, 0, 0},
                            {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
                            {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}};
  for (const Bytes& bytes : patterns) {
    EXPECT_EQ(Ext80ToReal48(Real48ToExt80(Make(bytes))).bytes, bytes);
    // Negating through the unit flips bit 7 of byte 5 and nothing else.
    Bytes negated = bytes;
    negated[5] ^= 0x80;
    EXPECT_EQ(Ext80ToReal48(-Real48ToExt80(Make(bytes))).bytes, negated);
  }
}

TEST(Real48Test, Int32ConversionIsExact) {
  struct Case {
    std::int32_t value;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0, 0}},
      {1, {0x81, 0, 0, 0, 0, 0}},
      {-1, {0x81, 0, 0, 0, 0, 0x80}},
      {60, {0x86, 0, 0, 0, 0, 0x70}},
      {3600, {0x8C, 0, 0, 0, 0, 0x61}},
      {86400, {0x91, 0, 0, 0, 0xC0, 0x28}},
      {2147483647, {0x9F, 0x00, 0xFE, 0xFF, 0xFF, 0x7F}},
      {-2147483647 - 1, {0xA0, 0, 0, 0, 0, 0x80}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Int32ToReal48(c.value)), Hex(Make(c.bytes))) << c.value;
    EXPECT_EQ(Real48ToExt80(Int32ToReal48(c.value)), static_cast<long double>(c.value));
  }
}

TEST(Real48Test, ConstantsMatchTheRuntimeNarrowing) {
  for (double value : {0.0, 1.0, -1.0, 10.5, 19.5, 22.5, 35.0, 58.5, 80.0, 100000.0, 0.1}) {
    EXPECT_EQ(Real48Constant(value), Ext80ToReal48(static_cast<long double>(value))) << value;
  }
}

TEST(Real48Test, TruncationTowardZero) {
  struct Case {
    long double value;
    std::int32_t expected;
  };
  const Case cases[] = {
      {639.9L, 639},
      {-0.5L, 0},
      {-2.9L, -2},
      {-0.999L, 0},
      {70000.0L, 70000},
      {2147483647.0L, 2147483647},
      {3.0e9L, -2147483647 - 1},
      {-3.0e9L, -2147483647 - 1},
      {std::numeric_limits<long double>::quiet_NaN(), -2147483647 - 1},
  };
  const std::uint16_t before = ReadFpuControlWord();
  for (const Case& c : cases) {
    EXPECT_EQ(TruncToInt32(c.value), c.expected) << static_cast<double>(c.value);
    EXPECT_EQ(ReadFpuControlWord(), before);
    EXPECT_EQ(ReadFpuStatusWord() & 0x3F, 0) << "exception flags left raised";
  }
  // The low 16 bits reach the graphics: 70000 as 4464, the indefinite as 0.
  EXPECT_EQ(static_cast<std::int16_t>(TruncToInt32(70000.0L)), 4464);
  EXPECT_EQ(static_cast<std::int16_t>(TruncToInt32(3.0e9L)), 0);
}

// Under the program's trapping control word an out-of-range truncation must
// not leave the invalid-operation flag for the next instruction to trap on.
TEST(Real48Test, OutOfRangeTruncationDoesNotTrapLater) {
  const testing::ChildResult result = testing::RunInChild([] {
    LinuxPlatform platform;
    InstallPlatform(&platform);
    volatile long double big = 3.0e9L;
    const std::int32_t truncated = TruncToInt32(big);
    volatile long double after = big * 2;  // the next floating-point instruction
    std::printf("%d %s\n", truncated, after > 0 ? "ok" : "bad");
  });
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_output, "-2147483648 ok\n");
}

// Narrowing what does not fit stops the program with runtime error 205.
TEST(Real48Test, NarrowingOverflowStopsWithRuntimeError205) {
  const long double cases[] = {
      std::ldexp(2.0L - std::ldexp(1.0L, -40), 126),  // rounds up out of range
      std::ldexp(1.0L, 127),
      std::numeric_limits<long double>::infinity(),
      -std::numeric_limits<long double>::infinity(),
      std::numeric_limits<long double>::quiet_NaN(),
  };
  for (long double value : cases) {
    const testing::ChildResult result = testing::RunInChild([value] {
      LinuxPlatform platform;
      InstallPlatform(&platform);
      Real48 narrowed = Ext80ToReal48(value);
      asm volatile("" : : "m"(narrowed));
      std::printf("not stopped\n");
    });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, 205) << static_cast<double>(value);
    EXPECT_EQ(result.standard_output.rfind("Runtime error 205 at ", 0), 0u)
        << result.standard_output;
  }
}

}  // namespace
}  // namespace quibex
