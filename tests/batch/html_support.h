// The HTML pages the tests look at: a run of several threads, a comparison
// and a history listing, made from the fixtures, either as they are or with
// markup, quotes, control bytes and a long unbroken word in every text that
// comes from outside (the machine, a file, a host name).
#pragma once

#include <string>

namespace quibex::batch {

enum class HtmlPageKind { Run, Comparison, History };
enum class PageInput { AsTheFixturesAre, Hostile };

std::string FixturePage(HtmlPageKind kind, PageInput input);

// The texts the hostile pages carry, to look for as text.
inline constexpr const char* kHostileCpu =
    "<script>alert('cpu')</script>\x1b[2J Processor_with_a_name_far_too_long_to_fit_a_phone_"
    "screen_on_one_line";
inline constexpr const char* kHostileKernel = "</table><img src=x onerror=alert(1)>";
inline constexpr const char* kHostileName = "b.json\"><svg onload=alert(2)>";
inline constexpr const char* kHostileHost = "host<iframe src=//example.com>";

}  // namespace quibex::batch
