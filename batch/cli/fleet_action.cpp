// Reading a fleet's reports.
#include "batch/cli/fleet_action.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "batch/cli/action_texts.h"
#include "batch/cli/bench_options.h"
#include "batch/cli/compare_action.h"
#include "batch/cli/format_registry.h"
#include "batch/cli/program_stop.h"
#include "batch/fleet/fleet_writers.h"
#include "batch/fleet/host_list.h"
#include "batch/measure/topology.h"
#include "batch/text/message_text.h"
#include "platform/services.h"

namespace quibex::batch {

namespace {

// Reading is bound by parsing; more threads than this would only contend
// for the disk and the memory bus.
constexpr std::size_t kMaxReaders = 8;
// The report text the readers hold at once, with what is parsed from it: a
// fleet of the largest reports is read two at a time, one of small reports
// on every reader. A report larger than this is read alone.
constexpr std::size_t kReadingBudgetBytes = 64 << 20;
// Used both to pick a directory's files and to cut the ending from a node's name, so the two stay
// in step.
constexpr std::string_view kReportSuffix = ".json";

// A file to read, or an input that is skipped before it is read.
struct FleetInput {
  std::string path;
  // Set when the input is skipped without being read.
  std::string refusal;
};

// Lists one level only: a subdirectory called old.json is noted as not a regular file and not
// entered. Problems become inputs with a refusal, so that they show up among the skipped inputs
// and do not end the run.
void ListDirectory(const std::string& directory, const std::vector<FileIdentity>& written,
                   std::vector<FleetInput>& inputs) {
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) {
    inputs.push_back({directory, std::string("cannot read the directory: ") + std::strerror(errno)});
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with('.') || !name.ends_with(kReportSuffix)) continue;
    names.emplace_back(name);
  }
  ::closedir(listing);
  // readdir gives names in no fixed order. Sorting makes the input positions repeatable, and with
  // them which of two names for one file is kept.
  std::sort(names.begin(), names.end());
  // Both "runs" and "runs/" lead to paths such as "runs/a.json".
  const std::string stem = directory.ends_with('/') ? directory : directory + "/";
  for (const std::string& name : names) {
    const std::string path = stem + name;
    const FileIdentity identity = IdentifyInput(path);
    // A file in written is passed over without an entry, so it does not even appear as skipped.
    if (std::any_of(written.begin(), written.end(),
                    [&](const FileIdentity& file) { return file.IsSameFileAs(identity); })) {
      continue;
    }
    struct stat status {};
    // A directory's entries are reports a node wrote, so only regular
    // files: a FIFO or a device there is not waited for or read.
    if (::stat(path.c_str(), &status) != 0) {
      inputs.push_back({path, std::string("cannot read it: ") + std::strerror(errno)});
    } else if (!S_ISREG(status.st_mode)) {
      inputs.push_back({path, "not a regular file"});
    } else {
      inputs.push_back({path, {}});
    }
  }
}

std::vector<FleetInput> ListInputs(const std::vector<std::string>& given,
                                   const std::vector<FileIdentity>& written) {
  std::vector<FleetInput> inputs;
  for (const std::string& path : given) {
    struct stat status {};
    // A path that stat cannot reach goes into the list like a file; the reading then fails and
    // supplies the reason.
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      ListDirectory(path, written, inputs);
    } else {
      inputs.push_back({path, {}});
    }
  }
  return inputs;
}

// The smallest of processors, kMaxReaders and inputs, but at least one: 16 processors and 3 inputs
// give 3 readers, and an unknown processor set counts as one processor.
std::size_t ReaderCount(std::size_t inputs) {
  std::string ignored;
  const std::optional<std::vector<int>> allowed = AllowedProcessors(ignored);
  const std::size_t processors = allowed && !allowed->empty() ? allowed->size() : 1;
  return std::max<std::size_t>(1, std::min({processors, kMaxReaders, inputs}));
}

// Runs work(i) for every i below count on the readers, each index once.
template <class Work>
void OnReaders(std::size_t count, Work work) {
  // The atomic increment hands each index to a single reader. A reader stops at its first index
  // past the end, so next may finish above count.
  std::atomic<std::size_t> next{0};
  const auto reader = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread is a reader too; with a single reader no thread is
  // created.
  for (std::size_t r = 1; r < ReaderCount(count); ++r) threads.emplace_back(reader);
  reader();
  // Joining before the return keeps next and work alive for the readers and makes their results
  // visible to the caller.
  for (std::thread& thread : threads) thread.join();
}

// The bytes of report text the readers may hold at once: a reader waits
// for its share before it reads, and gives it back when it is done with
// what it read.
class ReadingBudget {
 public:
  class Share {
   public:
    Share(ReadingBudget& budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {
      std::unique_lock lock(budget_.mutex_);
      // A report larger than the budget waits until it is read alone.
      budget_.freed_.wait(lock, [&] {
        return budget_.held_ == 0 || budget_.held_ + bytes_ <= kReadingBudgetBytes;
      });
      budget_.held_ += bytes_;
    }
    ~Share() {
      {
        std::lock_guard lock(budget_.mutex_);
        budget_.held_ -= bytes_;
      }
      budget_.freed_.notify_all();
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

   private:
    ReadingBudget& budget_;
    std::size_t bytes_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t held_ = 0;
};

// What reading the file may hold: its size, or for a FIFO or a device,
// whose size is not known before it is read, the most a reader takes.
std::size_t ReadingBytes(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    return std::min<std::size_t>(static_cast<std::size_t>(status.st_size), MaxInputBytes());
  }
  return MaxInputBytes();
}

LoadResult LoadPath(const std::string& path, const StopSource& stop) {
  return LoadReportSource(ReportSource{ReportSourceKind::File, path, 0}, {}, {}, nullptr, stop);
}

// What the first reading made of an input.
struct FirstReading {
  // A node is set only after a successful load. stopped has to be looked at before skipped, since
  // a load that was cut short fills both.
  std::optional<NodeSummary> node;
  std::string skipped;
  FileIdentity identity;
  bool stopped = false;
};

// The short file the recipe keeps beside a node's report, or none: what a
// node writes there is read only so far.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  constexpr std::size_t kMaxBytes = 64;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  std::string text(kMaxBytes, '\0');
  const ssize_t length = ::read(descriptor, text.data(), text.size());
  ::close(descriptor);
  if (length < 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// How the node's task ended and where its standard error is, as the
// recipe keeps them in a directory given (NODE.exit holds the exit status,
// NODE.err the standard error), added to why the node has no report.
void AddTaskEnding(const std::vector<std::string>& given, MissingNode& node) {
  const std::string name = ReportNameOfNode(node.name);
  for (const std::string& input : given) {
    struct stat status {};
    if (::stat(input.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
    const std::string stem = (input.ends_with('/') ? input : input + "/") + name;
    if (const std::optional<std::string> exit_text = ReadSmallFile(stem + ".exit")) {
      int exit_status = -1;
      const char* end = exit_text->data() + exit_text->size();
      const auto [place, failure] = std::from_chars(exit_text->data(), end, exit_status);
      const bool number = failure == std::errc() && (place == end || *place == '\n');
      if (number && exit_status != 0) {
        node.reason = "its task exited " + std::to_string(exit_status) + ", " + node.reason;
      }
    }
    struct stat err_status {};
    if (::stat((stem + ".err").c_str(), &err_status) == 0 && S_ISREG(err_status.st_mode) &&
        err_status.st_size > 0) {
      node.reason += "; its standard error is in " + PathText(stem + ".err");
    }
    return;
  }
}

}  // namespace

std::optional<std::string> FleetOutputRefusal(const std::vector<std::string>& inputs,
                                              const std::string& path, const StopSource& stop) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.starts_with('.') || !name.ends_with(kReportSuffix)) return std::nullopt;
  const std::string parent = slash == std::string::npos ? std::string(".")
                             : slash == 0              ? std::string("/")
                                                       : path.substr(0, slash);
  struct stat place {};
  if (::stat(parent.c_str(), &place) != 0) return std::nullopt;
  for (const std::string& input : inputs) {
    struct stat directory {};
    if (::stat(input.c_str(), &directory) != 0 || !S_ISDIR(directory.st_mode)) continue;
    if (directory.st_dev != place.st_dev || directory.st_ino != place.st_ino) continue;
    // Only a node's report is lost: an earlier output of the fleet there
    // is no report, and is not read as one.
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return std::nullopt;
    if (!LoadPath(path, stop).loaded) return std::nullopt;
    return "would replace the report of the node " +
           QuotedText(NodeNameText(NodeNameOf(path)), '\'') + " that --fleet " + PathText(input) +
           " reads; write it elsewhere";
  }
  return std::nullopt;
}

FleetReading ReadFleet(const std::vector<std::string>& given,
                       const std::vector<FileIdentity>& written, const StopSource& stop,
                       double allowance_pct,
                       const std::optional<std::vector<std::string>>& expected) {
  FleetReading reading;
  const std::vector<FleetInput> inputs = ListInputs(given, written);
  std::vector<FirstReading> first(inputs.size());
  ReadingBudget budget;
  OnReaders(inputs.size(), [&](std::size_t i) {
    FirstReading& result = first[i];
    if (!inputs[i].refusal.empty()) {
      result.skipped = inputs[i].refusal;
      return;
    }
    if (stop.Asked()) {
      result.stopped = true;
      return;
    }
    const ReadingBudget::Share share(budget, ReadingBytes(inputs[i].path));
    LoadResult load = LoadPath(inputs[i].path, stop);
    if (!load.loaded) {
      result.stopped = load.stopped;
      // The reader's line names the file first; the skip line names it too.
      const std::string named = PathText(inputs[i].path) + ": ";
      result.skipped = load.error.starts_with(named) ? load.error.substr(named.size()) : load.error;
      return;
    }
    result.identity = IdentifyInput(inputs[i].path);
    result.node =
        SummariseNode(load.loaded->report, NodeNameOf(inputs[i].path), inputs[i].path, i);
  });
  FleetBuilder builder(allowance_pct);
  if (expected) builder.Expect(*expected);
  std::map<std::pair<dev_t, ino_t>, std::size_t> files;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    FirstReading& result = first[i];
    if (result.stopped) {
      reading.stopped = true;
      return reading;
    }
    if (!result.node) {
      builder.Skip(inputs[i].path, result.skipped, i);
      continue;
    }
    // The same file reached twice (named twice, or through a link) is one
    // node's one report.
    const bool known = result.identity.state == FileIdentity::State::Existing;
    const auto [same, added] =
        known ? files.emplace(std::make_pair(result.identity.device, result.identity.inode), i)
              : std::make_pair(files.end(), true);
    if (!added) {
      builder.Skip(inputs[i].path, "the same file as " + PathText(inputs[same->second].path), i);
      continue;
    }
    builder.Add(std::move(*result.node));
  }
  first.clear();
  FleetReport fleet = builder.Finish();
  for (MissingNode& node : fleet.missing) AddTaskEnding(given, node);
  // With nodes expected, a fleet of none is a fleet that failed: it is
  // written with every node missing.
  if (fleet.nodes.empty() && !fleet.expected) {
    reading.error = "--fleet: no report to compare";
    reading.fleet = std::move(fleet);
    return reading;
  }

  // The second reading: the median nodes, kept while their candidates are
  // judged against them.
  const std::vector<std::size_t> reference_nodes = ReferenceNodes(fleet);
  std::vector<std::pair<std::size_t, const BenchReport*>> references;
  std::vector<std::optional<BenchReport>> reference_reports(reference_nodes.size());
  OnReaders(reference_nodes.size(), [&](std::size_t i) {
    const std::string& file = fleet.nodes[reference_nodes[i]].summary.file;
    const ReadingBudget::Share share(budget, ReadingBytes(file));
    LoadResult load = LoadPath(file, stop);
    if (load.loaded) reference_reports[i] = std::move(load.loaded->report);
  });
  for (std::size_t i = 0; i < reference_nodes.size(); ++i) {
    references.emplace_back(reference_nodes[i],
                            reference_reports[i] ? &*reference_reports[i] : nullptr);
  }
  const std::vector<std::size_t> candidates = CandidateNodes(fleet);
  std::atomic<bool> stopped{false};
  OnReaders(candidates.size(), [&](std::size_t i) {
    const std::size_t node = candidates[i];
    const ReadingBudget::Share share(budget, ReadingBytes(fleet.nodes[node].summary.file));
    LoadResult load = LoadPath(fleet.nodes[node].summary.file, stop);
    if (!load.loaded) {
      if (load.stopped) stopped = true;
      fleet.nodes[node].unjudged = "lies beyond both uncertainties of the median node, but could "
                                   "not be read again to be judged: " + load.error;
      return;
    }
    const auto missing = std::find_if(references.begin(), references.end(),
                                      [](const auto& reference) { return reference.second == nullptr; });
    if (missing != references.end()) {
      fleet.nodes[node].unjudged = "lies beyond both uncertainties of the median node, but the "
                                   "median node's report could not be read again";
    }
    JudgeNode(fleet, node, load.loaded->report, references);
  });
  if (stopped || stop.Asked()) {
    reading.stopped = true;
    return reading;
  }
  reading.fleet = std::move(fleet);
  return reading;
}

ActionOutcome Fleet(const BenchOptions& options, const std::vector<FileIdentity>& written) {
  ActionOutcome outcome;
  FleetReading reading = ReadFleet(options.fleet_inputs, written, ProgramStop(),
                                   options.fleet_allowance_pct, options.expected_nodes);
  if (reading.stopped) {
    outcome.error = std::string(kQuitMessage);
    return outcome;
  }
  if (reading.fleet) {
    for (const SkippedInput& skipped : reading.fleet->skipped) {
      outcome.notices.push_back("--fleet: skipped " + PathText(skipped.file) + ": " +
                                skipped.reason);
    }
    for (const MissingNode& missing : reading.fleet->missing) {
      outcome.notices.push_back("--fleet: expected node " + NodeNameText(missing.name) + ": " +
                                missing.reason);
    }
  }
  if (!reading.error.empty()) {
    outcome.error = reading.error;
    return outcome;
  }
  const FleetReport& fleet = *reading.fleet;
  std::ostringstream out;
  WriterOrSheets(&FormatRow::fleet, options.format)(out, fleet);
  outcome.output = std::move(out).str();
  if (!options.chart_path.empty()) {
    std::ostringstream svg;
    WriteFleetChart(svg, fleet);
    outcome.chart = std::move(svg).str();
  }
  outcome.outside_fleet = fleet.Failed();
  return outcome;
}

}  // namespace quibex::batch
