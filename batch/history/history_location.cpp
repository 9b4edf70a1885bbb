// The history's place.
#include "batch/history/history_location.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "batch/text/message_text.h"

namespace quibex::batch {

namespace {

constexpr std::string_view kStoreUnderDataHome = "/quibex/history.sqlite";

bool IsAbsolute(const std::optional<std::string>& path) {
  return path && path->starts_with('/');
}

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

HistorySettings HistorySettingsOf(const HistoryEnvironment& environment) {
  HistorySettings settings;
  const std::string recording = environment.quibex_history.value_or("");
  if (recording == "off") {
    settings.recording = EnvironmentRecording::Off;
  } else if (recording == "on" || recording.empty()) {
    settings.recording = EnvironmentRecording::On;
  } else {
    settings.variable_error = "QUIBEX_HISTORY: " + QuotedText(recording, '\'') +
                              " is not on or off";
  }
  if (IsAbsolute(environment.xdg_data_home)) {
    settings.default_path = *environment.xdg_data_home + std::string(kStoreUnderDataHome);
  } else if (IsAbsolute(environment.home)) {
    settings.default_path =
        *environment.home + "/.local/share" + std::string(kStoreUnderDataHome);
  } else {
    settings.no_path_reason =
        "neither XDG_DATA_HOME nor HOME names an absolute folder (--history-file names a store)";
  }
  return settings;
}

HistoryEnvironment ProcessHistoryEnvironment() {
  return {Variable("XDG_DATA_HOME"), Variable("HOME"), Variable("QUIBEX_HISTORY")};
}

bool MakeHistoryFolders(const std::string& store_path, std::string& error) {
  // Every folder on the way, from the top down; those that exist stay as
  // they are.
  for (std::size_t slash = store_path.find('/', 1); slash != std::string::npos;
       slash = store_path.find('/', slash + 1)) {
    const std::string folder = store_path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) continue;
    error = "cannot make " + PathText(folder) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace quibex::batch
