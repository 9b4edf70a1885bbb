// Protects the HTML pages as text: what HtmlText escapes, and that no page,
// whatever its inputs hold, carries markup of theirs, a script or a fetch:
// every tag in it is one the page builder writes, each text from outside
// stands in it escaped, and each page has its tables and charts.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "batch/text/html.h"
#include "tests/batch/html_support.h"

namespace quibex::batch {
namespace {

TEST(HtmlTest, TextIsEscaped) {
  struct Case {
    std::string text;
    std::string html;
  };
  const Case cases[] = {
      {"Intel(R) Core(TM) i7 @ 3.20GHz", "Intel(R) Core(TM) i7 @ 3.20GHz"},
      {"<script>", "&lt;script&gt;"},
      {"a & b", "a &amp; b"},
      {"\"double\" 'single'", "&quot;double&quot; &#39;single&#39;"},
      // Control bytes and bytes that are not UTF-8 as the text \xHH.
      {"\x1b[2J", "\\x1b[2J"},
      {"caf\xe9", "caf\\xe9"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlText(c.text), c.html) << c.text;
}

// The tags of the page builder and of the inline charts.
const std::set<std::string> kPageTags = {
    "!DOCTYPE", "html", "head", "meta", "title", "style", "body", "main", "h1", "h2", "h3", "p",
    "section", "ul", "li", "dl", "dt", "dd", "div", "table", "caption", "thead", "tbody", "tr",
    "th", "td", "figure", "figcaption", "footer", "svg", "rect", "line", "text", "circle",
    "polyline", "polygon"};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

TEST(HtmlTest, PagesCarryNoMarkupScriptOrFetchOfTheirInputs) {
  struct Case {
    HtmlPageKind kind;
    std::size_t tables;
    std::size_t charts;
    std::vector<std::string> escaped;
  };
  const Case cases[] = {
      {HtmlPageKind::Run,
       2,
       1,
       {HtmlText(kHostileCpu), HtmlText(kHostileKernel), "&lt;b&gt;bold&lt;/b&gt; &amp; a\\x1b[31m red"}},
      {HtmlPageKind::Comparison, 1, 1, {HtmlText(kHostileName), HtmlText(kHostileKernel)}},
      {HtmlPageKind::History, 1, 0, {HtmlText(kHostileHost)}},
  };
  const std::regex tag("<(/?)([!A-Za-z][A-Za-z0-9]*)");
  for (const Case& c : cases) {
    for (const PageInput input : {PageInput::AsTheFixturesAre, PageInput::Hostile}) {
      const std::string page = FixturePage(c.kind, input);
      const std::string what = "page " + std::to_string(static_cast<int>(c.kind)) +
                               (input == PageInput::Hostile ? ", hostile" : "");
      for (auto it = std::sregex_iterator(page.begin(), page.end(), tag);
           it != std::sregex_iterator(); ++it) {
        EXPECT_TRUE(kPageTags.contains((*it)[2].str())) << what << ": <" << (*it)[2].str();
      }
      EXPECT_EQ(Count(page, "://"), 0u) << what;
      EXPECT_EQ(Count(page, "\x1b"), 0u) << what;
      EXPECT_EQ(Count(page, "<table>"), c.tables) << what;
      EXPECT_EQ(Count(page, "<svg "), c.charts) << what;
      EXPECT_EQ(Count(page, "<h1>"), 1u) << what;
      EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n")) << what;
      EXPECT_TRUE(page.ends_with("</html>\n")) << what;
      EXPECT_NE(page.find("Content-Security-Policy\" content=\"default-src 'none'"),
                std::string::npos)
          << what;
      if (input != PageInput::Hostile) continue;
      for (const std::string& text : c.escaped) {
        EXPECT_NE(page.find(text), std::string::npos) << what << ": " << text;
      }
    }
  }
}

}  // namespace
}  // namespace quibex::batch
