// The soak's workers and its report.
#include "batch/measure/soak.h"

#include <atomic>
#include <mutex>
#include <ostream>

#include "batch/text/text_table.h"
#include "batch/verify/verify.h"
#include "batch/measure/worker_pool.h"

namespace quibex::batch {

namespace {

class Soak {
 public:
  Soak(const SoakSettings& settings, BenchClock& clock)
      : settings_(settings), clock_(clock), start_ns_(clock.NowNanoseconds()) {}

  SoakOutcome Run(const SoakProgress& progress, const StopSource& stop) {
    WorkerPool pool(settings_.cpus, settings_.pin);
    outcome_.error = pool.Error();
    if (!outcome_.error.empty()) return outcome_;
    std::function<void()> show;
    if (progress) {
      show = [&] {
        progress(static_cast<double>(elapsed_ns_.load(std::memory_order_relaxed)) / 1e9,
                 calls_.load(std::memory_order_relaxed), diverged_.load(std::memory_order_relaxed));
      };
    }
    const bool ran = pool.Run(
        settings_.cpus.size(), [&](std::size_t worker) { Work(worker, stop); }, stop, show);
    std::lock_guard lock(mutex_);
    outcome_.calls = calls_.load();
    outcome_.diverged = diverged_.load();
    outcome_.elapsed_s = static_cast<double>(elapsed_ns_.load()) / 1e9;
    outcome_.stopped = !ran || asked_to_stop_.load();
    return outcome_;
  }

 private:
  void Work(std::size_t worker, const StopSource& stop) {
    const int cpu = settings_.cpus[worker];
    const std::int64_t limit_ns = static_cast<std::int64_t>(settings_.duration_s * 1e9);
    std::array<std::int64_t, kTestCount> calls_per_test{};
    // The worker's own place in the generator's sequence, as one run of
    // the kernels in turn would have it.
    std::uint32_t seed = 0;
    for (std::size_t call = 0;; ++call) {
      // The pool asked for the stop before the first call.
      if (call > 0) {
        if (time_up_.load(std::memory_order_acquire)) break;
        if (stop.Asked()) {
          asked_to_stop_.store(true, std::memory_order_relaxed);
          break;
        }
      }
      const TestKind test = settings_.tests[call % settings_.tests.size()];
      KernelCheck check = CheckKernelCall(test, kProgramFpuMode, seed,
                                          &ReferenceFor(test, kProgramFpuMode), settings_.seams);
      ++calls_per_test[Index(test)];
      calls_.fetch_add(1, std::memory_order_relaxed);
      std::lock_guard lock(mutex_);
      const std::int64_t elapsed = clock_.NowNanoseconds() - start_ns_;
      elapsed_ns_.store(elapsed, std::memory_order_relaxed);
      if (!check.Agrees()) {
        diverged_.fetch_add(1, std::memory_order_relaxed);
        if (!outcome_.first_divergence) {
          outcome_.first_divergence = SoakDivergence{static_cast<double>(elapsed) / 1e9, cpu,
                                                     std::move(check)};
        }
      }
      if (elapsed >= limit_ns) time_up_.store(true, std::memory_order_release);
    }
    std::lock_guard lock(mutex_);
    for (std::size_t k = 0; k < kTestCount; ++k) outcome_.calls_per_test[k] += calls_per_test[k];
  }

  const SoakSettings& settings_;
  BenchClock& clock_;
  const std::int64_t start_ns_;
  // The clock says the duration has passed: every worker ends after its
  // call.
  std::atomic<bool> time_up_{false};
  std::atomic<bool> asked_to_stop_{false};
  std::atomic<std::int64_t> calls_{0};
  std::atomic<std::int64_t> diverged_{0};
  std::atomic<std::int64_t> elapsed_ns_{0};
  // Guards the clock, which is read by one worker at a time, and the
  // outcome's divergence and counts.
  std::mutex mutex_;
  SoakOutcome outcome_;
};

std::string CpusText(const std::vector<int>& cpus) {
  std::string text = cpus.size() == 1 ? "cpu " : "cpus ";
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    if (i > 0) text += i + 1 == cpus.size() ? " and " : ", ";
    text += std::to_string(cpus[i]);
  }
  return text;
}

}  // namespace

SoakOutcome RunSoak(const SoakSettings& settings, BenchClock& clock, const SoakProgress& progress,
                    const StopSource& stop) {
  return Soak(settings, clock).Run(progress, stop);
}

void WriteSoakOutcome(std::ostream& out, const SoakSettings& settings,
                      const SoakOutcome& outcome) {
  if (const std::optional<SoakDivergence>& first = outcome.first_divergence) {
    out << "soak: the first divergence, after " << FixedText(first->at_s, 2) << " s on cpu "
        << first->cpu << ": " << Catalogue(first->check.kind).name << " "
        << FirstDifferenceText(first->check) << "\n";
  }
  out << "soak: calls per kernel:";
  for (std::size_t i = 0; i < settings.tests.size(); ++i) {
    const TestKind test = settings.tests[i];
    out << (i == 0 ? " " : ", ") << Catalogue(test).name << " "
        << outcome.calls_per_test[Index(test)];
  }
  out << "\n";
  const std::size_t threads = settings.cpus.size();
  const double per_second =
      outcome.elapsed_s > 0 ? static_cast<double>(outcome.calls) / outcome.elapsed_s : 0.0;
  out << "soak: " << outcome.calls << (outcome.calls == 1 ? " call" : " calls") << " checked in "
      << FixedText(outcome.elapsed_s, 1) << " s on " << threads
      << (threads == 1 ? " thread" : " threads") << " (" << CpusText(settings.cpus) << "), "
      << FixedText(per_second, 1) << " a second; ";
  if (outcome.diverged == 0) {
    out << "every one agrees with the reference\n";
  } else {
    out << outcome.diverged << " diverged\n";
  }
}

}  // namespace quibex::batch
