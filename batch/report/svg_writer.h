// The pieces every SVG chart draws with: the program's palette as the
// screen shows it, text made safe for XML, coordinates with two decimals
// (so that the same chart always gives the same bytes), the shapes, and
// the document's opening tag, as a file of its own or inside a page.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/report/chart.h"

namespace quibex::batch {

// The palette's 6-bit values widened to 8 bits: panel face, well, edges,
// the accent of titles and rates, the text.
inline constexpr std::string_view kSvgPanelFace = "#aaaaaa";
inline constexpr std::string_view kSvgWellGrey = "#9a9a9a";
inline constexpr std::string_view kSvgShadow = "#555555";
inline constexpr std::string_view kSvgLight = "#ffffff";
inline constexpr std::string_view kSvgDimGrey = "#656565";
inline constexpr std::string_view kSvgAccent = "#200071";
inline constexpr std::string_view kSvgText = "#000000";

// Printable ASCII only, with the five characters XML reserves escaped.
std::string XmlText(std::string_view text);
// A coordinate or size with two decimals.
std::string SvgNumber(double value);

// Writes <svg ...> and its title: with the XML declaration for a file, or
// named for a screen reader inside an HTML page.
void OpenSvg(std::ostream& out, std::string_view title, double width, double height,
             SvgEmbedding embedding);

class SvgWriter {
 public:
  explicit SvgWriter(std::ostream& out) : out_(out) {}

  void Rect(double x, double y, double width, double height, std::string_view fill);
  void Line(double x1, double y1, double x2, double y2, std::string_view colour, double width,
            ChartLine line = ChartLine::Solid);
  // extra: further attributes, each with its leading blank.
  void Text(double x, double y, std::string_view anchor, double size, std::string_view colour,
            std::string_view text, std::string_view extra = "");
  // Text that may be longer than the room it has, max_width from its anchor:
  // where it would not fit (at the font's widest, about 0.65 em a
  // character) it is cut with "..." and shown whole in its <title>, which a
  // reader's pointer brings up. Text that fits is written as Text writes it.
  void TextWithin(double x, double y, std::string_view anchor, double size, std::string_view colour,
                  std::string_view text, double max_width, std::string_view extra = "");
  // A point outlined in the text colour.
  void Circle(double x, double y, double radius, std::string_view fill);
  void Polyline(const std::vector<std::pair<double, double>>& points, std::string_view colour,
                ChartLine line);
  // A vertical whisker with caps.
  void Whisker(double x, double y_low, double y_high, double cap);
  std::ostream& Raw() { return out_; }

 private:
  std::ostream& out_;
};

}  // namespace quibex::batch
