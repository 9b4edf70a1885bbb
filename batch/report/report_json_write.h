// Writing the JSON form of a measurement: what a run writes with --format
// json, and what the history stores of each run. The schema is documented
// in doc/quibex-bench.md.
#pragma once

#include <iosfwd>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>

#include "batch/report/report.h"

namespace quibex::batch {

// The schema this build writes; the reader takes it and the two before it.
inline constexpr int kJsonSchema = 3;

// A report's JSON document, laid out once: the history stores it as it is,
// and a run writes it, with the comparison of --against as its last member
// where it made one, without laying the report out again.
class ReportJsonText {
 public:
  // The report's steps with every figure, each thread's own too, laid out
  // as WriteJsonDocument lays a document out.
  explicit ReportJsonText(const BenchReport& report);

  // The document and its line end, as the history stores it.
  const std::string& Text() const { return text_; }
  // The same, handed over once the document is written.
  std::string TakeText() && { return std::move(text_); }

  // The document, with the comparison as its member "comparison" when
  // there is one: byte for byte the document that holds it written whole.
  void Write(std::ostream& out, const nlohmann::ordered_json* comparison = nullptr) const;

 private:
  std::string text_;
};

// The report's document written once, with the comparison when there is one.
void WriteJsonReport(std::ostream& out, const BenchReport& report,
                     const nlohmann::ordered_json* comparison = nullptr);

}  // namespace quibex::batch
