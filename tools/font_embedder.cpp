// Build-time generator of the graphics library's font tables. It reads a PC
// console font (PSF, gzip-compressed, from Debian's console-data package) for
// the 8 x 8 bitmap font and the Hershey Simplex Roman font (.jhf, from
// Debian's hershey-fonts-data package) for the small stroked font, and writes
// a C++ source file with both as constant tables, so the program itself never
// opens a font file.
//
// Usage: font_embedder OUTPUT.cpp CONSOLE_FONT PATCH_FONT HERSHEY_FONT
//
// CONSOLE_FONT is cp865-8x8.psf.gz: an IBM PC 8 x 8 font in code page 865
// order, which is code page 437 except for three characters (0x9B, 0x9D and
// 0xAF). PATCH_FONT is cp850-8x8.psf.gz, drawn by the same hand, which holds
// those three code page 437 characters at its own places. Neither file has a
// Unicode table, so the order is the code page's, checked by the tests
// against the files themselves.
//
// The Hershey fonts' licence asks that these acknowledgements go with the
// font data:
//   The Hershey Fonts were originally created by Dr. A. V. Hershey while
//   working at the U. S. National Bureau of Standards.
//   The format of the Font data in this distribution was originally created
//   by James Hurt, Cognition, Inc., 900 Technology Park Drive, Billerica,
//   MA 01821.
#include <zlib.h>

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

struct PatchedGlyph {
  int code;        // the code page 437 character
  int patch_code;  // where the patch font holds the same character
};

// The three places where code page 865 differs from code page 437.
constexpr std::array<PatchedGlyph, 3> kPatchedGlyphs{{
    {0x9B, 0xBD},  // cent sign
    {0x9D, 0xBE},  // yen sign
    {0xAF, 0xAF},  // right-pointing double angle quotation mark
}};

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

std::vector<std::uint8_t> ReadGzipFile(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) Fail("cannot open " + path);
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 4096> chunk{};
  for (;;) {
    const int got = gzread(file, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (got < 0) {
      gzclose(file);
      Fail("cannot decompress " + path);
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
  gzclose(file);
  return bytes;
}

std::uint32_t ReadLittle32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The first 256 glyphs of an 8 x 8 PSF (version 1 or 2) font.
std::array<Glyph, 256> ReadPsfGlyphs(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadGzipFile(path);
  std::size_t offset = 0;
  std::size_t count = 0;
  std::size_t rows = 0;
  std::size_t bytes_per_glyph = 0;
  std::size_t width = 8;
  if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) {
    count = (bytes[2] & 0x01) != 0 ? 512 : 256;
    rows = bytes[3];
    bytes_per_glyph = rows;
    offset = 4;
  } else if (bytes.size() >= 32 && ReadLittle32(bytes, 0) == 0x864AB572u) {
    offset = ReadLittle32(bytes, 8);
    count = ReadLittle32(bytes, 16);
    bytes_per_glyph = ReadLittle32(bytes, 20);
    rows = ReadLittle32(bytes, 24);
    width = ReadLittle32(bytes, 28);
  } else {
    Fail(path + " is not a PSF console font");
  }
  if (rows != kGlyphRows || width != 8 || bytes_per_glyph != kGlyphRows) {
    Fail(path + " is not an 8 x 8 font");
  }
  if (count < 256 || offset + 256 * bytes_per_glyph > bytes.size()) {
    Fail(path + " holds fewer than 256 glyphs");
  }
  std::array<Glyph, 256> glyphs{};
  for (std::size_t code = 0; code < 256; ++code) {
    for (std::size_t row = 0; row < kGlyphRows; ++row) {
      glyphs[code][row] = bytes[offset + code * bytes_per_glyph + row];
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
  std::ifstream file(path, std::ios::binary);
  if (!file) Fail("cannot open " + path);
  std::ostringstream contents;
  contents << file.rdbuf();
  const std::string text = contents.str();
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
                           const std::vector<HersheyGlyph>& strokes,
                           const std::string& console_font, const std::string& patch_font,
                           const std::string& hershey_font) {
  std::ostringstream out;
  out << "// Generated by tools/font_embedder; do not edit.\n"
      << "// Font 0 from " << console_font << " (characters 0x9B, 0x9D, 0xAF from " << patch_font
      << ").\n"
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
  if (argc != 5) {
    std::cerr << "usage: font_embedder OUTPUT.cpp CONSOLE_FONT PATCH_FONT HERSHEY_FONT\n";
    return 2;
  }
  try {
    std::array<Glyph, 256> bitmap = ReadPsfGlyphs(argv[2]);
    const std::array<Glyph, 256> patch = ReadPsfGlyphs(argv[3]);
    for (const PatchedGlyph& patched : kPatchedGlyphs) {
      bitmap[patched.code] = patch[patched.patch_code];
    }
    const std::vector<HersheyGlyph> strokes = ReadHersheyGlyphs(argv[4]);
    WriteFileWhole(argv[1], GenerateSource(bitmap, strokes, argv[2], argv[3], argv[4]));
  } catch (const std::exception& error) {
    std::cerr << "font_embedder: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
