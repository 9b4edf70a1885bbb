// The facts of a run and its machine that every form of a report names:
// the processor, kernel and program, and, in a report made since they were
// recorded, when and by which build and command line it ran, the host, the
// microcode, the hypervisor, the frequency governor, the boost and the
// memory size.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "batch/report/report.h"
#include "batch/text/text_table.h"

namespace quibex::batch {

// Whether every report holds a fact, or only one made since it was
// recorded (the Markdown and HTML forms name the first kind apart).
enum class FactOrigin { EveryReport, Recorded };

struct RunFact {
  std::string name;
  // Plain text as it came from the machine or the report; each writer
  // escapes it for its form. The command line is already shell words,
  // escaped.
  std::string value;
  FactOrigin origin = FactOrigin::EveryReport;
};

// A fact the machine was asked for and did not tell is named so; a fact a
// report does not hold (one written before it was recorded) is left out.
std::vector<RunFact> RunFacts(const BenchReport& report);

// The facts as lines of text, "name:" then the value, escaped as messages
// show text; in 80 columns a long value goes on over lines of its own.
void WriteRunFacts(std::ostream& out, const BenchReport& report, TableWidth width);

}  // namespace quibex::batch
