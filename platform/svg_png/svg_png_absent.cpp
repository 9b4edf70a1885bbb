// A build without librsvg: no PNG is drawn.
#include "platform/svg_png/svg_png.h"

namespace quibex {

bool SvgToPngAvailable() { return false; }

std::optional<std::string> PngOfSvg(std::string_view, std::string& error) {
  error = "this build writes SVG only";
  return std::nullopt;
}

}  // namespace quibex
