// Checks of SVG charts shared by the chart tests: the document parsed as XML
// (xmllint), and its rendering as a browser shows it (librsvg's
// rsvg-convert) compared pixel for pixel with a golden picture under
// tests/golden/. QUIBEX_UPDATE_GOLDEN=1 writes the golden instead and fails,
// so that a regenerated picture is always looked at.
#pragma once

#include <filesystem>
#include <string>

namespace quibex::batch {

struct Chart;

// The chart as WriteChartSvg writes it.
std::string SvgOf(const Chart& chart);

// Both write their files into the scratch directory given, and fail when
// their tool (xmllint, rsvg-convert) is not on PATH.
void ExpectValidXml(const std::string& svg, const std::filesystem::path& scratch);
void ExpectRendersAsGolden(const std::string& svg, const std::string& golden_name,
                           const std::filesystem::path& scratch);

}  // namespace quibex::batch
