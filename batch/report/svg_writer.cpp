// The SVG charts' shapes.
#include "batch/report/svg_writer.h"

#include <cmath>
#include <cstdio>

namespace quibex::batch {

namespace {

constexpr std::string_view kFont = "font-family=\"DejaVu Sans, sans-serif\"";

std::string_view Dashes(ChartLine line) {
  return line == ChartLine::Dashed ? " stroke-dasharray=\"6,4\"" : "";
}

// The palette's name of a colour, for the class a page's style sheet
// recolours by; none for a series' colour, which stays as it is.
std::string_view PaletteName(std::string_view colour) {
  constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {kSvgPanelFace, "face"}, {kSvgWellGrey, "well"},  {kSvgShadow, "shadow"},
      {kSvgLight, "light"},    {kSvgDimGrey, "grid"},   {kSvgAccent, "accent"},
      {kSvgText, "text"},      {kSvgBand, "band"}};
  for (const auto& [palette_colour, name] : kNames) {
    if (colour == palette_colour) return name;
  }
  return "";
}

// class="fill-... stroke-...", with the leading blank, for the palette
// colours among fill and stroke; empty when neither is one.
std::string ClassAttribute(std::string_view fill, std::string_view stroke) {
  std::string classes;
  if (const std::string_view name = PaletteName(fill); !name.empty()) {
    classes += "fill-" + std::string(name);
  }
  if (const std::string_view name = PaletteName(stroke); !name.empty()) {
    classes += (classes.empty() ? "stroke-" : " stroke-") + std::string(name);
  }
  return classes.empty() ? std::string() : " class=\"" + classes + "\"";
}

}  // namespace

std::string_view SeriesColour(std::size_t index) {
  return kSeriesColours[index % kSeriesColours.size()];
}

MarkerShape SeriesMarker(std::size_t index) {
  return kSeriesMarkers[index % kSeriesMarkers.size()];
}

std::string XmlText(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
  }
  return escaped;
}

std::string SvgNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string ClippedText(std::string_view text, std::size_t max_characters) {
  if (text.size() <= max_characters) return std::string(text);
  if (max_characters <= 3) return std::string(text.substr(0, max_characters));
  return std::string(text.substr(0, max_characters - 3)) + "...";
}

void OpenSvg(std::ostream& out, std::string_view title, double width, double height,
             SvgEmbedding embedding) {
  if (embedding == SvgEmbedding::Document) {
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\"";
  } else {
    out << "<svg role=\"img\" aria-label=\"" << XmlText(title) << "\"";
  }
  out << " width=\"" << SvgNumber(width) << "\" height=\"" << SvgNumber(height)
      << "\" viewBox=\"0 0 " << SvgNumber(width) << " " << SvgNumber(height) << "\">\n"
      << "<title>" << XmlText(title) << "</title>\n";
}

void SvgWriter::Rect(double x, double y, double width, double height, std::string_view fill) {
  out_ << "<rect x=\"" << SvgNumber(x) << "\" y=\"" << SvgNumber(y) << "\" width=\""
       << SvgNumber(width) << "\" height=\"" << SvgNumber(height) << "\" fill=\"" << fill << "\""
       << ClassAttribute(fill, "") << "/>\n";
}

void SvgWriter::Line(double x1, double y1, double x2, double y2, std::string_view colour,
                     double width, ChartLine line) {
  out_ << "<line x1=\"" << SvgNumber(x1) << "\" y1=\"" << SvgNumber(y1) << "\" x2=\""
       << SvgNumber(x2) << "\" y2=\"" << SvgNumber(y2) << "\" stroke=\"" << colour
       << "\" stroke-width=\"" << SvgNumber(width) << "\"" << Dashes(line)
       << ClassAttribute("", colour) << "/>\n";
}

void SvgWriter::Text(double x, double y, std::string_view anchor, double size,
                     std::string_view colour, std::string_view text, std::string_view extra) {
  out_ << "<text x=\"" << SvgNumber(x) << "\" y=\"" << SvgNumber(y) << "\" text-anchor=\""
       << anchor << "\" font-size=\"" << SvgNumber(size) << "\" fill=\"" << colour << "\" "
       << kFont << ClassAttribute(colour, "") << extra << ">" << XmlText(text) << "</text>\n";
}

void SvgWriter::ClippedLabel(double x, double y, std::string_view anchor, double size,
                             std::string_view colour, std::string_view text,
                             std::size_t max_characters) {
  const std::string shown = ClippedText(text, max_characters);
  if (shown.size() == text.size()) {
    Text(x, y, anchor, size, colour, text);
    return;
  }
  out_ << "<text x=\"" << SvgNumber(x) << "\" y=\"" << SvgNumber(y) << "\" text-anchor=\""
       << anchor << "\" font-size=\"" << SvgNumber(size) << "\" fill=\"" << colour << "\" "
       << kFont << ClassAttribute(colour, "") << "><title>" << XmlText(text) << "</title>"
       << XmlText(shown) << "</text>\n";
}

void SvgWriter::TextWithin(double x, double y, std::string_view anchor, double size,
                           std::string_view colour, std::string_view text, double max_width,
                           std::string_view extra) {
  // Every character is written as one (XmlText shows any other byte as ?),
  // so the count of bytes is the count of characters drawn.
  const double character_width = size * 0.65;
  const std::size_t room =
      max_width > character_width * 4 ? static_cast<std::size_t>(max_width / character_width) : 4;
  if (text.size() <= room) {
    Text(x, y, anchor, size, colour, text, extra);
    return;
  }
  out_ << "<text x=\"" << SvgNumber(x) << "\" y=\"" << SvgNumber(y) << "\" text-anchor=\"" << anchor
       << "\" font-size=\"" << SvgNumber(size) << "\" fill=\"" << colour << "\" " << kFont
       << ClassAttribute(colour, "") << extra << "><title>" << XmlText(text) << "</title>"
       << XmlText(text.substr(0, room - 3))
       << "...</text>\n";
}

void SvgWriter::Circle(double x, double y, double radius, std::string_view fill) {
  out_ << "<circle cx=\"" << SvgNumber(x) << "\" cy=\"" << SvgNumber(y) << "\" r=\""
       << SvgNumber(radius) << "\" fill=\"" << fill << "\" stroke=\"" << kSvgText
       << "\" stroke-width=\"1\"" << ClassAttribute(fill, kSvgText) << "/>\n";
}

void SvgWriter::Marker(MarkerShape shape, double x, double y, double radius,
                       std::string_view fill) {
  if (shape == MarkerShape::Circle) {
    Circle(x, y, radius, fill);
    return;
  }
  // Each shape's corners around the centre, in units of the radius, drawn
  // a little larger than the circle so that they look as large.
  std::vector<std::pair<double, double>> corners;
  const double r = radius * 1.1;
  switch (shape) {
    case MarkerShape::Square:
      corners = {{-0.85, -0.85}, {0.85, -0.85}, {0.85, 0.85}, {-0.85, 0.85}};
      break;
    case MarkerShape::TriangleUp:
      corners = {{0, -1.2}, {1.1, 0.8}, {-1.1, 0.8}};
      break;
    case MarkerShape::Diamond:
      corners = {{0, -1.2}, {1.2, 0}, {0, 1.2}, {-1.2, 0}};
      break;
    case MarkerShape::TriangleDown:
      corners = {{0, 1.2}, {1.1, -0.8}, {-1.1, -0.8}};
      break;
    case MarkerShape::Cross:
      corners = {{-0.35, -1.1}, {0.35, -1.1}, {0.35, -0.35}, {1.1, -0.35}, {1.1, 0.35},
                 {0.35, 0.35},  {0.35, 1.1},  {-0.35, 1.1}, {-0.35, 0.35}, {-1.1, 0.35},
                 {-1.1, -0.35}, {-0.35, -0.35}};
      break;
    case MarkerShape::Circle:
      break;
  }
  out_ << "<polygon points=\"";
  for (std::size_t i = 0; i < corners.size(); ++i) {
    out_ << (i == 0 ? "" : " ") << SvgNumber(x + corners[i].first * r) << ","
         << SvgNumber(y + corners[i].second * r);
  }
  out_ << "\" fill=\"" << fill << "\" stroke=\"" << kSvgText << "\" stroke-width=\"1\""
       << ClassAttribute(fill, kSvgText) << "/>\n";
}

void SvgWriter::Polyline(const std::vector<std::pair<double, double>>& points,
                         std::string_view colour, ChartLine line) {
  if (points.size() < 2) return;
  out_ << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\"" << Dashes(line)
       << ClassAttribute("", colour) << " points=\"";
  for (std::size_t i = 0; i < points.size(); ++i) {
    out_ << (i == 0 ? "" : " ") << SvgNumber(points[i].first) << ","
         << SvgNumber(points[i].second);
  }
  out_ << "\"/>\n";
}

void SvgWriter::Whisker(double x, double y_low, double y_high, double cap) {
  Line(x, y_low, x, y_high, kSvgText, 1.5);
  Line(x - cap, y_low, x + cap, y_low, kSvgText, 1.5);
  Line(x - cap, y_high, x + cap, y_high, kSvgText, 1.5);
}

}  // namespace quibex::batch
