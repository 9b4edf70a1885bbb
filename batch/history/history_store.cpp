// The history in SQLite. Every call into the library runs with the x87
// exceptions masked, since SQLite converts numbers in long double and the
// program's own word traps; every value reaches a statement as a bound
// parameter.
#include "batch/history/history_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>

#include "batch/text/message_text.h"
#include "batch/text/output_failure_text.h"
#include "batch/text/text_table.h"
#include "platform/fpu.h"

namespace quibex::batch {

namespace {

// Each step brings the store from the version before it to its own, in the
// transaction that opens the store for writing. A store starts at 0; later
// versions add steps here and never change an earlier one.
struct Migration {
  int version;
  std::string_view statements;
};

// clang-format off
constexpr auto kMigrations = std::to_array<Migration>({
  {1, R"sql(
CREATE TABLE runs (
  id          INTEGER PRIMARY KEY,
  time_utc    TEXT NOT NULL,
  host        TEXT NOT NULL,
  cpu         TEXT NOT NULL,
  run         TEXT NOT NULL,
  threads     TEXT NOT NULL,
  score_level REAL,
  version     TEXT NOT NULL,
  report      TEXT NOT NULL
);
CREATE INDEX runs_by_kind ON runs (run, threads, host, cpu);
CREATE TABLE comparisons (
  id                 INTEGER PRIMARY KEY,
  time_utc           TEXT NOT NULL,
  baseline_run       INTEGER REFERENCES runs (id) ON DELETE SET NULL,
  baseline_file      TEXT,
  candidate_run      INTEGER REFERENCES runs (id) ON DELETE SET NULL,
  candidate_file     TEXT,
  fail_if_slower_pct REAL,
  gate               TEXT
);
CREATE TABLE comparison_figures (
  comparison INTEGER NOT NULL REFERENCES comparisons (id) ON DELETE CASCADE,
  position   INTEGER NOT NULL,
  part       TEXT NOT NULL,
  figure     TEXT NOT NULL,
  ratio      REAL,
  verdict    TEXT NOT NULL,
  p_value    REAL,
  PRIMARY KEY (comparison, position)
);
)sql"},
});
// clang-format on

constexpr bool MigrationsInVersionOrder() {
  for (std::size_t i = 0; i < kMigrations.size(); ++i) {
    if (kMigrations[i].version != static_cast<int>(i) + 1) return false;
  }
  return kMigrations.back().version == kHistorySchema;
}
static_assert(MigrationsInVersionOrder(), "one migration per schema version, up to this one");

// The SQLite calls of one public operation, under a word that traps nothing.
class MaskedFpu {
 public:
  MaskedFpu() : scope_(kFpuControlMasked) {}

 private:
  FpuControlScope scope_;
};

std::string ErrorOf(sqlite3* db) {
  std::string error = sqlite3_errmsg(db);
  // "unable to open database file" says nothing of why: the system does.
  const int system_error = sqlite3_system_errno(db);
  if (system_error != 0 && (sqlite3_errcode(db) & 0xFF) == SQLITE_CANTOPEN) {
    error += std::string(": ") + std::strerror(system_error);
  }
  return error;
}

// A prepared statement, finalised when it goes.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) !=
        SQLITE_OK) {
      statement_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Prepared() const { return statement_ != nullptr; }
  void Bind(int index, std::string_view text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  void Bind(int index, const std::optional<double>& value) {
    if (value) {
      sqlite3_bind_double(statement_, index, *value);
    } else {
      sqlite3_bind_null(statement_, index);
    }
  }
  void Bind(int index, const std::optional<std::int64_t>& value) {
    if (value) {
      sqlite3_bind_int64(statement_, index, *value);
    } else {
      sqlite3_bind_null(statement_, index);
    }
  }
  // An empty text stands for none.
  void BindOrNull(int index, std::string_view text) {
    if (text.empty()) {
      sqlite3_bind_null(statement_, index);
    } else {
      Bind(index, text);
    }
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() { return sqlite3_step(statement_); }

  std::string Text(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    return text == nullptr ? std::string()
                           : std::string(reinterpret_cast<const char*>(text),
                                         static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
  }
  std::optional<double> Real(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(statement_, column);
  }
  std::optional<std::int64_t> Integer(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(statement_, column);
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Runs fixed statements that take no value; false with the error set.
bool Execute(sqlite3* db, std::string_view sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, &message) == SQLITE_OK) {
    return true;
  }
  error = message != nullptr ? message : ErrorOf(db);
  sqlite3_free(message);
  return false;
}

std::optional<int> UserVersion(sqlite3* db, std::string& error) {
  Statement statement(db, "PRAGMA user_version");
  if (!statement.Prepared() || statement.Step() != SQLITE_ROW) {
    error = ErrorOf(db);
    return std::nullopt;
  }
  return static_cast<int>(*statement.Integer(0));
}

std::string LaterSchemaError(int version) {
  return "the history is of schema " + std::to_string(version) + ", written by a later quibex-bench (this one knows " +
         std::to_string(kHistorySchema) + ")";
}

// A transaction that is rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {}
  // BEGIN IMMEDIATE takes the write lock at once, so that a busy store is
  // waited for here, under the busy timeout, and not at a later statement.
  bool Begin(std::string& error) {
    open_ = Execute(db_, "BEGIN IMMEDIATE", error);
    return open_;
  }
  bool Commit(std::string& error) {
    if (!Execute(db_, "COMMIT", error)) return false;
    open_ = false;
    return true;
  }
  ~Transaction() {
    if (open_) {
      std::string ignored;
      Execute(db_, "ROLLBACK", ignored);
    }
  }

 private:
  sqlite3* db_;
  bool open_ = false;
};

// A read transaction, ended when it goes: what is read in it is of one
// moment.
class ReadTransaction {
 public:
  explicit ReadTransaction(sqlite3* db) : db_(db) {}
  bool Begin(std::string& error) {
    open_ = Execute(db_, "BEGIN", error);
    return open_;
  }
  ~ReadTransaction() {
    if (open_) {
      std::string ignored;
      Execute(db_, "COMMIT", ignored);
    }
  }

 private:
  sqlite3* db_;
  bool open_ = false;
};

// Brings the store up to this build's schema; the store is locked for
// writing by the caller's transaction.
bool Migrate(sqlite3* db, std::string& error) {
  const std::optional<int> version = UserVersion(db, error);
  if (!version) return false;
  if (*version > kHistorySchema) {
    error = LaterSchemaError(*version);
    return false;
  }
  for (const Migration& migration : kMigrations) {
    if (migration.version <= *version) continue;
    if (!Execute(db, migration.statements, error)) return false;
  }
  if (*version == kHistorySchema) return true;
  // A pragma takes no bound value; the number is this build's own constant.
  return Execute(db, "PRAGMA user_version = " + std::to_string(kHistorySchema), error);
}

// The journal is the file's own setting: only the run that makes the store
// changes it, since the change waits for every other connection.
bool UseWriteAheadLog(sqlite3* db, std::string& error) {
  std::string current;
  {
    // Finished before the change, which no open statement may see.
    Statement mode(db, "PRAGMA journal_mode");
    if (!mode.Prepared() || mode.Step() != SQLITE_ROW) {
      error = ErrorOf(db);
      return false;
    }
    current = mode.Text(0);
  }
  if (current == "wal") return true;
  return Execute(db, "PRAGMA journal_mode = WAL", error);
}

// The primary result code of the last call that failed was SQLITE_BUSY.
bool Busy(sqlite3* db) { return (sqlite3_errcode(db) & 0xFF) == SQLITE_BUSY; }

enum class Preparation { Done, Busy, Failed };

// The write-ahead log, then the schema. The codes are read where a step
// failed, before the transaction's rollback sets its own.
Preparation PrepareForWriting(sqlite3* db, std::string& error) {
  const auto failed = [db] { return Busy(db) ? Preparation::Busy : Preparation::Failed; };
  if (!UseWriteAheadLog(db, error)) return failed();
  Transaction transaction(db);
  if (!transaction.Begin(error) || !Migrate(db, error) || !transaction.Commit(error)) {
    return failed();
  }
  return Preparation::Done;
}

// Runs started together into a store that none has made yet meet where one
// changes the journal while another reads it: SQLite answers the change
// with SQLITE_BUSY at once instead of waiting under the busy timeout (the
// change needs the file to itself, and waiting there could deadlock). The
// preparation is taken again after a short pause, growing, until the busy
// timeout has passed, so that every run of such a burst lands.
bool PrepareForWritingWithinTimeout(sqlite3* db, std::string& error) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(kHistoryBusyTimeoutMs);
  for (std::chrono::milliseconds pause{1};;
       pause = std::min(2 * pause, std::chrono::milliseconds{50})) {
    error.clear();
    const Preparation prepared = PrepareForWriting(db, error);
    if (prepared == Preparation::Done) return true;
    if (prepared == Preparation::Failed || Clock::now() + pause > deadline) return false;
    std::this_thread::sleep_for(pause);
  }
}

bool InsertFigures(sqlite3* db, std::int64_t comparison_id, const HistoryComparison& comparison,
                   std::string& error) {
  for (std::size_t i = 0; i < comparison.figures.size(); ++i) {
    const HistoryFigureVerdict& figure = comparison.figures[i];
    Statement insert(db,
                     "INSERT INTO comparison_figures (comparison, position, part, figure, ratio, "
                     "verdict, p_value) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!insert.Prepared()) {
      error = ErrorOf(db);
      return false;
    }
    insert.Bind(1, std::optional<std::int64_t>(comparison_id));
    insert.Bind(2, std::optional<std::int64_t>(static_cast<std::int64_t>(i)));
    insert.Bind(3, figure.part);
    insert.Bind(4, figure.figure);
    insert.Bind(5, figure.ratio);
    insert.Bind(6, figure.verdict);
    insert.Bind(7, figure.p_value);
    if (insert.Step() != SQLITE_DONE) {
      error = ErrorOf(db);
      return false;
    }
  }
  return true;
}

bool InsertComparison(sqlite3* db, const HistoryComparison& comparison, std::string& error) {
  Statement insert(db,
                   "INSERT INTO comparisons (time_utc, baseline_run, baseline_file, candidate_run, "
                   "candidate_file, fail_if_slower_pct, gate) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!insert.Prepared()) {
    error = ErrorOf(db);
    return false;
  }
  insert.Bind(1, comparison.time_utc);
  insert.Bind(2, comparison.baseline_run);
  insert.BindOrNull(3, comparison.baseline_file);
  insert.Bind(4, comparison.candidate_run);
  insert.BindOrNull(5, comparison.candidate_file);
  insert.Bind(6, comparison.fail_if_slower_pct);
  insert.BindOrNull(7, comparison.gate);
  if (insert.Step() != SQLITE_DONE) {
    error = ErrorOf(db);
    return false;
  }
  return InsertFigures(db, sqlite3_last_insert_rowid(db), comparison, error);
}

constexpr std::string_view kRunColumns =
    "id, time_utc, host, cpu, run, threads, score_level, version";

HistoryRun RunOf(const Statement& row) {
  HistoryRun run;
  run.id = row.Integer(0).value_or(0);
  run.facts.time_utc = row.Text(1);
  run.facts.host = row.Text(2);
  run.facts.cpu = row.Text(3);
  run.facts.run = row.Text(4);
  run.facts.threads = row.Text(5);
  run.facts.score_level = row.Real(6);
  run.facts.version = row.Text(7);
  return run;
}

// The first row of a selection of kRunColumns and the report; none with the
// error empty when there is none.
std::optional<HistoryRun> FirstRunWithReport(sqlite3* db, Statement& select, std::string& error) {
  const int status = select.Step();
  if (status == SQLITE_DONE) return std::nullopt;
  if (status != SQLITE_ROW) {
    error = ErrorOf(db);
    return std::nullopt;
  }
  HistoryRun run = RunOf(select);
  run.report = select.Text(8);
  return run;
}

std::optional<std::int64_t> CountRuns(sqlite3* db, std::string& error) {
  Statement count(db, "SELECT COUNT(*) FROM runs");
  if (!count.Prepared() || count.Step() != SQLITE_ROW) {
    error = ErrorOf(db);
    return std::nullopt;
  }
  return count.Integer(0).value_or(0);
}

bool DeleteRun(sqlite3* db, std::int64_t id, std::string& error) {
  Statement remove(db, "DELETE FROM runs WHERE id = ?1");
  if (!remove.Prepared()) {
    error = ErrorOf(db);
    return false;
  }
  remove.Bind(1, std::optional<std::int64_t>(id));
  if (remove.Step() != SQLITE_DONE) {
    error = ErrorOf(db);
    return false;
  }
  return true;
}

// The files SQLite keeps beside a store: the rollback journal, and the
// write-ahead log and its index.
constexpr auto kBesideStore = std::to_array<std::string_view>({"-journal", "-wal", "-shm"});

// Whether the database is a history: one of ours holds its runs table under
// a schema we wrote; a new one holds nothing yet. False with the error set
// for any other.
bool IsOwnStore(sqlite3* db, int version, std::string& error) {
  Statement select(db,
                   "SELECT count(*), count(CASE WHEN type = 'table' AND name = 'runs' THEN 1 END) "
                   "FROM sqlite_master");
  if (!select.Prepared() || select.Step() != SQLITE_ROW) {
    error = ErrorOf(db);
    return false;
  }
  const std::int64_t objects = select.Integer(0).value_or(0);
  const std::int64_t runs_tables = select.Integer(1).value_or(0);
  if (version == 0 ? objects == 0 : runs_tables == 1) return true;
  error = "is an SQLite database of another program, not a quibex-bench history";
  return false;
}

}  // namespace

struct HistoryStore::Opened {
  // None for a store that is not there yet, read as empty.
  sqlite3* db = nullptr;
  ~Opened() { sqlite3_close_v2(db); }
};

HistoryStore::HistoryStore(std::unique_ptr<Opened> opened) : opened_(std::move(opened)) {}
HistoryStore::HistoryStore(HistoryStore&&) noexcept = default;
HistoryStore& HistoryStore::operator=(HistoryStore&&) noexcept = default;
HistoryStore::~HistoryStore() {
  MaskedFpu masked;
  opened_.reset();
}

HistoryFileCheck CheckHistoryFile(const std::string& path) {
  HistoryFileCheck result;
  const KeptFileCheck check = CheckKeptFile(path, kBesideStore);
  if (check.failure) {
    const std::string text = OutputFailureText(*check.failure, FileUse::Kept);
    // A file beside the store is named before what is wrong with it.
    if (check.failed_path == path) {
      result.refusal = text;
    } else if (check.failure->step == OutputStep::Inspect) {
      result.refusal = PathText(check.failed_path) + ": " + text;
    } else {
      result.refusal = PathText(check.failed_path) + " " + text;
    }
    return result;
  }
  result.resolved_path = check.resolved_path;
  result.exists = check.exists;
  result.files.push_back({path, check.identities.front()});
  for (std::size_t i = 0; i < kBesideStore.size(); ++i) {
    result.files.push_back(
        {check.resolved_path + std::string(kBesideStore[i]), check.identities[i + 1]});
  }
  return result;
}

std::optional<std::string> StoreOfAnotherKind(const HistoryFileCheck& check) {
  if (!check.refusal.empty() || !check.exists) return std::nullopt;
  MaskedFpu masked;
  // Opened as a file that does not change, so that a look at a store in
  // write-ahead mode makes none of the files beside it.
  std::string uri = "file:";
  for (const char c : check.resolved_path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '.' || c == '-' || c == '_';
    if (plain) {
      uri += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    }
  }
  uri += "?immutable=1";
  sqlite3* db = nullptr;
  std::optional<std::string> refusal;
  if (sqlite3_open_v2(uri.c_str(), &db,
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_URI,
                      nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, kHistoryBusyTimeoutMs);
    std::string error;
    const std::optional<int> version = UserVersion(db, error);
    if (version && *version > kHistorySchema) {
      refusal = LaterSchemaError(*version);
    } else if (version && !IsOwnStore(db, *version, error)) {
      refusal = error;
    }
  }
  sqlite3_close_v2(db);
  return refusal;
}

namespace {

// The store at a name that the checks have passed, which no link leads
// through any more.
bool OpenChecked(const std::string& path, HistoryAccess access,
                 std::unique_ptr<HistoryStore::Opened>& opened, std::string& error);

}  // namespace

std::optional<HistoryStore> HistoryStore::Open(const std::string& path, HistoryAccess access,
                                               std::string& error) {
  MaskedFpu masked;
  const HistoryFileCheck check = CheckHistoryFile(path);
  if (!check.refusal.empty()) {
    error = check.refusal;
    return std::nullopt;
  }
  auto opened = std::make_unique<Opened>();
  if (!check.exists && access == HistoryAccess::Read) return HistoryStore(std::move(opened));
  // A new store is its user's alone, as the folders of the default one
  // are: the runs it keeps say what the machine ran and when. SQLite gives
  // the files beside it the store's permissions. A run that made it at the
  // same moment made it so too.
  if (!check.exists) {
    const int made = ::open(check.resolved_path.c_str(),
                            O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0 && errno != EEXIST) {
      error = std::string("cannot create it: ") + std::strerror(errno);
      return std::nullopt;
    }
    if (made >= 0) ::close(made);
  }
  // An empty store made here stays when the open fails after it: another
  // run may already be writing into it.
  if (!OpenChecked(check.resolved_path, access, opened, error)) return std::nullopt;
  return HistoryStore(std::move(opened));
}

namespace {

bool OpenChecked(const std::string& path, HistoryAccess access,
                 std::unique_ptr<HistoryStore::Opened>& opened, std::string& error) {
  const int flags = SQLITE_OPEN_NOFOLLOW |
                    (access == HistoryAccess::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
  const int opened_status = sqlite3_open_v2(path.c_str(), &opened->db, flags, nullptr);
  if (opened_status != SQLITE_OK) {
    error = opened->db != nullptr ? ErrorOf(opened->db) : sqlite3_errstr(opened_status);
    return false;
  }
  sqlite3_extended_result_codes(opened->db, 1);
  sqlite3_busy_timeout(opened->db, kHistoryBusyTimeoutMs);
  if (!Execute(opened->db, "PRAGMA foreign_keys = ON", error)) return false;
  std::optional<int> version;
  {
    // The version and the tables are read in one transaction, so that both
    // are of one moment: a run that makes the store at the same time
    // commits them together, and a look between its commit and the other
    // read would take a store of version 0 with tables for another
    // program's.
    ReadTransaction snapshot(opened->db);
    if (!snapshot.Begin(error)) return false;
    version = UserVersion(opened->db, error);
    if (!version) return false;
    if (*version > kHistorySchema) {
      error = LaterSchemaError(*version);
      return false;
    }
    // Another program's database is left as it is, never given our tables
    // or our journal.
    if (!IsOwnStore(opened->db, *version, error)) return false;
  }
  if (access == HistoryAccess::Read) {
    // A file that no run has written to yet is an empty history.
    if (*version == 0) opened.reset(new HistoryStore::Opened());
    return true;
  }
  // Many runs may write at once: readers and one writer at a time, each
  // waiting for the other under the busy timeout. The change of journal is
  // itself a write that a busy store makes wait.
  return PrepareForWritingWithinTimeout(opened->db, error);
}

}  // namespace

std::optional<std::int64_t> HistoryStore::RecordRun(
    const HistoryRunFacts& facts, const std::string& report,
    const std::optional<HistoryComparison>& comparison, std::string& error) {
  MaskedFpu masked;
  sqlite3* db = opened_->db;
  Transaction transaction(db);
  if (!transaction.Begin(error)) return std::nullopt;
  Statement insert(db,
                   "INSERT INTO runs (time_utc, host, cpu, run, threads, score_level, version, "
                   "report) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!insert.Prepared()) {
    error = ErrorOf(db);
    return std::nullopt;
  }
  insert.Bind(1, facts.time_utc);
  insert.Bind(2, facts.host);
  insert.Bind(3, facts.cpu);
  insert.Bind(4, facts.run);
  insert.Bind(5, facts.threads);
  insert.Bind(6, facts.score_level);
  insert.Bind(7, facts.version);
  insert.Bind(8, report);
  if (insert.Step() != SQLITE_DONE) {
    error = ErrorOf(db);
    return std::nullopt;
  }
  const std::int64_t id = sqlite3_last_insert_rowid(db);
  if (comparison) {
    HistoryComparison own = *comparison;
    own.candidate_run = id;
    if (!InsertComparison(db, own, error)) return std::nullopt;
  }
  if (!transaction.Commit(error)) return std::nullopt;
  return id;
}

bool HistoryStore::RecordComparison(const HistoryComparison& comparison, std::string& error) {
  MaskedFpu masked;
  Transaction transaction(opened_->db);
  return transaction.Begin(error) && InsertComparison(opened_->db, comparison, error) &&
         transaction.Commit(error);
}

std::optional<std::vector<HistoryRun>> HistoryStore::ListRuns(std::string& error) {
  MaskedFpu masked;
  std::vector<HistoryRun> runs;
  if (opened_->db == nullptr) return runs;
  Statement select(opened_->db,
                   "SELECT " + std::string(kRunColumns) + " FROM runs ORDER BY id DESC");
  if (!select.Prepared()) {
    error = ErrorOf(opened_->db);
    return std::nullopt;
  }
  int status = SQLITE_ROW;
  while ((status = select.Step()) == SQLITE_ROW) runs.push_back(RunOf(select));
  if (status != SQLITE_DONE) {
    error = ErrorOf(opened_->db);
    return std::nullopt;
  }
  return runs;
}

std::optional<HistoryRun> HistoryStore::FindRun(std::int64_t id, std::string& error) {
  MaskedFpu masked;
  if (opened_->db == nullptr) return std::nullopt;
  Statement select(opened_->db,
                   "SELECT " + std::string(kRunColumns) + ", report FROM runs WHERE id = ?1");
  if (!select.Prepared()) {
    error = ErrorOf(opened_->db);
    return std::nullopt;
  }
  select.Bind(1, std::optional<std::int64_t>(id));
  return FirstRunWithReport(opened_->db, select, error);
}

std::optional<HistoryRun> HistoryStore::FindBaseline(BaselineChoice choice,
                                                     const HistoryRunKind& kind,
                                                     std::string& error) {
  MaskedFpu masked;
  if (opened_->db == nullptr) return std::nullopt;
  // Two fixed statements, one per choice: the order is never taken from input.
  const std::string select_kind = "SELECT " + std::string(kRunColumns) +
                                  ", report FROM runs WHERE run = ?1 AND threads = ?2 AND "
                                  "host = ?3 AND cpu = ?4 ";
  const std::string order = choice == BaselineChoice::Last
                                ? "ORDER BY id DESC LIMIT 1"
                                : "AND score_level IS NOT NULL ORDER BY score_level DESC, id DESC LIMIT 1";
  Statement select(opened_->db, select_kind + order);
  if (!select.Prepared()) {
    error = ErrorOf(opened_->db);
    return std::nullopt;
  }
  select.Bind(1, kind.run);
  select.Bind(2, kind.threads);
  select.Bind(3, kind.host);
  select.Bind(4, kind.cpu);
  return FirstRunWithReport(opened_->db, select, error);
}

std::optional<HistoryDeletion> HistoryStore::DeleteRuns(std::span<const std::int64_t> ids,
                                                        std::string& error) {
  MaskedFpu masked;
  HistoryDeletion deletion;
  std::vector<std::int64_t> sorted(ids.begin(), ids.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // A store that is not there yet holds no run.
  if (opened_->db == nullptr) {
    if (!sorted.empty()) deletion.missing = sorted.front();
    return deletion;
  }
  sqlite3* db = opened_->db;
  Transaction transaction(db);
  if (!transaction.Begin(error)) return std::nullopt;
  const std::optional<std::int64_t> before = CountRuns(db, error);
  if (!before) return std::nullopt;
  deletion.runs_before = *before;
  for (const std::int64_t id : sorted) {
    Statement select(db, "SELECT 1 FROM runs WHERE id = ?1");
    if (!select.Prepared()) {
      error = ErrorOf(db);
      return std::nullopt;
    }
    select.Bind(1, std::optional<std::int64_t>(id));
    const int status = select.Step();
    if (status == SQLITE_DONE) {
      // Rolled back: nothing is deleted.
      deletion.deleted.clear();
      deletion.missing = id;
      return deletion;
    }
    if (status != SQLITE_ROW) {
      error = ErrorOf(db);
      return std::nullopt;
    }
    if (!DeleteRun(db, id, error)) return std::nullopt;
    deletion.deleted.push_back(id);
  }
  if (!transaction.Commit(error)) return std::nullopt;
  return deletion;
}

std::optional<HistoryDeletion> HistoryStore::KeepLatestRuns(std::int64_t per_kind,
                                                            std::string& error) {
  MaskedFpu masked;
  HistoryDeletion deletion;
  if (opened_->db == nullptr) return deletion;
  sqlite3* db = opened_->db;
  Transaction transaction(db);
  if (!transaction.Begin(error)) return std::nullopt;
  const std::optional<std::int64_t> before = CountRuns(db, error);
  if (!before) return std::nullopt;
  deletion.runs_before = *before;
  {
    // The latest is the one recorded last, the highest id.
    Statement select(db,
                     "SELECT id FROM (SELECT id, ROW_NUMBER() OVER (PARTITION BY run, threads, "
                     "host ORDER BY id DESC) AS newer FROM runs) WHERE newer > ?1 ORDER BY id");
    if (!select.Prepared()) {
      error = ErrorOf(db);
      return std::nullopt;
    }
    select.Bind(1, std::optional<std::int64_t>(per_kind));
    int status = SQLITE_ROW;
    while ((status = select.Step()) == SQLITE_ROW) {
      deletion.deleted.push_back(select.Integer(0).value_or(0));
    }
    if (status != SQLITE_DONE) {
      error = ErrorOf(db);
      return std::nullopt;
    }
  }
  for (const std::int64_t id : deletion.deleted) {
    if (!DeleteRun(db, id, error)) return std::nullopt;
  }
  if (!transaction.Commit(error)) return std::nullopt;
  return deletion;
}

std::optional<std::vector<HistoryComparison>> HistoryStore::ListComparisons(std::string& error) {
  MaskedFpu masked;
  std::vector<HistoryComparison> comparisons;
  if (opened_->db == nullptr) return comparisons;
  Statement select(opened_->db,
                   "SELECT c.id, c.time_utc, c.baseline_run, c.baseline_file, c.candidate_run, "
                   "c.candidate_file, c.fail_if_slower_pct, c.gate, f.part, f.figure, f.ratio, "
                   "f.verdict, f.p_value FROM comparisons c LEFT JOIN comparison_figures f ON "
                   "f.comparison = c.id ORDER BY c.id, f.position");
  if (!select.Prepared()) {
    error = ErrorOf(opened_->db);
    return std::nullopt;
  }
  std::optional<std::int64_t> current;
  int status = SQLITE_ROW;
  while ((status = select.Step()) == SQLITE_ROW) {
    const std::int64_t id = select.Integer(0).value_or(0);
    if (current != id) {
      current = id;
      HistoryComparison comparison;
      comparison.time_utc = select.Text(1);
      comparison.baseline_run = select.Integer(2);
      comparison.baseline_file = select.Text(3);
      comparison.candidate_run = select.Integer(4);
      comparison.candidate_file = select.Text(5);
      comparison.fail_if_slower_pct = select.Real(6);
      comparison.gate = select.Text(7);
      comparisons.push_back(std::move(comparison));
    }
    // A comparison without figures joins to none: its part is null.
    if (!select.Text(8).empty()) {
      comparisons.back().figures.push_back(HistoryFigureVerdict{
          select.Text(8), select.Text(9), select.Real(10), select.Text(11), select.Real(12)});
    }
  }
  if (status != SQLITE_DONE) {
    error = ErrorOf(opened_->db);
    return std::nullopt;
  }
  return comparisons;
}

std::string HistoryTimeText(std::int64_t unix_seconds) { return UtcTimeText(unix_seconds); }

}  // namespace quibex::batch
