// Protects the pinned reference of --verify against a wrong pinning: the
// floating-point kernels' data and every result of a pass, in every
// precision and rounding mode, are worked out again here in exact
// arithmetic (MPFR, with a generator of the test's own), the integer
// kernels' results in C++ integers, the edge cases' expectations the same
// way, and every numeric kernel's checksum from the pinned items; and the
// figures once worked out by hand stand in the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "batch/verify/fpu_edge_cases.h"
#include "batch/verify/verify_reference.h"

// After <cstdint>, so that MPFR declares its functions of intmax_t.
#include <mpfr.h>

namespace quibex::batch {
namespace {

// An MPFR number of a given precision, freed with its scope.
class Exact {
 public:
  explicit Exact(mpfr_prec_t precision = 256) { mpfr_init2(value_, precision); }
  ~Exact() { mpfr_clear(value_); }
  Exact(const Exact&) = delete;
  Exact& operator=(const Exact&) = delete;
  mpfr_ptr get() { return value_; }

 private:
  mpfr_t value_;
};

std::uint64_t Word(const ItemBytes& item, std::size_t offset, std::size_t bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, item.bytes.data() + offset, bytes);
  return word;
}

// The generator as the kernels define it, written afresh.
struct Generator {
  std::uint32_t seed;
  std::uint32_t Next() { return seed = seed * 134775813u + 1u; }
  std::uint16_t Below(std::uint16_t n) {
    return static_cast<std::uint16_t>((std::uint64_t{Next()} * n) >> 32);
  }
  // The fraction's numerator over 2^32.
  std::uint32_t FractionNumerator() { return Next() ^ 0x80000000u; }
};

void SetReal48(mpfr_ptr x, const ItemBytes& item) {
  const std::uint64_t word = Word(item, 0, 6);
  const int exponent = static_cast<int>(word & 0xFF);
  if (exponent == 0) {
    mpfr_set_zero(x, 1);
    return;
  }
  const std::uint64_t significand =
      (std::uint64_t{1} << 39) | ((word >> 8) & ((std::uint64_t{1} << 39) - 1));
  mpfr_set_uj_2exp(x, significand, exponent - 129 - 39, MPFR_RNDN);
  if ((word >> 47) & 1) mpfr_neg(x, x, MPFR_RNDN);
}

void SetExt80(mpfr_ptr x, const ItemBytes& item) {
  const std::uint64_t significand = Word(item, 0, 8);
  const std::uint64_t sign_exponent = Word(item, 8, 2);
  const int exponent = static_cast<int>(sign_exponent & 0x7FFF);
  mpfr_set_uj_2exp(x, significand, exponent - 16383 - 63, MPFR_RNDN);
  if (sign_exponent & 0x8000) mpfr_neg(x, x, MPFR_RNDN);
}

ItemBytes Ext80Item(mpfr_ptr x) {
  ItemBytes item;
  item.size = 10;
  if (mpfr_zero_p(x)) {
    if (mpfr_signbit(x)) item.bytes[9] = 0x80;
    return item;
  }
  Exact magnitude;
  mpfr_abs(magnitude.get(), x, MPFR_RNDN);
  const mpfr_exp_t e = mpfr_get_exp(x);  // x = m 2^e, 1/2 <= m < 1
  mpfr_mul_2si(magnitude.get(), magnitude.get(), 64 - e, MPFR_RNDN);
  const std::uint64_t significand = mpfr_get_uj(magnitude.get(), MPFR_RNDN);
  const std::uint16_t sign_exponent =
      static_cast<std::uint16_t>((mpfr_signbit(x) ? 0x8000 : 0) | (e - 1 + 16383));
  std::memcpy(item.bytes.data(), &significand, 8);
  std::memcpy(item.bytes.data() + 8, &sign_exponent, 2);
  return item;
}

// The narrowing to 40 bits: half away from zero on the magnitude, nothing
// below 2^-128 (the kernels' data never come near either end).
ItemBytes Real48Item(mpfr_ptr x) {
  ItemBytes item;
  item.size = 6;
  if (mpfr_zero_p(x)) return item;
  Exact scaled;
  mpfr_abs(scaled.get(), x, MPFR_RNDN);
  mpfr_exp_t e = mpfr_get_exp(x);
  mpfr_mul_2si(scaled.get(), scaled.get(), 40 - e, MPFR_RNDN);
  mpfr_round(scaled.get(), scaled.get());
  std::uint64_t significand = mpfr_get_uj(scaled.get(), MPFR_RNDN);
  if (significand >> 40) {
    significand >>= 1;
    ++e;
  }
  const std::uint64_t word = static_cast<std::uint64_t>(e + 128) |
                             ((significand & ((std::uint64_t{1} << 39) - 1)) << 8) |
                             (static_cast<std::uint64_t>(mpfr_signbit(x) ? 1 : 0) << 47);
  std::memcpy(item.bytes.data(), &word, 6);
  return item;
}

ItemBytes Comp64Item(std::int64_t value) {
  ItemBytes item;
  item.size = 8;
  std::memcpy(item.bytes.data(), &value, 8);
  return item;
}

mpfr_prec_t PrecisionOf(FpuMode mode) {
  switch (mode.precision) {
    case FpuPrecision::Bits24:
      return 24;
    case FpuPrecision::Bits53:
      return 53;
    case FpuPrecision::Bits64:
      break;
  }
  return 64;
}

mpfr_rnd_t RoundingOf(FpuMode mode) {
  switch (mode.rounding) {
    case FpuRounding::Downward:
      return MPFR_RNDD;
    case FpuRounding::Upward:
      return MPFR_RNDU;
    case FpuRounding::TowardZero:
      return MPFR_RNDZ;
    case FpuRounding::Nearest:
      break;
  }
  return MPFR_RNDN;
}

// result := left op right, rounded as the unit rounds in the mode.
void Operate(mpfr_ptr result, int operation, mpfr_ptr left, mpfr_ptr right, mpfr_rnd_t rounding) {
  switch (operation / 8) {
    case 0:
      mpfr_add(result, left, right, rounding);
      break;
    case 1:
      mpfr_sub(result, left, right, rounding);
      break;
    case 2:
      mpfr_mul(result, left, right, rounding);
      break;
    default:
      mpfr_div(result, left, right, rounding);
      break;
  }
}

// One pass of a floating-point kernel in exact arithmetic, from its pinned
// data.
std::vector<ItemBytes> ExactPass(TestKind kind, FpuMode mode, const std::vector<ItemBytes>& data) {
  std::vector<ItemBytes> results;
  for (int j = 0; j < 32; ++j) {
    Exact left, right, result(PrecisionOf(mode));
    const ItemBytes& a = data[static_cast<std::size_t>(2 * j)];
    const ItemBytes& b = data[static_cast<std::size_t>(2 * j + 1)];
    if (kind == TestKind::Real48Ops) {
      SetReal48(left.get(), a);
      SetReal48(right.get(), b);
    } else if (kind == TestKind::Ext80Ops) {
      SetExt80(left.get(), a);
      SetExt80(right.get(), b);
    } else {
      mpfr_set_sj(left.get(), static_cast<std::int64_t>(Word(a, 0, 8)), MPFR_RNDN);
      mpfr_set_sj(right.get(), static_cast<std::int64_t>(Word(b, 0, 8)), MPFR_RNDN);
    }
    Operate(result.get(), j, left.get(), right.get(), RoundingOf(mode));
    if (kind == TestKind::Real48Ops) {
      results.push_back(Real48Item(result.get()));
    } else if (kind == TestKind::Ext80Ops) {
      results.push_back(Ext80Item(result.get()));
    } else {
      // The integer store rounds by the rounding mode too.
      Exact whole(64);
      mpfr_rint(whole.get(), result.get(), RoundingOf(mode));
      results.push_back(Comp64Item(mpfr_get_sj(whole.get(), MPFR_RNDN)));
    }
  }
  return results;
}

std::string Hex(const ItemBytes& item) { return MemoryHex(item); }

TEST(VerifyReferenceTest, TheFloatingPointDataAreTheGeneratorsExactly) {
  // From seed 42, two draws an element: the fraction, then the sign.
  Generator generator{42};
  const KernelReference& real48 = ReferenceFor(TestKind::Real48Ops, kProgramFpuMode);
  ASSERT_EQ(real48.data.size(), 64u);
  for (std::size_t i = 0; i < 64; ++i) {
    Exact value;
    mpfr_set_ui_2exp(value.get(), generator.FractionNumerator(), -32, MPFR_RNDN);
    mpfr_mul_ui(value.get(), value.get(), 100000, MPFR_RNDN);
    if (generator.Below(2) == 1) mpfr_neg(value.get(), value.get(), MPFR_RNDN);
    EXPECT_EQ(Hex(real48.data[i]), Hex(Real48Item(value.get()))) << "Real48 operand " << i + 1;
  }
  EXPECT_EQ(real48.seed_after_fill, generator.seed);

  const KernelReference& comp64 = ReferenceFor(TestKind::Comp64Ops, kProgramFpuMode);
  for (std::size_t i = 0; i < 64; ++i) {
    const std::uint16_t r = generator.Below(65535);
    std::int64_t value = static_cast<std::int32_t>(static_cast<std::uint32_t>(r) * 2147483647u);
    if (generator.Below(2) == 1) value = -value;
    EXPECT_EQ(Hex(comp64.data[i]), Hex(Comp64Item(value))) << "Comp64 operand " << i + 1;
  }
  EXPECT_EQ(comp64.seed_after_fill, generator.seed);

  const KernelReference& ext80 = ReferenceFor(TestKind::Ext80Ops, kProgramFpuMode);
  for (std::size_t i = 0; i < 64; ++i) {
    Exact value;
    mpfr_set_ui_2exp(value.get(), generator.FractionNumerator(), -32, MPFR_RNDN);
    mpfr_mul_ui(value.get(), value.get(), 1000000000, MPFR_RNDN);
    if (generator.Below(2) == 1) mpfr_neg(value.get(), value.get(), MPFR_RNDN);
    EXPECT_EQ(Hex(ext80.data[i]), Hex(Ext80Item(value.get()))) << "Ext80 operand " << i + 1;
  }
  EXPECT_EQ(ext80.seed_after_fill, generator.seed);
}

TEST(VerifyReferenceTest, EveryFloatingPointResultIsExactArithmeticRoundedAsTheModeSays) {
  for (const FpuMode mode : kFpuModes) {
    for (const TestKind kind : kFloatingPointTests) {
      const KernelReference& reference = ReferenceFor(kind, mode);
      const std::vector<ItemBytes> exact = ExactPass(kind, mode, reference.data);
      ASSERT_EQ(reference.first_pass.size(), 32u);
      for (std::size_t j = 0; j < 32; ++j) {
        EXPECT_EQ(Hex(reference.first_pass[j]), Hex(exact[j]))
            << ModeName(mode) << ", " << Catalogue(kind).name << " result " << j + 1;
      }
    }
  }
}

TEST(VerifyReferenceTest, TheIntegerResultsAreTheOperationsOfTheirWidth) {
  const KernelReference& int16 = ReferenceFor(TestKind::Int16Ops, kProgramFpuMode);
  const KernelReference& int32 = ReferenceFor(TestKind::Int32Ops, kProgramFpuMode);
  for (int j = 0; j < 32; ++j) {
    const auto at = [j](const KernelReference& r, int which, std::size_t bytes) {
      return Word(r.data[static_cast<std::size_t>(2 * j + which)], 0, bytes);
    };
    const std::int16_t a16 = static_cast<std::int16_t>(at(int16, 0, 2));
    const std::int16_t b16 = static_cast<std::int16_t>(at(int16, 1, 2));
    const std::int32_t a32 = static_cast<std::int32_t>(at(int32, 0, 4));
    const std::int32_t b32 = static_cast<std::int32_t>(at(int32, 1, 4));
    // Wrapping at the width; the division truncates toward zero.
    const std::int64_t wide16[] = {a16 + b16, a16 - b16, a16 * b16, b16 == 0 ? 0 : a16 / b16};
    const std::int64_t wide32[] = {std::int64_t{a32} + b32, std::int64_t{a32} - b32,
                                   std::int64_t{a32} * b32, b32 == 0 ? 0 : a32 / b32};
    EXPECT_EQ(static_cast<std::int16_t>(Word(int16.first_pass[static_cast<std::size_t>(j)], 0, 2)),
              static_cast<std::int16_t>(wide16[j / 8]))
        << "Int16 result " << j + 1;
    EXPECT_EQ(static_cast<std::int32_t>(Word(int32.first_pass[static_cast<std::size_t>(j)], 0, 4)),
              static_cast<std::int32_t>(wide32[j / 8]))
        << "Int32 result " << j + 1;
  }
}

// FNV-1a 64, written afresh.
std::uint64_t Fnv(std::uint64_t hash, const ItemBytes& item) {
  for (std::size_t i = 0; i < item.size; ++i) {
    hash ^= item.bytes[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

TEST(VerifyReferenceTest, EveryNumericChecksumCoversTheDataEveryPassAndTheSink) {
  for (const FpuMode mode : kFpuModes) {
    for (const TestEntry& test : kTestCatalogue) {
      if (test.kind == TestKind::StringOps) continue;  // its passes differ; see verify_test
      const bool floating = std::find(kFloatingPointTests.begin(), kFloatingPointTests.end(),
                                      test.kind) != kFloatingPointTests.end();
      if (!floating && mode != kProgramFpuMode) continue;
      const KernelReference& reference = ReferenceFor(test.kind, mode);
      std::uint64_t hash = 0xcbf29ce484222325ULL;
      for (const ItemBytes& item : reference.data) hash = Fnv(hash, item);
      for (std::int32_t pass = 0; pass < IterationCounts[Index(test.kind)]; ++pass) {
        for (const ItemBytes& item : reference.first_pass) hash = Fnv(hash, item);
      }
      hash = Fnv(hash, reference.first_pass.back());
      EXPECT_EQ(hash, reference.checksum) << ModeName(mode) << ", " << test.name;
    }
  }
}

TEST(VerifyReferenceTest, TheFiguresWorkedOutByHandStandInTheTable) {
  const auto item = [](TestKind kind, std::size_t n) {
    return Hex(ReferenceFor(kind, kProgramFpuMode).data[n - 1]);
  };
  const auto result = [](TestKind kind, std::size_t n) {
    return Hex(ReferenceFor(kind, kProgramFpuMode).first_pass[n - 1]);
  };
  const std::uint32_t seeds[] = {2833021866u, 3290560298u, 1621136294u,
                                 2833021866u, 3290560298u, 3218109098u};
  for (const TestEntry& test : kTestCatalogue) {
    EXPECT_EQ(ReferenceFor(test.kind, kProgramFpuMode).seed_after_fill, seeds[Index(test.kind)])
        << test.name;
  }
  struct Case {
    std::string found;
    std::string expected;
  };
  const Case cases[] = {
      {item(TestKind::Int16Ops, 1), "4ED7"},                       // -10418
      {item(TestKind::Int16Ops, 64), "12D6"},                      // -10734
      {result(TestKind::Int16Ops, 1), "98F1"},                     // -3688
      {item(TestKind::Int32Ops, 1), "9F56FFFF"},                   // -43361
      {result(TestKind::Int32Ops, 17), "7871CBE4"},                // -456429192
      {item(TestKind::StringOps, 1).substr(0, 10), "10D0EF9CBB"},  // 16 characters: 208 239 156 187
      {item(TestKind::StringOps, 88), "1000"},                     // parameter 40 is 16
      {item(TestKind::Real48Ops, 1), "917B5DDFC19F"},
      {item(TestKind::Real48Ops, 2), "915540ABC609"},
      {item(TestKind::Real48Ops, 36), "8E49D3B039B5"},    // a tie, rounded away from zero
      {result(TestKind::Real48Ops, 15), "90F38DAAF56D"},  // a tie, rounded away from zero
      {result(TestKind::Real48Ops, 25), "8058584B4021"},
      {item(TestKind::Comp64Ops, 1), "61290080FFFFFFFF"},     // -2147473055
      {result(TestKind::Comp64Ops, 25), "B8C4000000000000"},  // 50360, not the truncated 50359
      {result(TestKind::Comp64Ops, 32), "FFFFFFFFFFFFFFFF"},
      {result(TestKind::Ext80Ops, 25), "76554DDB68DB09EDFCBF"},
      {result(TestKind::Ext80Ops, 32), "4AD2D5B634D1CCEEFF3F"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.found, c.expected);
}

TEST(VerifyReferenceTest, TheEdgeCasesExpectWhatExactArithmeticGives) {
  for (const FpuMode mode : kFpuModes) {
    for (const EdgeCaseCheck& check : CheckEdgeCases(mode)) {
      Exact value;
      std::string expected;
      bool invalid = false;
      switch (check.kind) {
        case EdgeCase::RoundTrip:
          expected = Hex(check.inputs[0]);
          break;
        case EdgeCase::RoundingStore:
        case EdgeCase::RangeStore: {
          SetExt80(value.get(), check.inputs[0]);
          Exact whole(80);
          mpfr_rint(whole.get(), value.get(), RoundingOf(mode));
          if (mpfr_fits_intmax_p(whole.get(), MPFR_RNDN)) {
            expected = Hex(Comp64Item(mpfr_get_sj(whole.get(), MPFR_RNDN)));
          } else {
            expected = Hex(Comp64Item(INT64_MIN));  // the integer indefinite
            invalid = true;
          }
          break;
        }
        case EdgeCase::NarrowingTie: {
          Exact left, right, sum(PrecisionOf(mode));
          SetReal48(left.get(), check.inputs[0]);
          SetReal48(right.get(), check.inputs[1]);
          mpfr_add(sum.get(), left.get(), right.get(), RoundingOf(mode));
          expected = Hex(Real48Item(sum.get()));
          break;
        }
      }
      EXPECT_EQ(Hex(check.expected), expected) << ModeName(mode) << ", " << check.name;
      EXPECT_EQ(check.invalid_expected, invalid) << ModeName(mode) << ", " << check.name;
      // And this machine's unit does what the table expects.
      EXPECT_TRUE(check.Agrees()) << ModeName(mode) << ", " << check.name << ": "
                                  << EdgeCaseReading(check);
    }
  }
}

}  // namespace
}  // namespace quibex::batch
