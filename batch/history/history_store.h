// The results history: every completed run of quibex-bench with its whole
// JSON report and the columns one looks runs up by, and every comparison's
// verdicts, in one SQLite file that many runs may write at once. This is the
// only place that speaks SQLite; every statement is fixed text whose values
// are bound, never built from input.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/output_file.h"

namespace quibex::batch {

// What a run is for the history, the columns one looks it up by.
struct HistoryRunFacts {
  // ISO 8601 in UTC: "2025-06-01T12:00:00Z".
  std::string time_utc;
  std::string host;
  // The processor's model name, as the report's machine.cpu.
  std::string cpu;
  // The run's JSON name: "full", "cpu" or "fpu".
  std::string run;
  // "1" for a run of one thread, else what --threads or --scaling asked
  // ("4", "cores", "all", "scaling"), as the report's threads.request.
  std::string threads;
  // The single thread's level score; none when the run has none.
  std::optional<double> score_level;
  std::string version;
};

// One stored run: its id, its columns and, when asked for, its report.
struct HistoryRun {
  std::int64_t id = 0;
  HistoryRunFacts facts;
  // The JSON report as the run wrote it; empty in a listing.
  std::string report;
};

// One figure of a comparison as stored: a test or a score.
struct HistoryFigureVerdict {
  // "single" for the run's own figures, "multi-core" for the totals of the
  // two largest thread counts.
  std::string part;
  // The test's name, or the score's ("Quibex").
  std::string figure;
  std::optional<double> ratio;
  // "significant", "not significant" or "cannot tell".
  std::string verdict;
  std::optional<double> p_value;
};

// A comparison as stored. Each side is a stored run (its id) or a file (its
// name); for a comparison that a run makes, the run's own side is that run.
struct HistoryComparison {
  std::string time_utc;
  std::optional<std::int64_t> baseline_run;
  std::string baseline_file;
  std::optional<std::int64_t> candidate_run;
  std::string candidate_file;
  // The gate's allowance in percent, and "passed" or "failed"; none and
  // empty without --fail-if-slower.
  std::optional<double> fail_if_slower_pct;
  std::string gate;
  std::vector<HistoryFigureVerdict> figures;
};

// How a store is opened: to read what is there (a missing file is an empty
// history and is not made), or to write, making the file when it is missing.
enum class HistoryAccess { Read, Write };

// Which earlier run --against last or best means.
enum class BaselineChoice { Last, Best };

// The runs that may stand against each other: the same run of the same
// threads on the same machine.
struct HistoryRunKind {
  std::string run;
  std::string threads;
  std::string host;
  std::string cpu;
};

// What a deletion of runs did: the runs the history held before it, and the
// ids deleted in ascending order; or, where an id asked for is not there,
// that id, and nothing deleted.
struct HistoryDeletion {
  std::int64_t runs_before = 0;
  std::vector<std::int64_t> deleted;
  std::optional<std::int64_t> missing;
};

// The schema this build writes and reads; a store of a later one is
// refused, one of an earlier one brought up to it.
inline constexpr int kHistorySchema = 1;

// How long a writer waits for another to finish before it gives up: parallel
// runs each hold the store only for a few milliseconds.
inline constexpr int kHistoryBusyTimeoutMs = 30000;

// The store's name and the files SQLite keeps beside it, as the checks of
// outputs see them (platform/output_file.h): a link, FIFO, device or another
// user's file in a sticky directory that anyone may write to refused, and a
// directory, device or FIFO refused as a store or beside it.
struct HistoryFileCheck {
  // The one-line refusal after the store's name, without it; empty when the
  // store may be opened.
  std::string refusal;
  // The store as its links lead to it.
  std::string resolved_path;
  bool exists = false;
  // Each file a write of the history changes, the store first: its name as a
  // message says it and what it is.
  struct File {
    std::string path;
    FileIdentity identity;
  };
  std::vector<File> files;
};
HistoryFileCheck CheckHistoryFile(const std::string& path);
// The refusal of a store that is there and can be read but is another
// program's SQLite database, or of a later schema, told before any work;
// none for a history, a store not made yet, or one that cannot be read
// (which the open that writes it tells).
std::optional<std::string> StoreOfAnotherKind(const HistoryFileCheck& check);

class HistoryStore {
 public:
  struct Opened;
  // The store at the path; none with the error set (one phrase, no program
  // name) when CheckHistoryFile refuses it, it cannot be opened, is no
  // SQLite database or another program's, or holds a later schema. Write
  // access makes a missing file, for its user alone, and brings an older
  // schema up to this build's in one transaction.
  static std::optional<HistoryStore> Open(const std::string& path, HistoryAccess access,
                                          std::string& error);

  HistoryStore(HistoryStore&&) noexcept;
  HistoryStore& operator=(HistoryStore&&) noexcept;
  ~HistoryStore();

  // The run and, when given, the comparison it made (its candidate being
  // the run) in one transaction: either both are stored or neither. The
  // run's id; none with the error set.
  std::optional<std::int64_t> RecordRun(const HistoryRunFacts& facts, const std::string& report,
                                        const std::optional<HistoryComparison>& comparison,
                                        std::string& error);
  // A comparison of two stored runs or files, in one transaction.
  bool RecordComparison(const HistoryComparison& comparison, std::string& error);

  // Every run, newest first, without their reports; none with the error set.
  std::optional<std::vector<HistoryRun>> ListRuns(std::string& error);
  // The run with the id and its report; none with the error empty when there
  // is no such run.
  std::optional<HistoryRun> FindRun(std::int64_t id, std::string& error);
  // The latest run of the kind, or the one with the highest level score;
  // none with the error empty when the history holds no such run.
  std::optional<HistoryRun> FindBaseline(BaselineChoice choice, const HistoryRunKind& kind,
                                         std::string& error);
  // Deletes the runs with the ids, in one transaction: every one of them, or
  // none when one is not there. A comparison keeps its verdicts and loses
  // only its link to a deleted run. None with the error set when the store
  // fails.
  std::optional<HistoryDeletion> DeleteRuns(std::span<const std::int64_t> ids, std::string& error);
  // Deletes, in one transaction, every run but the latest per_kind of each
  // run, threads and host (per_kind at least 1).
  std::optional<HistoryDeletion> KeepLatestRuns(std::int64_t per_kind, std::string& error);
  // The stored verdicts of every comparison, in the order they were made;
  // for tests and for queries of one's own.
  std::optional<std::vector<HistoryComparison>> ListComparisons(std::string& error);

 private:
  explicit HistoryStore(std::unique_ptr<Opened> opened);
  std::unique_ptr<Opened> opened_;
};

// The time as the history stores it: ISO 8601 in UTC to the second.
std::string HistoryTimeText(std::int64_t unix_seconds);

}  // namespace quibex::batch
