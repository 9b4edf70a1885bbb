// What a multi-thread measurement comes to: the single thread's figures as
// a report of one thread, and per step of more threads the total rate, its
// efficiency against the single thread measured in the same rounds, each
// thread's own rate and the multi-core score; and their sheet, CSV and
// warnings.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "batch/report/report.h"
#include "batch/measure/thread_runner.h"
#include "batch/measure/topology.h"

namespace quibex::batch {

// How far apart, as a part of a kernel call's span, the threads' starts
// may lie (median) before a warning says they did not start together. The
// threads meet at a barrier just before their loops, which keeps the starts
// within microseconds; their ends spread with the processors' speeds.
inline constexpr double kStartSpreadWarningLevel = 0.02;

// The measurement's first step must be of one thread. request is what was
// asked ("scaling", "all", "cores" or the number).
BenchReport MakeThreadsBenchReport(const ThreadMeasurement& measurement, const MachineInfo& machine,
                                   const Topology& topology, const std::string& request);

// The step's totals as a report of their own (the run, the tests, the
// multi-core scores), for --compare and the charts.
BenchReport StepAsReport(const BenchReport& report, const StepReport& step);

// The score's name for a step: "Quibex multi-core".
std::string MultiCoreScoreName(RunMode run);

// After the sheet of the single thread: the machine's processors, then per
// step its placement, the table of total level rate, uncertainty,
// efficiency and the speed change (and the threads' lowest and highest
// level rate when wide), the multi-core score, and the level rate of every
// thread; for more than one step the efficiency of every count (and its
// processors when wide). LF line ends; in 80 columns unless wide.
void WriteThreadsSheet(std::ostream& out, const BenchReport& report, TableWidth width);

// The CSV of a multi-thread run: the columns of one thread's CSV and four
// more (threads, cpu, efficiency, efficiency_uncertainty); the single
// thread's lines, then per step a line per test for the total (cpu "all"),
// one for the multi-core score, and a line per test for every thread.
void WriteThreadsCsv(std::ostream& out, const BenchReport& report);

}  // namespace quibex::batch
