// The HTML pages of a run and of a comparison: one self-contained file
// each (html.h), with the tables the Markdown has, the chart of --chart
// inline, the machine's facts and the warnings in words. A page of another
// kind is built the same way, from the same parts: an HtmlPage, its
// tables, the facts of each machine (MachineFacts) and a chart.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/report/compare.h"
#include "batch/report/report.h"
#include "batch/text/html.h"

namespace quibex::batch {

// The program that writes the pages, for their generator line and footer.
std::string HtmlGenerator();

// The facts of a report's machine and run: processor, processors online,
// kernel, compiler, version, run, repetitions, and for several threads the
// topology and the single thread's processor.
std::vector<HtmlFact> MachineFacts(const BenchReport& report);

// A run: its warnings as the program gives them (a leading "warning: " is
// left out, since the page puts them under their own heading), the table of
// level rates with the score, the levels per reference cycle where the run
// measured them, the chart, per step of more threads its totals, and the
// machine's facts.
void WriteHtmlReport(std::ostream& out, const BenchReport& report,
                     std::span<const std::string> warnings);

// B against A: what is compared, the table of the comparison with the
// score and its notes, for two multi-thread runs their totals, the chart,
// and each machine's facts. name_a and name_b are the sides' names.
void WriteHtmlComparison(std::ostream& out, const ReportComparison& comparison,
                         const std::optional<ReportComparison>& multi_core, const BenchReport& a,
                         const BenchReport& b, std::string_view name_a, std::string_view name_b);

}  // namespace quibex::batch
