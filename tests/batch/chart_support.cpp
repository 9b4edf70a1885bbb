// Chart checks for the tests.
#include "tests/batch/chart_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "batch/report/chart.h"
#include "platform/child_process_support.h"
#include "platform/graphics/png_writer.h"

namespace quibex::batch {

namespace fs = std::filesystem;

namespace {

std::string Write(const fs::path& scratch, const std::string& name, const std::string& svg) {
  const fs::path path = scratch / name;
  std::ofstream(path, std::ios::binary) << svg;
  return path.string();
}

}  // namespace

std::string SvgOf(const Chart& chart) {
  std::ostringstream out;
  WriteChartSvg(out, chart);
  return out.str();
}

void ExpectValidXml(const std::string& svg, const fs::path& scratch) {
  const std::string xmllint = testing::FindOnPath("xmllint");
  ASSERT_FALSE(xmllint.empty()) << "xmllint (libxml2-utils) is not on PATH";
  // xmllint parses the whole document and says nothing when it is well formed.
  const testing::ChildResult lint =
      testing::RunProgram(xmllint, {"--noout", Write(scratch, "lint.svg", svg)}, {});
  EXPECT_TRUE(lint.exited && lint.exit_code == 0) << lint.standard_error << svg;
}

void ExpectRendersAsGolden(const std::string& svg, const std::string& golden_name,
                           const fs::path& scratch) {
  const std::string svg_path = Write(scratch, golden_name + ".svg", svg);
  const std::string png_path = (scratch / (golden_name + ".png")).string();
  const std::string renderer = testing::FindOnPath("rsvg-convert");
  ASSERT_FALSE(renderer.empty()) << "rsvg-convert (librsvg2-bin) is not on PATH";
  const testing::ChildResult render = testing::RunProgram(renderer, {"-o", png_path, svg_path}, {});
  ASSERT_TRUE(render.exited && render.exit_code == 0) << render.standard_error;
  const fs::path golden = fs::path(QUIBEX_TEST_SOURCE_DIR) / "golden" / (golden_name + ".png");
  const char* update = std::getenv("QUIBEX_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    fs::copy_file(png_path, golden, fs::copy_options::overwrite_existing);
    ADD_FAILURE() << "wrote " << golden << "; run again without QUIBEX_UPDATE_GOLDEN";
    return;
  }
  std::vector<std::uint8_t> actual, expected;
  int actual_width = 0, actual_height = 0, expected_width = 0, expected_height = 0;
  std::string error;
  ASSERT_TRUE(ReadPngRgb(png_path, actual, actual_width, actual_height, &error)) << error;
  ASSERT_TRUE(ReadPngRgb(golden.string(), expected, expected_width, expected_height, &error))
      << error;
  ASSERT_EQ(actual_width, expected_width);
  ASSERT_EQ(actual_height, expected_height);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < actual.size(); i += 3) {
    differing += (actual[i] != expected[i] || actual[i + 1] != expected[i + 1] ||
                  actual[i + 2] != expected[i + 2])
                     ? 1
                     : 0;
  }
  if (differing != 0) {
    fs::copy_file(png_path, golden.string() + ".actual.png", fs::copy_options::overwrite_existing);
  }
  EXPECT_EQ(differing, 0u) << golden_name << ": the rendering is kept beside the golden";
}

}  // namespace quibex::batch
