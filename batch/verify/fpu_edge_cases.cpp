// The edge cases, their expected results and their readings.
#include "batch/verify/fpu_edge_cases.h"

#include <array>
#include <cstring>

#include "core/real48.h"
#include "kernels/kernel_passes.h"
#include "platform/fpu.h"

namespace quibex::batch {

namespace {

// The invalid-operation exception's mask and flag.
constexpr std::uint16_t kInvalidMask = 0x0001;
constexpr std::uint16_t kInvalidFlag = 0x0001;
// What a 64-bit integer store gives for a value it cannot hold, with the
// invalid operation masked.
constexpr std::int64_t kIntegerIndefinite = INT64_MIN;

// An Ext80 given by its parts, held as bytes so that nothing loads it into
// the unit before the instruction under test does.
struct Ext80Parts {
  bool negative;
  std::uint16_t exponent;  // biased by 16383
  std::uint64_t significand;
};

Ext80Bytes BytesOf(const Ext80Parts& parts) {
  Ext80Bytes bytes{};
  std::memcpy(bytes.data(), &parts.significand, 8);
  const std::uint16_t sign_exponent =
      static_cast<std::uint16_t>((parts.negative ? 0x8000 : 0) | parts.exponent);
  std::memcpy(bytes.data() + 8, &sign_exponent, 2);
  return bytes;
}

ItemBytes ExtItem(const Ext80Parts& parts) {
  const Ext80Bytes bytes = BytesOf(parts);
  ItemBytes item;
  item.size = 10;
  std::copy(bytes.begin(), bytes.end(), item.bytes.begin());
  return item;
}

std::int64_t LoadAndStore(std::int64_t value) {
  std::int64_t stored = 0;
  asm volatile("fildll %1\n\tfistpll %0" : "=m"(stored) : "m"(value) : "st");
  return stored;
}

std::int64_t StoreAsInteger(const Ext80Bytes& value) {
  std::int64_t stored = 0;
  asm volatile("fldt %1\n\tfistpll %0" : "=m"(stored) : "m"(value) : "st");
  return stored;
}

// The rounding-mode order of the expectations: to nearest, downward,
// upward, toward zero.
using ByRounding = std::array<std::int64_t, 4>;

struct StoreCase {
  const char* name;
  Ext80Parts value;
  ByRounding expected;
  // For the stores beyond the range: whether the rounded value does not
  // fit, so that the invalid-operation flag is raised. -2^63 fits, though
  // its pattern is the integer indefinite's.
  std::array<bool, 4> invalid{};
};

constexpr std::int64_t k2p62 = std::int64_t{1} << 62;
constexpr std::int64_t k2p53 = std::int64_t{1} << 53;

// clang-format off
// Values halfway between two integers, some beyond what a double holds.
constexpr StoreCase kRoundingStores[] = {
  {"store 2.5 as a 64-bit integer",      {false, 16384, 0xA000000000000000}, {2, 2, 3, 2}},
  {"store -2.5 as a 64-bit integer",     {true,  16384, 0xA000000000000000}, {-2, -3, -2, -2}},
  {"store 3.5 as a 64-bit integer",      {false, 16384, 0xE000000000000000}, {4, 3, 4, 3}},
  {"store 2^53 + 1.5 as a 64-bit integer", {false, 16436, 0x8000000000000600},
   {k2p53 + 2, k2p53 + 1, k2p53 + 2, k2p53 + 1}},
  {"store 2^62 + 0.5 as a 64-bit integer", {false, 16445, 0x8000000000000001},
   {k2p62, k2p62, k2p62 + 1, k2p62}},
  {"store -(2^62 + 0.5) as a 64-bit integer", {true, 16445, 0x8000000000000001},
   {-k2p62, -k2p62 - 1, -k2p62, -k2p62}},
};

// Values at and beyond the integer's range, stored with the invalid
// operation masked: kIntegerIndefinite and the flag where the rounded value
// does not fit.
constexpr StoreCase kRangeStores[] = {
  {"store 2^63 as a 64-bit integer",        {false, 16446, 0x8000000000000000},
   {kIntegerIndefinite, kIntegerIndefinite, kIntegerIndefinite, kIntegerIndefinite},
   {true, true, true, true}},
  {"store -(2^63 + 1) as a 64-bit integer", {true,  16446, 0x8000000000000001},
   {kIntegerIndefinite, kIntegerIndefinite, kIntegerIndefinite, kIntegerIndefinite},
   {true, true, true, true}},
  {"store 2^63 - 0.5 as a 64-bit integer",  {false, 16445, 0xFFFFFFFFFFFFFFFF},
   {kIntegerIndefinite, INT64_MAX, kIntegerIndefinite, INT64_MAX},
   {true, false, true, false}},
  {"store -(2^63 - 0.5) as a 64-bit integer", {true, 16445, 0xFFFFFFFFFFFFFFFF},
   {INT64_MIN, INT64_MIN, INT64_MIN + 1, INT64_MIN + 1},
   {false, false, false, false}},
};
// clang-format on

// Integers that a double cannot hold, and the ends of the range: the load
// and the store are exact in every mode.
constexpr std::int64_t kRoundTrips[] = {
    k2p53 + 1,          -(k2p53 + 1),       k2p62 + 3,          INT64_MAX,
    INT64_MIN,          INT64_MIN + 1,      0x123456789ABCDEF1, -0x123456789ABCDEF1,
};

struct TieCase {
  const char* name;
  Real48 left;
  Real48 right;
  // At 64 and 53 bits the sum is exact, and the narrowing meets the tie;
  // at 24 bits the unit rounds it first, as the rounding mode says.
  Real48 expected_exact;
  std::array<Real48, 4> expected_24;
};

constexpr Real48 kOne{{0x81, 0, 0, 0, 0, 0}};
constexpr Real48 kMinusOne{{0x81, 0, 0, 0, 0, 0x80}};
constexpr Real48 kMinus2pMinus40{{0x59, 0, 0, 0, 0, 0x80}};
constexpr Real48 k2pMinus40{{0x59, 0, 0, 0, 0, 0}};
constexpr Real48 kOnePlus2pMinus39{{0x81, 0x01, 0, 0, 0, 0}};
constexpr Real48 kMinusOnePlus2pMinus39{{0x81, 0x01, 0, 0, 0, 0x80}};
constexpr Real48 kOnePlus2pMinus23{{0x81, 0, 0, 0x01, 0, 0}};
constexpr Real48 kMinusOnePlus2pMinus23{{0x81, 0, 0, 0x01, 0, 0x80}};

const TieCase kTies[] = {
    {"add 1 + 2^-40 and narrow the tie", kOne, k2pMinus40, kOnePlus2pMinus39,
     {kOne, kOne, kOnePlus2pMinus23, kOne}},
    {"add -1 + -2^-40 and narrow the tie", kMinusOne, kMinus2pMinus40, kMinusOnePlus2pMinus39,
     {kMinusOne, kMinusOnePlus2pMinus23, kMinusOne, kMinusOne}},
};

std::string ValueName(std::int64_t value) {
  if (value == INT64_MIN) return "-2^63";
  if (value == INT64_MAX) return "2^63 - 1";
  return std::to_string(value);
}

}  // namespace

std::vector<EdgeCaseCheck> CheckEdgeCases(FpuMode mode) {
  std::vector<EdgeCaseCheck> checks;
  const std::size_t rounding = static_cast<std::size_t>(mode.rounding);
  {
    const FpuControlScope scope(ControlWordOf(mode));
    for (const std::int64_t value : kRoundTrips) {
      checks.push_back({EdgeCase::RoundTrip,
                        "load and store " + ValueName(value) + " as a 64-bit integer",
                        ItemType::Comp64,
                        {ItemOf(value), ItemBytes{}},
                        ItemOf(LoadAndStore(value)),
                        ItemOf(value)});
    }
    for (const StoreCase& c : kRoundingStores) {
      checks.push_back({EdgeCase::RoundingStore, c.name, ItemType::Comp64,
                        {ExtItem(c.value), ItemBytes{}}, ItemOf(StoreAsInteger(BytesOf(c.value))),
                        ItemOf(c.expected[rounding])});
    }
    for (const TieCase& c : kTies) {
      const Real48 sum = Ext80ToReal48(Ext80Arithmetic<PassOperation::Add>(
          Real48ToExt80(c.left), Real48ToExt80(c.right)));
      const Real48 expected =
          mode.precision == FpuPrecision::Bits24 ? c.expected_24[rounding] : c.expected_exact;
      checks.push_back({EdgeCase::NarrowingTie, c.name, ItemType::Real48,
                        {ItemOf(c.left), ItemOf(c.right)}, ItemOf(sum), ItemOf(expected), false,
                        false, mode.precision != FpuPrecision::Bits24});
    }
  }
  for (const StoreCase& c : kRangeStores) {
    const FpuControlScope scope(ControlWordOf(mode) | kInvalidMask);
    ClearFpuExceptions();
    const std::int64_t stored = StoreAsInteger(BytesOf(c.value));
    const bool invalid = (ReadFpuStatusWord() & kInvalidFlag) != 0;
    const std::int64_t expected = c.expected[rounding];
    checks.push_back({EdgeCase::RangeStore, std::string(c.name) + " (invalid operation masked)",
                      ItemType::Comp64, {ExtItem(c.value), ItemBytes{}}, ItemOf(stored),
                      ItemOf(expected), invalid, c.invalid[rounding]});
  }
  return checks;
}

std::string EdgeCaseReading(const EdgeCaseCheck& check) {
  std::string reading = DifferenceSize(check.type, check.found, check.expected);
  const PrimaryDifference difference{check.type, check.found, check.expected, false, check.tie};
  if (check.found == check.expected) {
    reading.clear();
  } else if (check.kind == EdgeCase::RoundTrip && RoundedToBits(check.found, check.expected, 53)) {
    // The load and the store do not round by the precision control.
    reading += "; the load and the store carried the integer through a double";
  } else if (check.kind == EdgeCase::RangeStore && check.invalid_expected) {
    reading = "a value the integer cannot hold was stored as a number, not as the integer "
              "indefinite";
  } else if (const std::optional<std::string> cause = LikelyCause(std::span(&difference, 1))) {
    reading += (reading.empty() ? "" : "; ") + *cause;
  }
  if (check.invalid_found != check.invalid_expected) {
    reading += std::string(reading.empty() ? "" : "; ") +
               (check.invalid_expected ? "the invalid-operation flag was not raised"
                                       : "the invalid-operation flag was raised for a value that fits");
  }
  return reading;
}

}  // namespace quibex::batch
