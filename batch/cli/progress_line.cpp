// The progress line's text and its drawing over the line before.
#include "batch/cli/progress_line.h"

#include <algorithm>
#include <cmath>

#include "batch/measure/runner.h"
#include "batch/text/text_table.h"

namespace quibex::batch {

std::string DurationText(double seconds) {
  // Written as a negation so that NaN, which fails every comparison, becomes 0 like a negative
  // time.
  if (!(seconds > 0)) seconds = 0;
  // From 9.95 on, one decimal would round up to "10.0 s", so whole seconds take over there.
  if (seconds < 9.95) return FixedText(seconds, 1) + " s";
  // Rounding comes before the split into units, so 59.6 becomes 60 and reads "1 min 00 s", not "60
  // s".
  const auto whole = static_cast<std::int64_t>(std::llround(seconds));
  const auto two_digits = [](std::int64_t value) {
    std::string text = std::to_string(value);
    if (value < 10) text.insert(text.begin(), '0');
    return text;
  };
  if (whole < 60) return std::to_string(whole) + " s";
  if (whole < 3600) return std::to_string(whole / 60) + " min " + two_digits(whole % 60) + " s";
  return std::to_string(whole / 3600) + " h " + two_digits(whole / 60 % 60) + " min";
}

void ProgressLine::Show(TestKind test, std::int32_t repetition, std::int32_t planned, int threads) {
  if (display_ == ProgressDisplay::Hidden) return;
  const double elapsed_s = ElapsedSeconds();
  std::string line;
  if (threads > 0) line += std::to_string(threads) + (threads == 1 ? " thread, " : " threads, ");
  if (repetition < 0) {
    line += "checking the results";
  } else if (repetition == 0) {
    line += "warm-up";
  } else {
    // Estimated once, at the first repetition shown, while the elapsed time is still that of the
    // warm-ups; later calls keep the figure.
    if (!planned_s_) planned_s_ = PlannedSeconds(elapsed_s, planned);
    line += "repetition " + std::to_string(repetition);
    if (planned > 0) {
      line += '/';
      line += std::to_string(planned);
    }
  }
  line += ", " + std::string(Catalogue(test).name) + ", " + DurationText(elapsed_s);
  if (planned_s_ && repetition >= 0) line += " of about " + DurationText(*planned_s_);
  ShowLine(line);
}

void ProgressLine::ShowLine(std::string_view text) {
  if (display_ == ProgressDisplay::Hidden) return;
  std::string line = "quibex-bench: " + std::string(text);
  const std::size_t length = line.size();
  // Spaces cover the tail of a longer line before. width_ then takes the length without them,
  // since those columns are already blank.
  if (length < width_) line.append(width_ - length, ' ');
  width_ = length;
  err_ << '\r' << line << std::flush;
}

void ProgressLine::Clear() {
  if (display_ == ProgressDisplay::Hidden || width_ == 0) return;
  err_ << "\r" << std::string(width_, ' ') << "\r" << std::flush;
}

double ProgressLine::ElapsedSeconds() {
  const std::int64_t now_ns = clock_ns_();
  // The first call starts the clock and so returns 0; a hidden line never gets here from Show.
  if (!start_ns_) start_ns_ = now_ns;
  return static_cast<double>(now_ns - *start_ns_) / 1e9;
}

double ProgressLine::PlannedSeconds(double warm_up_s, std::int32_t planned) const {
  // The added 1 is the warm-up itself: 2 s of warm-up and 10 repetitions make 22 s.
  if (planned > 0) return warm_up_s * (static_cast<double>(planned) + 1);
  // A minimum of 10 s over 3 thread counts gives 30 s, unless the warm-up time multiplied by
  // kMinTimeRepetitions is longer.
  const double timed_s = plan_.min_time_s.value_or(0) * static_cast<double>(plan_.steps);
  return warm_up_s + std::max(timed_s, warm_up_s * kMinTimeRepetitions);
}

}  // namespace quibex::batch
