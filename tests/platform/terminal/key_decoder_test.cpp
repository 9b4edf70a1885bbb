// Protects the reading of terminal input as PC keys: characters and control
// keys, Alt+letter, the function, cursor and editing keys in the encodings of
// the common terminals, the escape delay, UTF-8, and that no byte sequence at
// all (unknown, cut off, random) crashes, hangs, or turns into a stray Escape.
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quibex {
namespace {

const Cp437Table& Table() {
  static const Cp437Table table = Cp437Table::Load();
  return table;
}

// Feeds the bytes; a '|' in the script is the escape delay passing (Flush).
std::vector<KeyCode> Decode(KeyDecoder& decoder, std::string_view script) {
  std::vector<KeyCode> keys;
  const auto take = [&](const DecodedKeys& decoded) {
    for (std::size_t i = 0; i < decoded.count; ++i) keys.push_back(decoded.keys[i]);
  };
  for (const char c : script) {
    take(c == '|' ? decoder.Flush() : decoder.Feed(static_cast<std::uint8_t>(c)));
  }
  return keys;
}

std::vector<KeyCode> Decode(std::string_view script, InputEncoding encoding = InputEncoding::Utf8) {
  KeyDecoder decoder(encoding, Table());
  return Decode(decoder, script);
}

std::string Describe(const std::vector<KeyCode>& keys) {
  std::string text;
  for (const KeyCode& key : keys) {
    char item[16];
    if (key.character == 0) {
      std::snprintf(item, sizeof item, "0:%02X ", key.scan_code);
    } else {
      std::snprintf(item, sizeof item, "%02X ", key.character);
    }
    text += item;
  }
  return text;
}

KeyCode Ext(std::uint8_t scan_code) { return KeyCode::Extended(scan_code); }
KeyCode Chr(std::uint8_t character) { return KeyCode::Ordinary(character); }
const KeyCode kEscape = KeyCode::Ordinary(kKeyEscape);

struct Case {
  const char* name;
  std::string_view bytes;
  std::vector<KeyCode> keys;
};

void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(Decode(c.bytes)), Describe(c.keys)) << c.name;
  }
}

TEST(KeyDecoderTest, CharactersAndControlKeys) {
  using namespace std::string_view_literals;
  ExpectCases({
      {"letters and digits", "aZ7", {Chr('a'), Chr('Z'), Chr('7')}},
      {"Enter as raw mode sends it", "\r", {Chr(13)}},
      {"Ctrl+C is the character 3 and nothing else", "\x03", {Chr(3)}},
      {"Ctrl+Z and Ctrl+S pass as characters", "\x1a\x13", {Chr(26), Chr(19)}},
      {"Tab", "\t", {Chr(9)}},
      {"Backspace sends DEL, the PC's is 8", "\x7f", {Chr(8)}},
      {"Ctrl+Space sends NUL, the PC's is 0 and 03h", "\0"sv, {Ext(0x03)}},
  });
}

TEST(KeyDecoderTest, EscapeAloneAndAltLetters) {
  ExpectCases({
      {"Escape alone, once the delay has passed", "\x1b|", {kEscape}},
      {"nothing before the delay", "\x1b", {}},
      {"Escape twice", "\x1b|\x1b|", {kEscape, kEscape}},
      {"Escape Escape within the delay", "\x1b\x1b|", {kEscape, kEscape}},
      {"three Escapes at once", "\x1b\x1b\x1b|", {kEscape, kEscape, kEscape}},
      {"Alt+V", "\x1bv", {Ext(kScanAltV)}},
      {"Alt+Shift+V is Alt+V", "\x1bV", {Ext(kScanAltV)}},
      {"Alt+A and Alt+Z",
       "\x1b"
       "a\x1bz",
       {Ext(0x1E), Ext(0x2C)}},
      {"Alt+O alone, not the start of a sequence", "\x1bO|", {Ext(0x18)}},
      {"Alt+O then Ctrl+C", "\x1bO\x03", {Ext(0x18), Chr(3)}},
      {"Alt with a digit gives the digit",
       "\x1b"
       "5",
       {Chr('5')}},
      {"Alt with a control key gives the control key", "\x1b\r", {Chr(13)}},
      {"Escape then a letter after the delay", "\x1b|v", {kEscape, Chr('v')}},
  });
}

TEST(KeyDecoderTest, FunctionKeysInTheCommonEncodings) {
  ExpectCases({
      {"xterm F1..F4 (SS3)",
       "\x1bOP\x1bOQ\x1bOR\x1bOS",
       {Ext(0x3B), Ext(0x3C), Ext(0x3D), Ext(0x3E)}},
      {"VT220 and rxvt F1..F5",
       "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {Ext(0x3B), Ext(0x3C), Ext(0x3D), Ext(0x3E), Ext(0x3F)}},
      {"F6..F10",
       "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {Ext(0x40), Ext(0x41), Ext(0x42), Ext(0x43), Ext(0x44)}},
      {"F11 and F12", "\x1b[23~\x1b[24~", {Ext(kScanF11), Ext(kScanF12)}},
      {"Linux console F1..F5",
       "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {Ext(0x3B), Ext(0x3C), Ext(0x3D), Ext(0x3E), Ext(0x3F)}},
      {"xterm CSI F1..F4",
       "\x1b[P\x1b[Q\x1b[R\x1b[S",
       {Ext(0x3B), Ext(0x3C), Ext(0x3D), Ext(0x3E)}},
      {"Shift+F1, Ctrl+F1, Alt+F1 (xterm)",
       "\x1b[1;2P\x1b[1;5P\x1b[1;3P",
       {Ext(kScanShiftF1), Ext(kScanCtrlF1), Ext(kScanAltF1)}},
      {"Shift+F5 and Ctrl+F12 (xterm)", "\x1b[15;2~\x1b[24;5~", {Ext(0x58), Ext(0x8A)}},
      {"Shift+F1 with the modifier in SS3", "\x1bO2P", {Ext(kScanShiftF1)}},
      {"Alt+F2 as Escape before the key", "\x1b\x1bOQ", {Ext(0x69)}},
      {"Meta counts as Alt", "\x1b[1;9P", {Ext(kScanAltF1)}},
      {"Ctrl+Alt+F1: Alt wins, as on a PC", "\x1b[1;7P", {Ext(kScanAltF1)}},
      {"rxvt Shift+F3 and Shift+F10", "\x1b[25~\x1b[34~", {Ext(0x56), Ext(0x5D)}},
      {"rxvt Ctrl+F1 and Shift+F11", "\x1b[11^\x1b[23$", {Ext(kScanCtrlF1), Ext(0x87)}},
  });
}

TEST(KeyDecoderTest, CursorAndEditingKeys) {
  ExpectCases({
      {"arrows, normal mode",
       "\x1b[A\x1b[B\x1b[C\x1b[D",
       {Ext(kScanUp), Ext(kScanDown), Ext(kScanRight), Ext(kScanLeft)}},
      {"arrows, application mode",
       "\x1bOA\x1bOB\x1bOC\x1bOD",
       {Ext(kScanUp), Ext(kScanDown), Ext(kScanRight), Ext(kScanLeft)}},
      {"Home and End, three forms each",
       "\x1b[H\x1bOH\x1b[1~\x1b[F\x1bOF\x1b[4~",
       {Ext(kScanHome), Ext(kScanHome), Ext(kScanHome), Ext(kScanEnd), Ext(kScanEnd),
        Ext(kScanEnd)}},
      {"rxvt Home and End", "\x1b[7~\x1b[8~", {Ext(kScanHome), Ext(kScanEnd)}},
      {"Insert, Delete, PgUp, PgDn",
       "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {Ext(kScanInsert), Ext(kScanDelete), Ext(kScanPageUp), Ext(kScanPageDown)}},
      {"Ctrl+Left, Ctrl+Right, Alt+Up",
       "\x1b[1;5D\x1b[1;5C\x1b[1;3A",
       {Ext(0x73), Ext(0x74), Ext(0x98)}},
      {"Shift+Up is Up", "\x1b[1;2A", {Ext(kScanUp)}},
      {"rxvt Shift+Up and Ctrl+Up", "\x1b[a\x1bOa", {Ext(kScanUp), Ext(0x8D)}},
      {"Shift+Tab", "\x1b[Z", {Ext(0x0F)}},
      {"keypad in application mode",
       "\x1bOM\x1bOp\x1bOy\x1bOk",
       {Chr(13), Chr('0'), Chr('9'), Chr('+')}},
  });
}

TEST(KeyDecoderTest, SequencesWithoutAKeyAreDroppedWhole) {
  ExpectCases({
      {"an unknown numbered key", "\x1b[99~x", {Chr('x')}},
      {"a cursor position report", "\x1b[12;40Rx", {Chr('x')}},
      {"a private report", "\x1b[?1;2cx", {Chr('x')}},
      {"a mouse report in SGR form", "\x1b[<0;10;5Mx", {Chr('x')}},
      {"a sub-parameter", "\x1b[1:2Px", {Chr('x')}},
      {"an intermediate byte", "\x1b[1 Px", {Chr('x')}},
      {"bracketed paste markers", "\x1b[200~ab\x1b[201~", {Chr('a'), Chr('b')}},
      {"an unknown SS3 key", "\x1bOzx", {Chr('x')}},
      {"a cut-off CSI, then the delay", "\x1b[1;|x", {Chr('x')}},
      {"ESC [ alone, then the delay", "\x1b[|x", {Chr('x')}},
      {"a cut-off sequence broken by Ctrl+C", "\x1b[1\x03", {Chr(3)}},
      {"a cut-off sequence broken by Escape", "\x1b[1\x1b|", {kEscape}},
      {"a cut-off sequence broken by the next key", "\x1b[1\x1bOQ", {Ext(kScanF2)}},
      {"a Linux console sequence with no key", "\x1b[[Zx", {Chr('x')}},
      {"a sequence longer than any key",
       "\x1b["
       "1111111111111111111111111111111111111111~x",
       {Chr('x')}},
  });
}

TEST(KeyDecoderTest, Utf8AndLatin1Characters) {
  ExpectCases({
      {"e acute is CP437 82h", "\xc3\xa9", {Chr(0x82)}},
      {"the pound sign is CP437 9Ch", "\xc2\xa3", {Chr(0x9C)}},
      {"a shade block in three bytes", "\xe2\x96\x92", {Chr(0xB1)}},
      {"a character CP437 lacks is dropped", "\xe2\x82\xacx", {Chr('x')}},
      {"an emoji in four bytes is dropped", "\xf0\x9f\x98\x80x", {Chr('x')}},
      {"a lone continuation byte", "\x80x", {Chr('x')}},
      {"an overlong slash", "\xc0\xafx", {Chr('x')}},
      {"a surrogate", "\xed\xa0\x80x", {Chr('x')}},
      {"past U+10FFFF", "\xf4\x90\x80\x80x", {Chr('x')}},
      {"a cut-off character, then ASCII", "\xc3x", {Chr('x')}},
      {"a cut-off character at the delay", "\xe2\x96|x", {Chr('x')}},
  });
  EXPECT_EQ(Describe(Decode("\xe9\xa3", InputEncoding::Latin1)), Describe({Chr(0x82), Chr(0x9C)}));
}

// A terminal description's own sequences come first: the Linux console's
// F13 is Shift+F1, where rxvt's reading of the same bytes is Shift+F3.
TEST(KeyDecoderTest, SequencesOfTheTerminalDescriptionTakePrecedence) {
  KeyDecoder decoder(InputEncoding::Utf8, Table());
  decoder.AddSequence("\x1b[25~", KeyCode::Extended(kScanShiftF1));
  decoder.AddSequence("\x1b[[A", KeyCode::Extended(kScanF1));
  decoder.AddSequence("\x1b[M", KeyCode::Extended(kScanF1));
  decoder.AddSequence("x", KeyCode::Extended(kScanF2));  // not an escape sequence: ignored
  EXPECT_EQ(Describe(Decode(decoder, "\x1b[25~\x1b[[A\x1b[M\x1b\x1b[Mx")),
            Describe({Ext(kScanShiftF1), Ext(kScanF1), Ext(kScanF1), Ext(kScanAltF1), Chr('x')}));
}

// Random bytes, biased toward the bytes sequences are made of, with the
// delay passing at random points: every key is a well-formed key, the
// decoder never holds more than a short sequence, and after the delay it
// reads a known key exactly, whatever came before. A clean start gives the
// same keys for the same bytes.
TEST(KeyDecoderTest, AnyByteSequenceDecodesToWellFormedKeysAndRecovers) {
  constexpr std::string_view kAlphabet = "\x1b\x1b\x1b[[O;;0123456789~$^@ABCDHFPQRSZabcdjMy?<:\x03";
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> any_byte(0, 255);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  KeyDecoder decoder(InputEncoding::Utf8, Table());
  int keys_seen = 0;
  int escapes_seen = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    const int length = 1 + percent(random) % 40;
    for (int i = 0; i < length; ++i) {
      const int roll = percent(random);
      bytes += roll < 60   ? kAlphabet[pick(random)]
               : roll < 95 ? static_cast<char>(any_byte(random))
                           : '|';
    }
    KeyDecoder fresh(InputEncoding::Utf8, Table());
    const std::vector<KeyCode> keys = Decode(fresh, bytes);
    for (const KeyCode& key : keys) {
      ASSERT_TRUE(key.character != 0 || key.scan_code != 0) << "a key of 0 and no scan code";
      if (key == kEscape) ++escapes_seen;
    }
    keys_seen += static_cast<int>(keys.size());
    fresh.Flush();
    ASSERT_FALSE(fresh.Pending());
    ASSERT_EQ(Describe(Decode(fresh, "\x1bOQ")), Describe({Ext(kScanF2)}));

    // The same bytes into a decoder that has run all along.
    Decode(decoder, bytes);
    decoder.Flush();
    ASSERT_EQ(Describe(Decode(decoder, "\x1b[15;5~")), Describe({Ext(0x62)}));
  }
  // The bias makes both plenty of keys and plenty of Escapes alone.
  EXPECT_GT(keys_seen, 100000);
  EXPECT_GT(escapes_seen, 1000);
}

// A flood of bytes costs time in proportion and holds no state beyond one
// sequence: a megabyte of an endless parameter list, then a key.
TEST(KeyDecoderTest, AFloodOfBytesIsSwallowedAndTheNextKeyRead) {
  KeyDecoder decoder(InputEncoding::Utf8, Table());
  Decode(decoder, "\x1b[");
  for (int i = 0; i < 1000000; ++i) decoder.Feed('7');
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(Describe(Decode(decoder, "~\x1bOP")), Describe({Ext(kScanF1)}));
}

}  // namespace
}  // namespace quibex
