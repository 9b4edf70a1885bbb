// Build-time generator of the graphics library's font tables. It reads the
// 8 x 8 bitmap font of SDL2_gfx (the C header SDL2_gfxPrimitives_font.h of
// Debian's libsdl2-gfx-dev package, under the zlib licence: 256 glyphs in
// code page 437 order, eight bytes each, bit 7 the leftmost pixel) and the
// Hershey Simplex Roman font (.jhf, from Debian's hershey-fonts-data
// package) for the small stroked font, and writes a C++ source file with
// both as constant tables, so the program itself never opens a font file.
// Only the header's data is read; nothing of SDL2_gfx is compiled or linked.
//
// Usage: font_embedder OUTPUT.cpp BITMAP_FONT_HEADER HERSHEY_FONT
//
// The Hershey fonts' licence asks that these acknowledgements go with the
// font data:
//   The Hershey Fonts were originally created by Dr. A. V. Hershey while
//   working at the U. S. National Bureau of Standards.
//   The format of the Font data in this distribution was originally created
//   by James Hurt, Cognition, Inc., 900 Technology Park Drive, Billerica,
//   MA 01821.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kGlyphRows = 8;
using Glyph = std::array<std::uint8_t, kGlyphRows>;

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) Fail("cannot open " + path);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// The glyphs of the header's one array: its initialiser's hexadecimal bytes
// in order, once the comments (which show each glyph's code and its rows in
// binary) are taken out. Anything but 256 glyphs of eight bytes is refused.
std::array<Glyph, 256> ReadBitmapFontHeader(const std::string& path) {
  const std::string text = ReadWholeFile(path);
  std::string code;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, 2, "/*") == 0) {
      const std::size_t end = text.find("*/", at + 2);
      if (end == std::string::npos) Fail(path + ": a comment is not closed");
      at = end + 2;
      code += ' ';
    } else if (text.compare(at, 2, "//") == 0) {
      at = text.find('\n', at);
      if (at == std::string::npos) at = text.size();
    } else {
      code += text[at++];
    }
  }
  const std::size_t open = code.find('{');
  const std::size_t close = code.find('}', open);
  if (open == std::string::npos || close == std::string::npos) {
    Fail(path + " holds no array of glyph bytes");
  }
  std::vector<std::uint8_t> bytes;
  std::istringstream items(code.substr(open + 1, close - open - 1));
  for (std::string item; std::getline(items, item, ',');) {
    const std::size_t first = item.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) continue;
    const std::size_t last = item.find_last_not_of(" \t\r\n");
    const std::string token = item.substr(first, last - first + 1);
    std::size_t used = 0;
    unsigned long value = 0;
    try {
      value = std::stoul(token, &used, 0);
    } catch (const std::exception&) {
      Fail(path + ": '" + token + "' is not a byte");
    }
    if (used != token.size() || value > 0xFF) Fail(path + ": '" + token + "' is not a byte");
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  if (bytes.size() != 256 * kGlyphRows) {
    Fail(path + " holds " + std::to_string(bytes.size()) +
         " bytes, not the 2048 of 256 8 x 8 glyphs");
  }
  std::array<Glyph, 256> glyphs{};
  for (std::size_t code_point = 0; code_point < 256; ++code_point) {
    for (std::size_t row = 0; row < kGlyphRows; ++row) {
      glyphs[code_point][row] = bytes[code_point * kGlyphRows + row];
    }
  }
  return glyphs;
}

struct HersheyPoint {
  int x = 0;
  int y = 0;
  bool pen_up = false;
};

struct HersheyGlyph {
  int left = 0;
  int right = 0;
  std::vector<HersheyPoint> points;
};

constexpr int kFirstStrokeCode = 32;
constexpr int kStrokeGlyphCount = 95;

// A .jhf file: per glyph a 5-column number, a 3-column vertex count (the
// bounds pair included), then that many pairs of letters, each an offset
// from 'R'; the pair " R" lifts the pen. A long glyph continues on the next
// line, so line ends inside the pairs are skipped.
std::vector<HersheyGlyph> ReadHersheyGlyphs(const std::string& path) {
  const std::string text = ReadWholeFile(path);
  std::vector<HersheyGlyph> glyphs;
  std::size_t at = 0;
  const auto next_char = [&]() -> char {
    while (at < text.size() && (text[at] == '\n' || text[at] == '\r')) ++at;
    if (at >= text.size()) Fail(path + ": glyph " + std::to_string(glyphs.size()) + " is cut off");
    return text[at++];
  };
  while (at < text.size()) {
    if (text[at] == '\n' || text[at] == '\r') {
      ++at;
      continue;
    }
    if (at + 8 > text.size())
      Fail(path + ": header of glyph " + std::to_string(glyphs.size()) + " is cut off");
    const std::string count_field = text.substr(at + 5, 3);
    at += 8;
    int vertices = 0;
    try {
      vertices = std::stoi(count_field);
    } catch (const std::exception&) {
      Fail(path + ": bad vertex count '" + count_field + "'");
    }
    if (vertices < 1) Fail(path + ": a glyph without its bounds");
    HersheyGlyph glyph;
    glyph.left = next_char() - 'R';
    glyph.right = next_char() - 'R';
    if (glyph.right < glyph.left) Fail(path + ": a glyph with reversed bounds");
    for (int i = 1; i < vertices; ++i) {
      const char x = next_char();
      const char y = next_char();
      if (x == ' ' && y == 'R') {
        glyph.points.push_back({0, 0, true});
      } else {
        if (x < ' ' || x > '~' || y < ' ' || y > '~') Fail(path + ": bad coordinate");
        glyph.points.push_back({x - 'R', y - 'R', false});
      }
    }
    glyphs.push_back(std::move(glyph));
  }
  // The Debian file adds a solid block for character 127, where code page
  // 437 has a house; only 32 to 126 are taken.
  if (glyphs.size() < kStrokeGlyphCount) {
    Fail(path + " holds " + std::to_string(glyphs.size()) +
         " glyphs, fewer than the 95 of characters 32 to 126");
  }
  glyphs.resize(kStrokeGlyphCount);
  return glyphs;
}

std::string Hex(int value) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "0x%02X", value);
  return text.data();
}

std::string GenerateSource(const std::array<Glyph, 256>& bitmap,
                           const std::vector<HersheyGlyph>& strokes, const std::string& bitmap_font,
                           const std::string& hershey_font) {
  std::ostringstream out;
  out << "// Generated by tools/font_embedder; do not edit.\n"
      << "// Font 0 from " << bitmap_font << " (SDL2_gfx, zlib licence).\n"
      << "// Font 2 from " << hershey_font << ".\n"
      << "// The Hershey Fonts were originally created by Dr. A. V. Hershey while working\n"
      << "// at the U. S. National Bureau of Standards. The format of the Font data in\n"
      << "// this distribution was originally created by James Hurt, Cognition, Inc.,\n"
      << "// 900 Technology Park Drive, Billerica, MA 01821.\n"
      << "#include \"platform/graphics/graph_fonts.h\"\n\nnamespace quibex {\n\n"
      << "// clang-format off\n"
      << "const std::array<BitmapGlyph, kBitmapGlyphCount> kBitmapFontGlyphs{{\n";
  for (int code = 0; code < 256; ++code) {
    out << "    {{";
    for (int row = 0; row < kGlyphRows; ++row) {
      out << (row == 0 ? "" : ", ") << Hex(bitmap[code][row]);
    }
    out << "}},  // " << Hex(code) << "\n";
  }
  out << "}};\n\n";

  out << "const std::array<StrokeGlyph, kStrokeGlyphCount> kStrokeFontGlyphs{{\n";
  std::size_t first_point = 0;
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    const int code = kFirstStrokeCode + static_cast<int>(i);
    out << "    {" << strokes[i].left << ", " << strokes[i].right << ", " << first_point << ", "
        << strokes[i].points.size() << "},  // '" << static_cast<char>(code) << "'\n";
    first_point += strokes[i].points.size();
  }
  out << "}};\n\n";
  if (first_point > 65535) Fail("too many stroke vertices for the table");

  out << "const StrokePoint kStrokeFontPoints[] = {\n";
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    out << "    ";
    for (const HersheyPoint& point : strokes[i].points) {
      out << "{" << point.x << ", " << point.y << ", " << (point.pen_up ? "true" : "false")
          << "}, ";
    }
    out << "\n";
  }
  out << "};\n"
      << "// clang-format on\n\n"
      << "const std::size_t kStrokeFontPointCount = " << first_point << ";\n"
      << "static_assert(sizeof(kStrokeFontPoints) / sizeof(kStrokeFontPoints[0]) == " << first_point
      << ");\n\n"
      << "}  // namespace quibex\n";
  return out.str();
}

// Written beside its name and renamed when complete, so a failed run never
// leaves a partial table that the build would take as up to date.
void WriteFileWhole(const std::string& path, const std::string& contents) {
  const std::string temporary = path + ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) Fail("cannot create " + temporary);
    out << contents;
    out.flush();
    if (!out) Fail("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0)
    Fail("cannot rename " + temporary + " to " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: font_embedder OUTPUT.cpp BITMAP_FONT_HEADER HERSHEY_FONT\n";
    return 2;
  }
  try {
    const std::array<Glyph, 256> bitmap = ReadBitmapFontHeader(argv[2]);
    const std::vector<HersheyGlyph> strokes = ReadHersheyGlyphs(argv[3]);
    WriteFileWhole(argv[1], GenerateSource(bitmap, strokes, argv[2], argv[3]));
  } catch (const std::exception& error) {
    std::cerr << "font_embedder: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
