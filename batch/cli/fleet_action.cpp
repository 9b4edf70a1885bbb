// Reading a fleet's reports.
#include "batch/cli/fleet_action.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "batch/cli/bench_options.h"
#include "batch/cli/compare_action.h"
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
constexpr std::string_view kReportSuffix = ".json";

// A file to read, or an input that is skipped before it is read.
struct FleetInput {
  std::string path;
  // Set when the input is skipped without being read.
  std::string refusal;
};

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
  std::sort(names.begin(), names.end());
  const std::string stem = directory.ends_with('/') ? directory : directory + "/";
  for (const std::string& name : names) {
    const std::string path = stem + name;
    const FileIdentity identity = IdentifyInput(path);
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
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      ListDirectory(path, written, inputs);
    } else {
      inputs.push_back({path, {}});
    }
  }
  return inputs;
}

std::size_t ReaderCount(std::size_t inputs) {
  std::string ignored;
  const std::optional<std::vector<int>> allowed = AllowedProcessors(ignored);
  const std::size_t processors = allowed && !allowed->empty() ? allowed->size() : 1;
  return std::max<std::size_t>(1, std::min({processors, kMaxReaders, inputs}));
}

// Runs work(i) for every i below count on the readers, each index once.
template <class Work>
void OnReaders(std::size_t count, Work work) {
  std::atomic<std::size_t> next{0};
  const auto reader = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> threads;
  for (std::size_t r = 1; r < ReaderCount(count); ++r) threads.emplace_back(reader);
  reader();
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

LoadResult LoadPath(const std::string& path) {
  return LoadReportSource(ReportSource{ReportSourceKind::File, path, 0}, {}, {}, nullptr);
}

// What the first reading made of an input.
struct FirstReading {
  std::optional<NodeSummary> node;
  std::string skipped;
  FileIdentity identity;
  bool stopped = false;
};

}  // namespace

std::string NodeNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.ends_with(kReportSuffix) && name.size() > kReportSuffix.size()) {
    name.resize(name.size() - kReportSuffix.size());
  }
  return name;
}

FleetReading ReadFleet(const std::vector<std::string>& given,
                       const std::vector<FileIdentity>& written, double allowance_pct) {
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
    if (QuitRequested()) {
      result.stopped = true;
      return;
    }
    const ReadingBudget::Share share(budget, ReadingBytes(inputs[i].path));
    LoadResult load = LoadPath(inputs[i].path);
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
  if (fleet.nodes.empty()) {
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
    LoadResult load = LoadPath(file);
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
    LoadResult load = LoadPath(fleet.nodes[node].summary.file);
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
  if (stopped || QuitRequested()) {
    reading.stopped = true;
    return reading;
  }
  reading.fleet = std::move(fleet);
  return reading;
}

}  // namespace quibex::batch
