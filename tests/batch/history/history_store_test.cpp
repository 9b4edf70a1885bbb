// Protects the history's store: what a run and a comparison leave in it and
// how they are found again, the schema's version and its migration, values
// that reach SQLite only as values, a store made while another writes it,
// and stores that cannot be used.
#include "batch/history/history_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/batch/bench_support.h"
#include "tests/platform/child_process_support.h"

namespace quibex::batch {
namespace {

HistoryRunFacts Facts(std::string time, std::string run, std::optional<double> score,
                      std::string host = "host-a") {
  return {std::move(time), std::move(host), "Fixture CPU", std::move(run), "1", score, "3.1"};
}

std::optional<HistoryStore> Writable(const std::string& path) {
  std::string error;
  std::optional<HistoryStore> store = HistoryStore::Open(path, HistoryAccess::Write, error);
  EXPECT_TRUE(store) << error;
  return store;
}

TEST(HistoryStoreTest, RunsAreListedNewestFirstAndFoundWithTheirReports) {
  TemporaryDirectory scratch;
  const std::string path = scratch.Path() + "/history.sqlite";
  std::optional<HistoryStore> store = Writable(path);
  ASSERT_TRUE(store);
  std::string error;
  const std::optional<std::int64_t> first =
      store->RecordRun(Facts("2025-06-01T10:00:00Z", "cpu", 900.5), "{\"a\": 1}", {}, error);
  const std::optional<std::int64_t> second =
      store->RecordRun(Facts("2025-06-01T11:00:00Z", "cpu", 1000.25), "{\"b\": 2}", {}, error);
  const std::optional<std::int64_t> third =
      store->RecordRun(Facts("2025-06-01T12:00:00Z", "cpu", std::nullopt), "{}", {}, error);
  ASSERT_TRUE(first && second && third) << error;

  std::string read_error;
  std::optional<HistoryStore> reader = HistoryStore::Open(path, HistoryAccess::Read, read_error);
  ASSERT_TRUE(reader) << read_error;
  const std::optional<std::vector<HistoryRun>> runs = reader->ListRuns(read_error);
  ASSERT_TRUE(runs) << read_error;
  ASSERT_EQ(runs->size(), 3u);
  EXPECT_EQ((*runs)[0].id, *third);
  EXPECT_EQ((*runs)[2].id, *first);
  EXPECT_EQ((*runs)[2].facts.time_utc, "2025-06-01T10:00:00Z");
  EXPECT_EQ((*runs)[2].facts.score_level, 900.5);
  EXPECT_FALSE((*runs)[0].facts.score_level);
  EXPECT_TRUE((*runs)[1].report.empty()) << "a listing holds no reports";

  const std::optional<HistoryRun> found = reader->FindRun(*second, read_error);
  ASSERT_TRUE(found) << read_error;
  EXPECT_EQ(found->report, "{\"b\": 2}");
  EXPECT_FALSE(reader->FindRun(*third + 1, read_error));
  EXPECT_TRUE(read_error.empty()) << "no such run is no error";
}

TEST(HistoryStoreTest, TheBaselineIsTheLatestOrTheBestRunOfTheSameKind) {
  TemporaryDirectory scratch;
  std::optional<HistoryStore> store = Writable(scratch.Path() + "/h.sqlite");
  ASSERT_TRUE(store);
  std::string error;
  const auto record = [&](const HistoryRunFacts& facts) {
    return store->RecordRun(facts, "{}", {}, error).value_or(0);
  };
  const std::int64_t best = record(Facts("t1", "cpu", 1200));
  const std::int64_t last = record(Facts("t2", "cpu", 1100));
  record(Facts("t3", "full", 5000));                    // another run
  record(Facts("t4", "cpu", 9000, "host-b"));           // another host
  const HistoryRunKind kind{"cpu", "1", "host-a", "Fixture CPU"};
  EXPECT_EQ(store->FindBaseline(BaselineChoice::Last, kind, error)->id, last);
  EXPECT_EQ(store->FindBaseline(BaselineChoice::Best, kind, error)->id, best);
  EXPECT_FALSE(store->FindBaseline(BaselineChoice::Last, {"fpu", "1", "host-a", "Fixture CPU"},
                                   error));
  EXPECT_FALSE(store->FindBaseline(BaselineChoice::Best, {"cpu", "4", "host-a", "Fixture CPU"},
                                   error));
  EXPECT_TRUE(error.empty()) << error;
}

// Text from a machine or a file reaches SQLite as a value: quotes and
// statements in it are stored as they are and change nothing.
TEST(HistoryStoreTest, TextIsStoredAsItIsNeverAsStatements) {
  TemporaryDirectory scratch;
  std::optional<HistoryStore> store = Writable(scratch.Path() + "/h.sqlite");
  ASSERT_TRUE(store);
  const std::string host = "x'); DROP TABLE runs; --";
  std::string error;
  const std::optional<std::int64_t> id =
      store->RecordRun(Facts("t", "cpu", 1, host), "'\"\\", {}, error);
  ASSERT_TRUE(id) << error;
  const std::optional<HistoryRun> run = store->FindRun(*id, error);
  ASSERT_TRUE(run) << error;
  EXPECT_EQ(run->facts.host, host);
  EXPECT_EQ(run->report, "'\"\\");
  EXPECT_EQ(store->ListRuns(error)->size(), 1u);
}

TEST(HistoryStoreTest, AComparisonIsStoredWithItsRunInOneTransaction) {
  TemporaryDirectory scratch;
  std::optional<HistoryStore> store = Writable(scratch.Path() + "/h.sqlite");
  ASSERT_TRUE(store);
  std::string error;
  const std::int64_t baseline = *store->RecordRun(Facts("t1", "cpu", 1), "{}", {}, error);
  HistoryComparison comparison;
  comparison.time_utc = "t2";
  comparison.baseline_run = baseline;
  comparison.fail_if_slower_pct = 5;
  comparison.gate = "failed";
  comparison.figures = {{"single", "Int16Ops", 0.8, "significant", 0.001},
                        {"single", "CPU-Mix score", std::nullopt, "cannot tell", 1.0}};
  const std::optional<std::int64_t> candidate =
      store->RecordRun(Facts("t2", "cpu", 0.8), "{}", comparison, error);
  ASSERT_TRUE(candidate) << error;
  HistoryComparison files;
  files.time_utc = "t3";
  files.baseline_file = "a.json";
  files.candidate_file = "b.json";
  ASSERT_TRUE(store->RecordComparison(files, error)) << error;

  const std::optional<std::vector<HistoryComparison>> stored = store->ListComparisons(error);
  ASSERT_TRUE(stored) << error;
  ASSERT_EQ(stored->size(), 2u);
  const HistoryComparison& made = (*stored)[0];
  EXPECT_EQ(made.baseline_run, baseline);
  EXPECT_EQ(made.candidate_run, candidate) << "the run's own comparison names the run";
  EXPECT_EQ(made.gate, "failed");
  EXPECT_EQ(made.fail_if_slower_pct, 5);
  ASSERT_EQ(made.figures.size(), 2u);
  EXPECT_EQ(made.figures[0].figure, "Int16Ops");
  EXPECT_EQ(made.figures[0].ratio, 0.8);
  EXPECT_EQ(made.figures[1].verdict, "cannot tell");
  EXPECT_EQ((*stored)[1].baseline_file, "a.json");
  EXPECT_FALSE((*stored)[1].baseline_run);
  EXPECT_TRUE((*stored)[1].figures.empty());
}

std::vector<std::int64_t> StoredIds(HistoryStore& store) {
  std::string error;
  std::vector<std::int64_t> ids;
  for (const HistoryRun& run : store.ListRuns(error).value_or(std::vector<HistoryRun>{})) {
    ids.insert(ids.begin(), run.id);
  }
  EXPECT_TRUE(error.empty()) << error;
  return ids;
}

HistoryRunFacts KindFacts(std::string run, std::string threads, std::string host) {
  return {"t", std::move(host), "Fixture CPU", std::move(run), std::move(threads), 1.0, "3.1"};
}

// Deleting runs: all that were asked for in one transaction or, where one is
// not there, none; keeping the latest N of each run, threads and host.
TEST(HistoryStoreTest, RunsAreDeletedAllOrNoneAndTheLatestOfEachKindAreKept) {
  TemporaryDirectory scratch;
  std::optional<HistoryStore> store = Writable(scratch.Path() + "/h.sqlite");
  ASSERT_TRUE(store);
  std::string error;
  // 1-4 cpu on host-a, 5-6 cpu on 4 threads, 7 fpu, 8-9 cpu on host-b, 10
  // cpu on host-a again: the latest of its kind.
  const HistoryRunFacts kinds[] = {
      KindFacts("cpu", "1", "host-a"), KindFacts("cpu", "1", "host-a"),
      KindFacts("cpu", "1", "host-a"), KindFacts("cpu", "1", "host-a"),
      KindFacts("cpu", "4", "host-a"), KindFacts("cpu", "4", "host-a"),
      KindFacts("fpu", "1", "host-a"), KindFacts("cpu", "1", "host-b"),
      KindFacts("cpu", "1", "host-b"), KindFacts("cpu", "1", "host-a"),
  };
  for (const HistoryRunFacts& facts : kinds) ASSERT_TRUE(store->RecordRun(facts, "{}", {}, error));
  // A comparison of runs that go keeps its verdicts, without the link.
  HistoryComparison comparison;
  comparison.time_utc = "t";
  comparison.baseline_run = 1;
  comparison.candidate_run = 2;
  comparison.figures = {{"single", "Int16Ops", 0.9, "significant", 0.01}};
  ASSERT_TRUE(store->RecordComparison(comparison, error)) << error;

  const std::int64_t missing_ids[] = {3, 99, 4};
  const std::optional<HistoryDeletion> refused = store->DeleteRuns(missing_ids, error);
  ASSERT_TRUE(refused) << error;
  EXPECT_EQ(refused->missing, 99);
  EXPECT_TRUE(refused->deleted.empty());
  EXPECT_EQ(StoredIds(*store), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))
      << "nothing deleted";

  const std::int64_t ids[] = {9, 3, 9};
  const std::optional<HistoryDeletion> deleted = store->DeleteRuns(ids, error);
  ASSERT_TRUE(deleted) << error;
  EXPECT_FALSE(deleted->missing);
  EXPECT_EQ(deleted->runs_before, 10);
  EXPECT_EQ(deleted->deleted, (std::vector<std::int64_t>{3, 9}));
  EXPECT_EQ(StoredIds(*store), (std::vector<std::int64_t>{1, 2, 4, 5, 6, 7, 8, 10}));

  const std::optional<HistoryDeletion> kept = store->KeepLatestRuns(2, error);
  ASSERT_TRUE(kept) << error;
  EXPECT_EQ(kept->runs_before, 8);
  EXPECT_EQ(kept->deleted, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(StoredIds(*store), (std::vector<std::int64_t>{4, 5, 6, 7, 8, 10}));
  const std::optional<HistoryDeletion> latest = store->KeepLatestRuns(1, error);
  ASSERT_TRUE(latest) << error;
  EXPECT_EQ(latest->deleted, (std::vector<std::int64_t>{4, 5}));
  EXPECT_EQ(StoredIds(*store), (std::vector<std::int64_t>{6, 7, 8, 10}));
  EXPECT_TRUE(store->KeepLatestRuns(1, error)->deleted.empty());

  const std::vector<HistoryComparison> comparisons = *store->ListComparisons(error);
  ASSERT_EQ(comparisons.size(), 1u);
  EXPECT_FALSE(comparisons[0].baseline_run);
  EXPECT_FALSE(comparisons[0].candidate_run);
  ASSERT_EQ(comparisons[0].figures.size(), 1u);
  EXPECT_EQ(comparisons[0].figures[0].verdict, "significant");
}

TEST(HistoryStoreTest, AMissingStoreReadsAsEmptyAndIsMadeOnlyToWrite) {
  TemporaryDirectory scratch;
  const std::string path = scratch.Path() + "/h.sqlite";
  std::string error;
  std::optional<HistoryStore> reader = HistoryStore::Open(path, HistoryAccess::Read, error);
  ASSERT_TRUE(reader) << error;
  EXPECT_TRUE(reader->ListRuns(error)->empty());
  EXPECT_FALSE(std::filesystem::exists(path)) << "reading makes no store";
  ASSERT_TRUE(Writable(path));
  EXPECT_TRUE(std::filesystem::exists(path));
}

// The schema is the store's user_version: an empty file is brought up to
// this build's, one of a later build is refused rather than written into.
TEST(HistoryStoreTest, TheSchemaIsVersionedAndALaterOneIsRefused) {
  const std::string sqlite3 = testing::FindOnPath("sqlite3");
  ASSERT_FALSE(sqlite3.empty()) << "sqlite3 is missing: scripts/install-dependencies installs it";
  TemporaryDirectory scratch;
  const std::string empty = scratch.Path() + "/empty.sqlite";
  WriteFileText(empty, "");
  ASSERT_TRUE(Writable(empty));
  const testing::ChildResult version =
      testing::RunProgram(sqlite3, {empty, "PRAGMA user_version; PRAGMA journal_mode;"}, {});
  EXPECT_EQ(version.standard_output, std::to_string(kHistorySchema) + "\nwal\n");

  const std::string later = scratch.Path() + "/later.sqlite";
  testing::RunProgram(sqlite3, {later, "PRAGMA user_version = 99;"}, {});
  for (const HistoryAccess access : {HistoryAccess::Read, HistoryAccess::Write}) {
    std::string error;
    EXPECT_FALSE(HistoryStore::Open(later, access, error));
    EXPECT_EQ(error,
              "the history is of schema 99, written by a later quibex-bench (this one knows 1)");
  }
}

// A run that makes the store while another run holds its write lock (as
// runs started at once do, one making the store while another changes its
// journal) is refused the change of journal at once; it waits and tries
// again under the busy timeout instead of failing, and lands once the other
// is done.
TEST(HistoryStoreTest, AStoreMadeWhileAnotherWritesItWaitsForTheWriter) {
  TemporaryDirectory scratch;
  const std::string path = scratch.Path() + "/h.sqlite";
  sqlite3* writer = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2(path.c_str(), &writer, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
      SQLITE_OK);
  // A file that no run has written to yet, and a write transaction on it.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
  std::atomic<bool> returned{false};
  std::string error;
  bool opened = false;
  std::thread maker([&] {
    opened = HistoryStore::Open(path, HistoryAccess::Write, error).has_value();
    returned = true;
  });
  // Time for a store that gives up at once to have done so; one that waits
  // is still waiting, however long this takes.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(returned.load()) << "gave up while the other wrote: " << error;
  EXPECT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  maker.join();
  sqlite3_close(writer);
  EXPECT_TRUE(opened) << error;
  std::optional<HistoryStore> store = Writable(path);
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->RecordRun(Facts("t", "cpu", 1), "{}", {}, error)) << error;
}

TEST(HistoryStoreTest, AStoreThatCannotServeSaysWhy) {
  TemporaryDirectory scratch;
  const std::string good = scratch.Path() + "/good.sqlite";
  {
    std::optional<HistoryStore> store = Writable(good);
    ASSERT_TRUE(store);
    std::string error;
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(store->RecordRun(Facts("t", "cpu", i), std::string(3000, 'x'), {}, error));
    }
  }
  const std::string text = ReadFileText(good);
  const std::string truncated = scratch.Path() + "/truncated.sqlite";
  WriteFileText(truncated, text.substr(0, text.size() / 2));
  const std::string garbage = scratch.Path() + "/garbage.sqlite";
  WriteFileText(garbage, std::string(5000, 'g'));
  const std::string folder = scratch.Path() + "/folder.sqlite";
  std::filesystem::create_directory(folder);
  const std::string no_folder = scratch.Path() + "/missing/h.sqlite";
  // Another program's database, with and without a schema number of ours.
  const std::string foreign = scratch.Path() + "/foreign.sqlite";
  const std::string unnamed = scratch.Path() + "/unnamed.sqlite";
  ASSERT_EQ(std::system(("sqlite3 " + foreign +
                         " 'CREATE TABLE notes (text); INSERT INTO notes "
                         "VALUES (1)' && sqlite3 " +
                         unnamed + " 'CREATE TABLE notes (text); PRAGMA user_version = 1'")
                            .c_str()),
            0);
  const std::string foreign_bytes = ReadFileText(foreign);
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {truncated, "database disk image is malformed"},
      {garbage, "file is not a database"},
      {folder, "is a directory; the history is kept only in a regular file"},
      {no_folder, "cannot create it: No such file or directory"},
      {foreign, "is an SQLite database of another program, not a quibex-bench history"},
      {unnamed, "is an SQLite database of another program, not a quibex-bench history"},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<HistoryStore> store = HistoryStore::Open(c.path, HistoryAccess::Write, error);
    if (store) store->RecordRun(Facts("t", "cpu", 1), "{}", {}, error);
    EXPECT_EQ(error, c.error) << c.path;
    // A listing refuses another program's database too, rather than
    // showing it as an empty history.
    if (c.path == foreign) {
      std::string read_error;
      EXPECT_FALSE(HistoryStore::Open(c.path, HistoryAccess::Read, read_error));
      EXPECT_EQ(read_error, c.error);
    }
  }
  EXPECT_EQ(ReadFileText(foreign), foreign_bytes) << "another program's database is left alone";
  EXPECT_FALSE(std::filesystem::exists(no_folder));
  EXPECT_EQ(scratch.Entries(),
            (std::vector<std::string>{"folder.sqlite", "foreign.sqlite", "garbage.sqlite",
                                      "good.sqlite", "truncated.sqlite", "unnamed.sqlite"}))
      << "no journal left beside a store that was refused";
}

// A new store is its user's alone whatever the umask lets other files be,
// and the files SQLite keeps beside it take its permissions. A store that
// could not be made ready leaves nothing behind.
TEST(HistoryStoreTest, ANewStoreIsItsUsersAloneAndAFailedOneLeavesNothing) {
  TemporaryDirectory scratch;
  const std::string path = scratch.Path() + "/h.sqlite";
  const mode_t mask = ::umask(022);
  std::optional<HistoryStore> store = Writable(path);
  ::umask(mask);
  ASSERT_TRUE(store);
  std::string error;
  ASSERT_TRUE(store->RecordRun(Facts("t", "cpu", 1), "{}", {}, error)) << error;
  for (const std::string& name : scratch.Entries()) {
    struct stat status {};
    ASSERT_EQ(::stat((scratch.Path() + "/" + name).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << name;
  }
  store.reset();
  // A store of a later schema beside a name SQLite takes for its journal
  // that is not there yet: opening it refuses and makes nothing.
  std::filesystem::create_directory(scratch.Path() + "/later");
  const std::string later = scratch.Path() + "/later/h.sqlite";
  ASSERT_EQ(std::system(("sqlite3 " + later + " 'PRAGMA user_version = 99'").c_str()), 0);
  EXPECT_FALSE(HistoryStore::Open(later, HistoryAccess::Write, error));
  EXPECT_EQ(std::filesystem::directory_iterator(scratch.Path() + "/later")->path().filename(),
            "h.sqlite");
}

TEST(HistoryStoreTest, TheTimeIsIso8601InUtc) {
  EXPECT_EQ(HistoryTimeText(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(HistoryTimeText(1748779200), "2025-06-01T12:00:00Z");
}

}  // namespace
}  // namespace quibex::batch
