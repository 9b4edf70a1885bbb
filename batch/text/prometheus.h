// Prometheus' text exposition format, as node_exporter's textfile collector
// reads it: a metric family is its # HELP and # TYPE lines and then all its
// samples, each a name, labels in braces and a value; label values and help
// texts escaped as the format says, so that no text from outside can end a
// value or start a line of its own. Timestamps are left out, since the
// collector refuses them.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quibex::batch {

struct PrometheusLabel {
  std::string_view name;
  std::string value;
};

struct PrometheusSample {
  std::vector<PrometheusLabel> labels;
  double value = 0;
};

// Every family quibex-bench writes is a gauge: a figure of the last run,
// not a count that grows.
struct PrometheusFamily {
  std::string_view name;
  std::string_view help;
  std::vector<PrometheusSample> samples;
};

// A label's value inside its quotes: well-formed UTF-8 (other bytes as the
// text \xHH), with backslash, double quote and line feed as \\, \" and \n.
std::string PrometheusLabelValue(std::string_view value);
// A help text: the same, except that a double quote stays as it is.
std::string PrometheusHelpText(std::string_view help);
// The shortest decimal that reads back as the same double; NaN, +Inf and
// -Inf as the format spells them.
std::string PrometheusNumber(double value);

// The family's # HELP and # TYPE lines and its samples, each line ending in
// a line feed; nothing for a family without samples.
void WritePrometheusFamily(std::ostream& out, const PrometheusFamily& family);
void WritePrometheusFamilies(std::ostream& out, std::span<const PrometheusFamily> families);

}  // namespace quibex::batch
