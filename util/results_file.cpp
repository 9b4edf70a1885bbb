// The results sheet. One routine lays out the 15 lines piece by piece; the
// file writer and the text form differ only in where the pieces go and how
// the box characters are spelt.
#include "util/results_file.h"

#include <array>

#include "core/catalogue.h"
#include "platform/services.h"

namespace quibex {

namespace {

// The box characters as code page 437 bytes.
constexpr char kTopLeft = '\xDA';
constexpr char kTopRight = '\xBF';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kHorizontal = '\xC4';
constexpr char kVertical = '\xB3';
constexpr char kLeftTee = '\xC3';
constexpr char kRightTee = '\xB4';
constexpr char kTopTee = '\xC2';
constexpr char kBottomTee = '\xC1';
constexpr char kCross = '\xC5';

struct BoxGlyph {
  char cp437;
  std::string_view utf8;
};

// clang-format off
constexpr auto kBoxGlyphs = std::to_array<BoxGlyph>({
  {kTopLeft,    "\u250C"}, {kTopRight,    "\u2510"}, {kBottomLeft, "\u2514"},
  {kBottomRight, "\u2518"}, {kHorizontal, "\u2500"}, {kVertical,   "\u2502"},
  {kLeftTee,    "\u251C"}, {kRightTee,    "\u2524"}, {kTopTee,     "\u252C"},
  {kBottomTee,  "\u2534"}, {kCross,       "\u253C"},
});
// clang-format on
static_assert(kBoxGlyphs.size() == 11, "every box-drawing character of the sheet");

// The label column is 29 characters wide, the value column 11: a value
// right-aligned in 10, then one blank.
constexpr std::size_t kLabelWidth = 29;
constexpr std::size_t kValueWidth = 11;
constexpr std::size_t kValueTextWidth = kValueWidth - 1;
constexpr std::string_view kBlanks = "                             ";
static_assert(kBlanks.size() == kLabelWidth);

// Where the sheet's pieces go.
class SheetOutput {
 public:
  // A box character, given as its code page 437 byte.
  virtual void Box(char cp437) = 0;
  virtual void Text(std::string_view text) = 0;
  virtual void EndLine() = 0;

 protected:
  ~SheetOutput() = default;
};

void WriteRule(SheetOutput& out, char left, char middle, char right) {
  out.Box(left);
  for (std::size_t i = 0; i < kLabelWidth; ++i) out.Box(kHorizontal);
  out.Box(middle);
  for (std::size_t i = 0; i < kValueWidth; ++i) out.Box(kHorizontal);
  out.Box(right);
  out.EndLine();
}

// "│ label" padded to the label column, then the separator "│".
void WriteLabel(SheetOutput& out, std::string_view label) {
  out.Box(kVertical);
  out.Text(" ");
  out.Text(label);
  const std::size_t used = 1 + label.size();
  if (used < kLabelWidth) out.Text(kBlanks.substr(0, kLabelWidth - used));
  out.Box(kVertical);
}

// The value after its lead, one blank and the right frame.
void WriteValue(SheetOutput& out, std::string_view value) {
  out.Text(value);
  out.Text(" ");
  out.Box(kVertical);
  out.EndLine();
}

// Blanks in front of a text shorter than its column.
std::string_view PaddingFor(std::size_t width, std::size_t length) {
  return kBlanks.substr(0, length < width ? width - length : 0);
}

constexpr std::string_view kNotRun = "not run";

// Every value the sheet holds fits the value column with a blank in front,
// so the closed frame never needs to widen.
static_assert(ResultText::kCapacity < kValueTextWidth && kNotRun.size() < kValueTextWidth &&
              decltype(BenchStateRecord::DateText)::kCapacity < kValueTextWidth &&
              decltype(BenchStateRecord::TimeText)::kCapacity < kValueTextWidth);

void WriteSheet(const BenchStateRecord& state, SheetFrame frame, SheetOutput& out) {
  // The results file puts each value behind a lead of its own kind; the
  // closed frame right-aligns every value in the column, which gives the
  // same line wherever a value fits its lead.
  const auto write_value = [&](std::size_t lead, std::string_view value) {
    out.Text(frame == SheetFrame::AsResultsFile ? kBlanks.substr(0, lead)
                                                : PaddingFor(kValueTextWidth, value.size()));
    WriteValue(out, value);
  };

  WriteRule(out, kTopLeft, kHorizontal, kTopRight);

  out.Box(kVertical);
  out.Text(" Quibex 3.1          ");
  out.Text(kResultsCredit);
  out.Text(" ");
  out.Box(kVertical);
  out.EndLine();

  WriteRule(out, kLeftTee, kTopTee, kRightTee);

  WriteLabel(out, "Date");
  write_value(2 + PaddingFor(8, state.DateText.size()).size(), state.DateText.view());
  WriteLabel(out, "Time");
  write_value(5 + PaddingFor(5, state.TimeText.size()).size(), state.TimeText.view());

  WriteRule(out, kLeftTee, kCross, kRightTee);

  // Any mode other than the full run and CPU-Mix is written as FPU-Mix.
  const RunMode scored = (state.RunMode == RunMode::FullRun || state.RunMode == RunMode::CpuMix)
                             ? state.RunMode
                             : RunMode::FpuMix;
  for (const TestEntry& test : kTestCatalogue) {
    WriteLabel(out, test.file_label);
    if (TestInRun(test.kind, scored)) {
      write_value(1, state.RateText[Index(test.kind)].view());
    } else {
      write_value(3, kNotRun);
    }
  }

  WriteRule(out, kLeftTee, kCross, kRightTee);

  WriteLabel(out, RunLabel(scored));
  write_value(4, state.ScoreText.view());

  WriteRule(out, kBottomLeft, kBottomTee, kBottomRight);
}

// Gathers each line's pieces and hands the line to WriteText as one piece,
// so a line costs one write rather than one per character.
class FileSheetOutput final : public SheetOutput {
 public:
  explicit FileSheetOutput(TextFile* file) : file_(file) {}
  void Box(char cp437) override { line_.Append(cp437); }
  void Text(std::string_view text) override { line_.Append(text); }
  void EndLine() override {
    WriteText(file_, line_.view());
    WriteLine(file_);
    line_.Clear();
  }

 private:
  TextFile* file_;
  // The longest line, the score's, has 46 characters.
  String255 line_;
};

class StringSheetOutput final : public SheetOutput {
 public:
  StringSheetOutput(std::string& sheet, BoxCharset charset) : sheet_(sheet), charset_(charset) {}
  void Box(char cp437) override {
    if (charset_ == BoxCharset::Cp437) {
      sheet_.push_back(cp437);
      return;
    }
    for (const BoxGlyph& glyph : kBoxGlyphs) {
      if (glyph.cp437 == cp437) sheet_.append(glyph.utf8);
    }
  }
  void Text(std::string_view text) override { sheet_.append(text); }
  void EndLine() override { sheet_.append("\r\n"); }

 private:
  std::string& sheet_;
  BoxCharset charset_;
};

}  // namespace

BoundedString<16> ResultsFileName(std::uint8_t file_counter) {
  const String255 digits = FormatInteger(file_counter, 0, 2);
  BoundedString<16> name("quibex");
  if (digits.size() == 1) name.Append('0');
  name.Append(digits.view());
  name.Append(".res");
  return name;
}

void WriteResultsFile() {
  // The counter moves before the file is made, whether or not it is written.
  BenchState.FileCounter = static_cast<std::uint8_t>(BenchState.FileCounter + 1);
  if (BenchState.FileCounter == 100) BenchState.FileCounter = 0;
  const BoundedString<16> name = ResultsFileName(BenchState.FileCounter);
  TextFile* file = CreateTextFile(name.view());
  FileSheetOutput out(file);
  WriteSheet(BenchState, SheetFrame::AsResultsFile, out);
  CloseTextFile(file);
}

std::string FormatResultsSheet(const BenchStateRecord& state, BoxCharset charset,
                               SheetFrame frame) {
  std::string sheet;
  StringSheetOutput out(sheet, charset);
  WriteSheet(state, frame, out);
  return sheet;
}

}  // namespace quibex
