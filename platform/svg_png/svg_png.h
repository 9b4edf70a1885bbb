// An SVG document drawn as a PNG image, for charts asked for as .png. Only
// svg_png_librsvg.cpp sees librsvg and cairo; a build without them (the
// static one: neither links statically) says so instead of drawing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quibex {

// Whether this build can draw an SVG as PNG.
bool SvgToPngAvailable();

// The PNG of the document at its own width and height in pixels, as
// librsvg's rsvg-convert draws it; none, with the reason in error, when the
// document cannot be read or drawn or this build cannot draw.
std::optional<std::string> PngOfSvg(std::string_view svg, std::string& error);

}  // namespace quibex
