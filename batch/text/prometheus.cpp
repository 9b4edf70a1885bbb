// The exposition format's lines.
#include "batch/text/prometheus.h"

#include <cmath>

#include "batch/text/json.h"
#include "batch/text/message_text.h"

namespace quibex::batch {

namespace {

enum class QuoteEscape { Escaped, AsItStands };

std::string EscapedExpositionText(std::string_view text, QuoteEscape quote) {
  std::string escaped;
  for (const char c : WellFormedText(text)) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '"' && quote == QuoteEscape::Escaped) {
      escaped += "\\\"";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string PrometheusLabelValue(std::string_view value) {
  return EscapedExpositionText(value, QuoteEscape::Escaped);
}

std::string PrometheusHelpText(std::string_view help) {
  return EscapedExpositionText(help, QuoteEscape::AsItStands);
}

std::string PrometheusNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return JsonNumber(value);
}

void WritePrometheusFamily(std::ostream& out, const PrometheusFamily& family) {
  if (family.samples.empty()) return;
  out << "# HELP " << family.name << ' ' << PrometheusHelpText(family.help) << '\n'
      << "# TYPE " << family.name << " gauge\n";
  for (const PrometheusSample& sample : family.samples) {
    out << family.name;
    if (!sample.labels.empty()) {
      out << '{';
      for (std::size_t i = 0; i < sample.labels.size(); ++i) {
        out << (i == 0 ? "" : ",") << sample.labels[i].name << "=\""
            << PrometheusLabelValue(sample.labels[i].value) << '"';
      }
      out << '}';
    }
    out << ' ' << PrometheusNumber(sample.value) << '\n';
  }
}

void WritePrometheusFamilies(std::ostream& out, std::span<const PrometheusFamily> families) {
  for (const PrometheusFamily& family : families) WritePrometheusFamily(out, family);
}

}  // namespace quibex::batch
