// The HTML pages the tests look at: a run of several threads, a comparison,
// a history listing and a fleet of nodes, made from the fixtures, either as they are or with
// markup, quotes, control bytes and a long unbroken word in every text that
// comes from outside (the machine, a file, a host name).
#pragma once

#include <string>
#include <string_view>

namespace quibex::batch {

enum class HtmlPageKind { Run, Comparison, History, Fleet };
enum class PageInput { AsTheFixturesAre, Hostile };

std::string FixturePage(HtmlPageKind kind, PageInput input);

// The texts the hostile pages carry, to look for as text.
inline constexpr const char* kHostileCpu =
    "<script>alert('cpu')</script>\x1b[2J Processor_with_a_name_far_too_long_to_fit_a_phone_"
    "screen_on_one_line";
inline constexpr const char* kHostileKernel = "</table><img src=x onerror=alert(1)>";
inline constexpr const char* kHostileName = "b.json\"><svg onload=alert(2)>";
inline constexpr const char* kHostileHost = "host<iframe src=//example.com>";
inline constexpr const char* kHostileNode = "broken<b>|*x*\x1b[31m";

// A name of 250 characters, the start given and then one unbroken word: a
// node's and a processor's, which the page must wrap or cut, never let run
// out of its box.
std::string LongName(std::string_view start);

}  // namespace quibex::batch
