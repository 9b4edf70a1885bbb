// The progress line on a terminal: one line on standard error, each
// overwriting the one before, and cleared once the work is done.
//
// The measuring engine reports its progress as data (the thread count, the
// test, the repetition and the repetitions planned) before each kernel, in
// one of a step's threads while the others wait at the step's barrier,
// outside every timed interval; this line renders it there. Rendering it
// on the calling thread instead would let a terminal's write run beside
// timed kernels on a processor a worker measures on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/catalogue.h"

namespace quibex::batch {

// Progress lines are shown only on a terminal.
enum class ProgressDisplay { Shown, Hidden };

// A length of time as the progress line says it: "4.2 s", "42 s",
// "5 min 07 s", "2 h 05 min".
std::string DurationText(double seconds);

// What a run is to last: its repetitions as the measurer plans them, or
// the kernels' time of each of its thread counts.
struct ProgressPlan {
  std::optional<double> min_time_s;
  std::size_t steps = 1;
};

class ProgressLine {
 public:
  ProgressLine(std::ostream& err, ProgressDisplay display, std::function<std::int64_t()> clock_ns,
               ProgressPlan plan = {})
      : err_(err), display_(display), clock_ns_(std::move(clock_ns)), plan_(plan) {}

  // The line of a measurement's step, from whichever thread the engine
  // reports in: the time that passed since the first line, and once the
  // warm-ups have shown how long a repetition takes, how long the run is
  // planned to take. threads 0 leaves the thread count unsaid.
  void Show(TestKind test, std::int32_t repetition, std::int32_t planned, int threads);

  // The line after the program's name, over the one before it.
  void ShowLine(std::string_view text);

  // The last line wiped, so that what follows on standard error starts on
  // a clean line.
  void Clear();

 private:
  // The seconds since the first line.
  double ElapsedSeconds();
  // The run's length as the warm-ups, one repetition of each thread count,
  // foretell it: its repetitions, or each count's kernels' time and at
  // least the repetitions a timed run makes.
  double PlannedSeconds(double warm_up_s, std::int32_t planned) const;

  std::ostream& err_;
  ProgressDisplay display_;
  std::function<std::int64_t()> clock_ns_;
  ProgressPlan plan_;
  std::optional<std::int64_t> start_ns_;
  std::optional<double> planned_s_;
  std::size_t width_ = 0;
};

}  // namespace quibex::batch
