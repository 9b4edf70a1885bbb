// The pieces every SVG chart draws with: the program's palette as the
// screen shows it, the series' colours and markers, text made safe for XML,
// coordinates with two decimals (so that the same chart always gives the
// same bytes), the shapes, and the document's opening tag, as a file of its
// own or inside a page.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/report/chart.h"

namespace quibex::batch {

// The program's palette (its 6-bit values widened to 8 bits) for the panel
// face, the edges, the accent of titles and rates and the text; a light
// well for the plot and a grey for its grid, so that every series' colour
// stands out on it. Each shape drawn
// in one of these carries its class (fill-face, stroke-text, ...), by which
// a page's style sheet recolours the chart for a dark screen.
inline constexpr std::string_view kSvgPanelFace = "#aaaaaa";
inline constexpr std::string_view kSvgWellGrey = "#e6e6e6";
inline constexpr std::string_view kSvgShadow = "#555555";
inline constexpr std::string_view kSvgLight = "#ffffff";
inline constexpr std::string_view kSvgDimGrey = "#9a9a9a";
inline constexpr std::string_view kSvgAccent = "#200071";
inline constexpr std::string_view kSvgText = "#000000";
// The band behind a distribution's middle half (the fleet's quartiles).
inline constexpr std::string_view kSvgBand = "#c3c3c3";

// The series' colours: the six hues of Okabe and Ito's palette that stay
// apart under every common colour-vision deficiency, each readable on the
// light well and on a dark one.
// clang-format off
inline constexpr auto kSeriesColours = std::to_array<std::string_view>({
    "#0072b2",  // blue
    "#d55e00",  // vermilion
    "#009e73",  // bluish green
    "#cc79a7",  // reddish purple
    "#e69f00",  // orange
    "#56b4e9",  // sky blue
});
// clang-format on

// A series' marker, so that series differ in shape as well as colour.
enum class MarkerShape { Circle, Square, TriangleUp, Diamond, TriangleDown, Cross };
inline constexpr auto kSeriesMarkers = std::to_array<MarkerShape>({
    MarkerShape::Circle, MarkerShape::Square, MarkerShape::TriangleUp, MarkerShape::Diamond,
    MarkerShape::TriangleDown, MarkerShape::Cross});

std::string_view SeriesColour(std::size_t index);
MarkerShape SeriesMarker(std::size_t index);

// Printable ASCII only, with the five characters XML reserves escaped.
std::string XmlText(std::string_view text);
// A coordinate or size with two decimals.
std::string SvgNumber(double value);
// The text cut to at most max_characters, its end replaced by "...", when
// it is longer.
std::string ClippedText(std::string_view text, std::size_t max_characters);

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
  // The text cut to max_characters; when cut, the whole of it is the
  // element's title, which a browser shows on pointing at it.
  void ClippedLabel(double x, double y, std::string_view anchor, double size,
                    std::string_view colour, std::string_view text, std::size_t max_characters);
  // Text that may be longer than the room it has, max_width from its anchor:
  // where it would not fit (at the font's widest, about 0.65 em a
  // character) it is cut with "..." and shown whole in its <title>, which a
  // reader's pointer brings up. Text that fits is written as Text writes it.
  void TextWithin(double x, double y, std::string_view anchor, double size, std::string_view colour,
                  std::string_view text, double max_width, std::string_view extra = "");
  // A point outlined in the text colour.
  void Circle(double x, double y, double radius, std::string_view fill);
  // A series' marker centred at x, y, about 2 x radius across, outlined in
  // the text colour.
  void Marker(MarkerShape shape, double x, double y, double radius, std::string_view fill);
  void Polyline(const std::vector<std::pair<double, double>>& points, std::string_view colour,
                ChartLine line);
  // A vertical whisker with caps.
  void Whisker(double x, double y_low, double y_high, double cap);
  std::ostream& Raw() { return out_; }

 private:
  std::ostream& out_;
};

}  // namespace quibex::batch
