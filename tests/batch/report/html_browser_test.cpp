// Protects the HTML pages as a reader sees them: headless Chromium (Debian's
// chromium) renders a run, a comparison, a history listing and a fleet, each with
// hostile texts in it, at 1280 and at 390 pixels wide, and the test reads
// what the page came to (a probe page holds the report in a frame of that
// width and writes the frame's measures into its own DOM, which --dump-dom
// prints) and looks at the screenshot: the page never scrolls sideways,
// every chart is there, drawn at its own width where there is room and
// scaled down to the page's on a phone, the texts from outside are text, no
// script is in it, and dark mode turns the page and its chart dark.
// QUIBEX_SCREENSHOT_DIR=DIR keeps the screenshots there, to be looked at.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/text/html.h"
#include "platform/graphics/png_writer.h"
#include "tests/batch/bench_support.h"
#include "tests/batch/html_support.h"
#include "tests/platform/child_process_support.h"

namespace quibex::batch {
namespace {

namespace fs = std::filesystem;

enum class ColourScheme { Light, Dark };

struct Rendering {
  nlohmann::json probe;
  std::vector<std::uint8_t> rgb;
  int width = 0;
  int height = 0;

  // The screenshot's colour at a point, as 0xRRGGBB.
  std::uint32_t Pixel(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x)) *
                           3;
    return (static_cast<std::uint32_t>(rgb[at]) << 16) | (rgb[at + 1] << 8) | rgb[at + 2];
  }
};

// The probe: the page in a frame of the width asked (headless Chromium's
// own window is never narrower than 500 pixels), and, once it has loaded,
// the frame's measures as JSON in the probe's own DOM. The frame's document
// shares the probe's origin (srcdoc), so the script may read it; the page
// itself runs none.
std::string ProbePage(const std::string& page, int width, int height) {
  std::string attribute;
  for (const char c : page) {
    if (c == '&') {
      attribute += "&amp;";
    } else if (c == '"') {
      attribute += "&quot;";
    } else {
      attribute += c;
    }
  }
  return "<!DOCTYPE html><html><head><style>body{margin:0}iframe{border:0;display:block}</style>"
         "</head><body><iframe id=\"page\" width=\"" +
         std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" srcdoc=\"" +
         attribute +
         "\"></iframe><pre id=\"probe\"></pre><script>\n"
         "const frame = document.getElementById('page');\n"
         "frame.addEventListener('load', () => {\n"
         "  const d = frame.contentDocument, w = frame.contentWindow;\n"
         "  const charts = [...d.querySelectorAll('figure svg')].map(svg => {\n"
         "    const s = svg.getBoundingClientRect(), b = "
         "svg.parentElement.getBoundingClientRect();\n"
         "    return {left: s.left, top: s.top, width: s.width, height: s.height,\n"
         "            box_right: b.right, view_width: svg.viewBox.baseVal.width,\n"
         "            view_height: svg.viewBox.baseVal.height};\n"
         "  });\n"
         "  const overflowing = [];\n"
         "  for (const e of d.querySelectorAll('h1,h2,h3,p,li,dt,dd,th,td,caption,figcaption'))\n"
         "    if (e.scrollWidth > e.clientWidth + 1)\n"
         "      overflowing.push(e.tagName + ': ' + e.textContent.slice(0, 40));\n"
         "  for (const svg of d.querySelectorAll('svg')) {\n"
         "    const box = svg.getBoundingClientRect();\n"
         "    for (const t of svg.querySelectorAll('text')) {\n"
         "      const r = t.getBoundingClientRect();\n"
         "      if (r.left < box.left - 1 || r.right > box.right + 1)\n"
         "        overflowing.push('svg text: ' + t.textContent.slice(0, 40));\n"
         "    }\n"
         "  }\n"
         "  const scrolling_tables = [...d.querySelectorAll('.table-box')]\n"
         "      .filter(b => b.scrollWidth > b.clientWidth + 1).length;\n"
         "  document.getElementById('probe').textContent = JSON.stringify({\n"
         "    scroll_width: d.documentElement.scrollWidth, inner_width: w.innerWidth,\n"
         "    overflowing: overflowing, scrolling_tables: scrolling_tables,\n"
         "    charts: charts, text: d.body.innerText,\n"
         "    scripts: d.querySelectorAll('script').length,\n"
         "    background: w.getComputedStyle(d.body).backgroundColor});\n"
         "});\n"
         "</script></body></html>\n";
}

// The text of an element as --dump-dom serialises it.
std::string UnescapedText(std::string text) {
  std::string plain;
  for (std::size_t at = 0; at < text.size();) {
    bool replaced = false;
    for (const auto& [entity, character] :
         {std::pair{"&lt;", '<'}, std::pair{"&gt;", '>'}, std::pair{"&amp;", '&'}}) {
      if (text.compare(at, std::string_view(entity).size(), entity) == 0) {
        plain += character;
        at += std::string_view(entity).size();
        replaced = true;
        break;
      }
    }
    if (!replaced) plain += text[at++];
  }
  return plain;
}

Rendering Render(const std::string& page, const std::string& name, int width, int height,
                 ColourScheme scheme, const fs::path& scratch) {
  Rendering rendering;
  const std::string chromium = testing::FindOnPath("chromium");
  EXPECT_FALSE(chromium.empty())
      << "chromium is missing: scripts/install-dependencies installs Debian's chromium";
  if (chromium.empty()) return rendering;
  const fs::path probe = scratch / (name + ".probe.html");
  const fs::path screenshot = scratch / (name + ".png");
  WriteFileText(probe.string(), ProbePage(page, width, height));
  // As root Chromium needs --no-sandbox; a profile of its own, and a
  // timeout, so that a browser that hangs ends the test, not CI.
  std::vector<std::string> arguments = {"--kill-after=5",
                                        "90",
                                        chromium,
                                        "--headless",
                                        "--no-sandbox",
                                        "--disable-gpu",
                                        "--hide-scrollbars",
                                        "--no-first-run",
                                        "--user-data-dir=" + (scratch / (name + ".profile")).string(),
                                        "--window-size=" + std::to_string(width) + "," +
                                            std::to_string(height),
                                        "--screenshot=" + screenshot.string(),
                                        "--dump-dom"};
  if (scheme == ColourScheme::Dark) arguments.push_back("--force-dark-mode");
  arguments.push_back("file://" + probe.string());
  const testing::ChildResult run = testing::RunProgram(
      "/usr/bin/timeout", arguments, {"HOME=" + scratch.string()});
  EXPECT_EQ(run.exit_code, 0) << name << ": " << run.standard_error;
  const std::string open = "<pre id=\"probe\">";
  const std::size_t start = run.standard_output.find(open);
  const std::size_t end = run.standard_output.find("</pre>", start);
  if (start == std::string::npos || end == std::string::npos) {
    ADD_FAILURE() << name << ": no probe in the DOM: " << run.standard_output.substr(0, 2000);
    return rendering;
  }
  rendering.probe = nlohmann::json::parse(
      UnescapedText(run.standard_output.substr(start + open.size(), end - start - open.size())));
  std::string error;
  EXPECT_TRUE(ReadPngRgb(screenshot.string(), rendering.rgb, rendering.width, rendering.height,
                         &error))
      << name << ": " << error;
  if (const char* keep = std::getenv("QUIBEX_SCREENSHOT_DIR"); keep != nullptr && *keep) {
    fs::copy_file(screenshot, fs::path(keep) / screenshot.filename(),
                  fs::copy_options::overwrite_existing);
  }
  return rendering;
}

// The chart's panel, as the program's palette paints it, and as a dark page
// paints its panels.
constexpr std::uint32_t kChartPanel = 0xaaaaaa;
constexpr std::uint32_t kDarkChartPanel = 0x1f1f26;

TEST(HtmlBrowserTest, EachPageFitsAPhoneAndADesktopWithEveryChartDrawn) {
  TemporaryDirectory scratch;
  struct Case {
    HtmlPageKind kind;
    std::string name;
    std::size_t charts;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {HtmlPageKind::Run,
       "run",
       1,
       {"Quibex CPU-Mix: level rates", "Int16Ops", "CPU-Mix score", "2 threads at once",
        // The control byte as the text \x1b, as messages show it.
        "<script>alert('cpu')</script>\\x1b[2J Processor_with_a_name", kHostileKernel, "<b>bold</b> & a\\x1b[31m red"}},
      {HtmlPageKind::Comparison,
       "comparison",
       1,
       {"Quibex CPU-Mix: B against A", "StringOps", kHostileName, "A's machine"}},
      {HtmlPageKind::History, "history", 0, {"Quibex history", "3 recorded runs", kHostileHost}},
      {HtmlPageKind::Fleet,
       "fleet",
       1,
       {"Quibex fleet", "Outside the fleet", "Verification failed", "slow", "shaky",
        // Every byte of a node's name but letters, digits, '.', '_' and '-'
        // as the text \xHH, as messages show it.
        "broken\\x3cb\\x3e\\x7c\\x2ax\\x2a\\x1b\\x5b31m"}},
  };
  for (const Case& c : cases) {
    const std::string page = FixturePage(c.kind, PageInput::Hostile);
    for (const int width : {1280, 390}) {
      const int height = width == 390 ? 2400 : 1600;
      const std::string name = c.name + "-" + std::to_string(width);
      const Rendering shown = Render(page, name, width, height, ColourScheme::Light, scratch.Path());
      if (shown.probe.is_null()) continue;
      const nlohmann::json& probe = shown.probe;
      EXPECT_EQ(probe["inner_width"].get<int>(), width) << name;
      EXPECT_LE(probe["scroll_width"].get<int>(), width) << name << ": the page scrolls sideways";
      EXPECT_EQ(probe["scripts"].get<int>(), 0) << name;
      // No text runs out of its box: a long name wraps in its cell, and a
      // chart's label or caption stays inside the chart. On a desktop no
      // table needs to scroll sideways.
      EXPECT_EQ(probe["overflowing"], nlohmann::json::array()) << name;
      if (width == 1280) {
        EXPECT_EQ(probe["scrolling_tables"].get<int>(), 0) << name;
      }
      const std::string text = probe["text"].get<std::string>();
      for (const std::string& expected : c.texts) {
        EXPECT_NE(text.find(expected), std::string::npos) << name << ": " << expected;
      }
      ASSERT_EQ(probe["charts"].size(), c.charts) << name;
      EXPECT_EQ(shown.width, width) << name;
      EXPECT_EQ(shown.height, height) << name;
      for (const nlohmann::json& chart : probe["charts"]) {
        // Drawn, at its own width where the page has room for it, and
        // scaled down to the page's width on a phone, undistorted.
        const double chart_width = chart["width"].get<double>();
        if (width == 1280) {
          EXPECT_EQ(chart_width, 820) << name;
        } else {
          EXPECT_LE(chart["left"].get<double>() + chart_width, width + 0.5) << name;
          EXPECT_GE(chart_width, width - 60) << name << ": narrower than the page";
        }
        EXPECT_NEAR(chart["height"].get<double>() / chart_width,
                    chart["view_height"].get<double>() / chart["view_width"].get<double>(), 0.01)
            << name << ": distorted";
        EXPECT_LE(chart["box_right"].get<double>(), width + 0.5) << name;
        const int x = static_cast<int>(chart["left"].get<double>()) + 6;
        const int y = static_cast<int>(chart["top"].get<double>()) + 6;
        ASSERT_LT(y, shown.height) << name << ": the chart lies below the screenshot";
        EXPECT_EQ(shown.Pixel(x, y), kChartPanel) << name << ": no chart panel at " << x << "," << y;
      }
      // Light: the page's background, not black.
      EXPECT_GT(shown.Pixel(1, 1) & 0xff, 0xc0u) << name;
    }
  }
  const Rendering dark = Render(FixturePage(HtmlPageKind::Run, PageInput::Hostile), "run-390-dark",
                                390, 1200, ColourScheme::Dark, scratch.Path());
  if (!dark.probe.is_null()) {
    EXPECT_EQ(dark.probe["background"].get<std::string>(), "rgb(21, 21, 26)");
    EXPECT_LT(dark.Pixel(1, 1) & 0xff, 0x40u);
    EXPECT_LE(dark.probe["scroll_width"].get<int>(), 390);
    // The chart turns dark with the page: its panel in the page's panel colour.
    ASSERT_EQ(dark.probe["charts"].size(), 1u);
    const nlohmann::json& chart = dark.probe["charts"][0];
    EXPECT_EQ(dark.Pixel(static_cast<int>(chart["left"].get<double>()) + 6,
                         static_cast<int>(chart["top"].get<double>()) + 6),
              kDarkChartPanel);
  }
}

}  // namespace
}  // namespace quibex::batch
