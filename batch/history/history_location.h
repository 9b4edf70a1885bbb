// Where the history is kept and whether runs are recorded, from the
// environment as the program found it: $XDG_DATA_HOME/quibex/history.sqlite
// (~/.local/share/quibex/ without it), and QUIBEX_HISTORY=off to record
// nothing.
#pragma once

#include <optional>
#include <string>

namespace quibex::batch {

// The environment's values that decide it; none for a variable that is not
// set.
struct HistoryEnvironment {
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;
  std::optional<std::string> quibex_history;
};

// Whether the environment lets runs be recorded.
enum class EnvironmentRecording { On, Off };

struct HistorySettings {
  // The default store; empty when the environment names none (no absolute
  // XDG_DATA_HOME and no absolute HOME), and then why.
  std::string default_path;
  std::string no_path_reason;
  // Off by default, so that a program that was not told where to record
  // (a test's) records nothing.
  EnvironmentRecording recording = EnvironmentRecording::Off;
  // Set when QUIBEX_HISTORY holds a value other than on, off or nothing:
  // the one line that refuses it.
  std::string variable_error;
};

// As the XDG base directory rules say: XDG_DATA_HOME when it is an absolute
// path, else HOME's .local/share; a relative one is ignored.
HistorySettings HistorySettingsOf(const HistoryEnvironment& environment);

// The process's own environment.
HistoryEnvironment ProcessHistoryEnvironment();

// Makes the folders of the default store that are missing, each readable by
// its owner only (0700), as the XDG rules ask of data folders. False with
// the error set when one cannot be made.
bool MakeHistoryFolders(const std::string& store_path, std::string& error);

}  // namespace quibex::batch
