// Protects the code page 437 table: the characters the screens and the
// terminal rely on, the control range without a printable form, and a table
// without a repeated code point, so every character reads back as itself.
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace quibex {
namespace {

TEST(Cp437Test, CharactersAndTheirCodePoints) {
  struct Case {
    std::uint8_t character;
    char32_t code_point;
  };
  const Case cases[] = {
      {'A', U'A'},       {'~', U'~'},       {0x80, U'\u00C7'}, {0x81, U'\u00FC'}, {0x9E, U'\u20A7'},
      {0xB0, U'\u2591'}, {0xB1, U'\u2592'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xDA, U'\u250C'},
      {0xDB, U'\u2588'}, {0xDD, U'\u258C'}, {0xDF, U'\u2580'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'},
      {0xFA, U'\u00B7'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  const Cp437Table table = Cp437Table::Load();
  for (const Case& c : cases) {
    EXPECT_EQ(table.ToUnicode(c.character), c.code_point) << int{c.character};
    EXPECT_EQ(table.FromUnicode(c.code_point), c.character) << int{c.character};
  }
  for (const std::uint8_t control : {0x00, 0x03, 0x1B, 0x1F, 0x7F}) {
    EXPECT_EQ(table.ToUnicode(control), 0u) << int{control};
  }
  for (const char32_t none : {U'\0', U'\x1B', U'\u20AC', U'\U0001F600'}) {
    EXPECT_EQ(table.FromUnicode(none), 0) << static_cast<unsigned>(none);
  }
}

TEST(Cp437Test, EveryPrintableCharacterReadsBackAsItself) {
  const Cp437Table table = Cp437Table::Load();
  for (int c = 0x20; c <= 0xFF; ++c) {
    if (c == 0x7F) continue;
    const char32_t code_point = table.ToUnicode(static_cast<std::uint8_t>(c));
    ASSERT_NE(code_point, 0u) << c;
    EXPECT_EQ(table.FromUnicode(code_point), c) << c;
  }
}

}  // namespace
}  // namespace quibex
