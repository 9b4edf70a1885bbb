// Protects the string kernel's operations: positions, counts, the 255
// character scratch limit and the cut to the destination's capacity.
#include "kernels/string_ops.h"

#include <gtest/gtest.h>

#include <string>

namespace quibex {
namespace {

// "abc...": n characters cycling through the lower-case letters, from the
// letter first.
std::string Letters(std::size_t n, char first = 'a') {
  std::string text;
  for (std::size_t i = 0; i < n; ++i)
    text.push_back(static_cast<char>('a' + (first - 'a' + i) % 26));
  return text;
}

std::string Digits(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('0' + i % 10));
  return text;
}

TEST(StringOpsTest, Concatenate) {
  struct Case {
    std::string a, b;
    std::string expected80;   // into a string of capacity 80
    std::string expected255;  // into one of capacity 255
  };
  const std::string long_a = Letters(200);
  const std::string long_b = Digits(100);
  const Case cases[] = {
      {"abc", "de", "abcde", "abcde"},
      {"", "", "", ""},
      {Letters(40), Digits(40), Letters(40) + Digits(40), Letters(40) + Digits(40)},
      // One past the capacity: the last character is cut.
      {Letters(40), Digits(41), Letters(40) + Digits(40), Letters(40) + Digits(41)},
      // The scratch string holds 255: only 55 characters of b fit behind a.
      {long_a, long_b, long_a.substr(0, 80), long_a + long_b.substr(0, 55)},
  };
  String255 scratch;
  for (const Case& c : cases) {
    const String255 a(c.a);
    const String255 b(c.b);
    BoundedString<80> short_destination("old");
    String255 long_destination("old");
    ConcatenateStrings(scratch, a, b, short_destination);
    ConcatenateStrings(scratch, a, b, long_destination);
    EXPECT_EQ(short_destination.view(), c.expected80) << c.a << " + " << c.b;
    EXPECT_EQ(long_destination.view(), c.expected255) << c.a << " + " << c.b;
  }
}

TEST(StringOpsTest, CopyOut) {
  struct Case {
    std::string s;
    std::int32_t position, count;
    std::string expected;
  };
  const std::string s = Letters(50);
  const Case cases[] = {
      {s, 1, 5, "abcde"},       {s, 0, 3, "abc"},    // a position below 1 counts as 1
      {s, -7, 3, "abc"},        {s, 48, 10, "vwx"},  // at most the rest
      {s, 50, 1, "x"},          {s, 51, 1, ""},      // beyond the end
      {"", 1, 1, ""},           {s, 3, 0, ""},      {s, 3, -2, ""},  // a negative count as 0
      {s, 2, 255, s.substr(1)},
  };
  String255 scratch;
  for (const Case& c : cases) {
    BoundedString<80> destination("old");
    CopyOutString(scratch, BoundedString<80>(c.s), c.position, c.count, destination);
    EXPECT_EQ(destination.view(), c.expected) << c.position << ", " << c.count;
  }
  // Cut to the destination's capacity.
  BoundedString<9> small("old");
  CopyOutString(scratch, BoundedString<80>(s), 1, 20, small);
  EXPECT_EQ(small.view(), s.substr(0, 9));
}

TEST(StringOpsTest, Delete) {
  struct Case {
    std::string s;
    std::int32_t position, count;
    std::string expected;
  };
  const std::string s = Letters(10);  // abcdefghij
  const std::string full = Letters(255);
  const Case cases[] = {
      {s, 1, 3, "defghij"},  {s, 4, 2, "abcfghij"},
      {s, 9, 5, "abcdefgh"}, {s, 10, 1, "abcdefghi"},
      {s, 11, 1, s},  // beyond the end: rebuilt unchanged
      {s, 0, 3, s},   // nothing below position 1
      {s, 3, 0, s},   // nothing below count 1
      {s, 3, -1, s},         {Letters(8), 1, 11, ""},
      {"", 1, 1, ""},        {full, 255, 1, full.substr(0, 254)},
      {full, 256, 1, full},  // a position above 255 changes nothing
      {full, 2, 300, "a"},   // a count above 255 counts as 255
  };
  String255 scratch;
  for (const Case& c : cases) {
    String255 target(c.s);
    DeleteFromString(scratch, target, c.position, c.count);
    EXPECT_EQ(target.view(), c.expected)
        << c.s.size() << " chars, " << c.position << ", " << c.count;
  }
}

TEST(StringOpsTest, Insert) {
  struct Case {
    std::string x, s;
    std::int32_t position;
    std::string expected;
  };
  const std::string full = Letters(80);
  const Case cases[] = {
      {"XY", "abcd", 1, "XYabcd"},
      {"XY", "abcd", 3, "abXYcd"},
      {"XY", "abcd", 5, "abcdXY"},
      {"XY", "abcd", 0, "XYabcd"},  // below 1 counts as 1
      {"XY", "abcd", -3, "XYabcd"},
      {"XYZ", Letters(9), 28, Letters(9) + "XYZ"},  // beyond the end appends
      {"XY", "", 4, "XY"},
      {"", "abcd", 2, "abcd"},
      // A full target: the first 6, the inserted string, the rest cut at 80.
      {"XYZ", full, 7, full.substr(0, 6) + "XYZ" + full.substr(6, 71)},
      // One past the capacity.
      {"XY", Letters(79), 80, Letters(79) + "X"},
  };
  String255 scratch;
  for (const Case& c : cases) {
    BoundedString<80> target(c.s);
    InsertIntoString(scratch, BoundedString<80>(c.x), target, c.position);
    EXPECT_EQ(target.view(), c.expected) << c.x << " into " << c.s << " at " << c.position;
  }
}

TEST(StringOpsTest, InsertIsCutTo255BeforeTheCapacity) {
  // With a target of capacity 255 the scratch limit decides: 250 + 10
  // characters keep the first 255 of the rebuilt string.
  String255 scratch;
  String255 target(Letters(250));
  InsertIntoString(scratch, String255(Digits(10)), target, 1);
  EXPECT_EQ(target.view(), Digits(10) + Letters(245));
  String255 appended(Letters(250));
  InsertIntoString(scratch, String255(Digits(10)), appended, 251);
  EXPECT_EQ(appended.view(), Letters(250) + Digits(5));
}

TEST(StringOpsTest, ScratchIsEmptiedByEveryOperation) {
  String255 scratch(Letters(200));
  BoundedString<80> destination;
  CopyOutString(scratch, BoundedString<80>("abc"), 2, 1, destination);
  EXPECT_EQ(destination.view(), "b");
  ConcatenateStrings(scratch, BoundedString<80>("x"), BoundedString<80>("y"), destination);
  EXPECT_EQ(destination.view(), "xy");
}

TEST(StringOpsTest, CharacterString) {
  for (std::uint8_t code : {std::uint8_t{0}, std::uint8_t{32}, std::uint8_t{255}}) {
    const BoundedString<1> text = CharacterString(code);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0], code);
  }
}

}  // namespace
}  // namespace quibex
