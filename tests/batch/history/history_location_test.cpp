// Protects where the history lives and whether the environment lets a run
// record: the XDG rules, QUIBEX_HISTORY, and the folders made for it.
#include "batch/history/history_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/batch/bench_support.h"

namespace quibex::batch {
namespace {

TEST(HistoryLocationTest, TheStoreFollowsTheXdgRules) {
  struct Case {
    HistoryEnvironment environment;
    std::string path;
    EnvironmentRecording recording;
  };
  const Case cases[] = {
      {{"/data", "/home/u", std::nullopt}, "/data/quibex/history.sqlite", EnvironmentRecording::On},
      {{std::nullopt, "/home/u", std::nullopt},
       "/home/u/.local/share/quibex/history.sqlite",
       EnvironmentRecording::On},
      // An empty or relative XDG_DATA_HOME is ignored, as the rules say.
      {{"", "/home/u", "on"}, "/home/u/.local/share/quibex/history.sqlite", EnvironmentRecording::On},
      {{"data", "/home/u", ""}, "/home/u/.local/share/quibex/history.sqlite", EnvironmentRecording::On},
      {{"/data", "/home/u", "off"}, "/data/quibex/history.sqlite", EnvironmentRecording::Off},
      {{std::nullopt, std::nullopt, std::nullopt}, "", EnvironmentRecording::On},
      {{std::nullopt, "relative", std::nullopt}, "", EnvironmentRecording::On},
  };
  for (const Case& c : cases) {
    const HistorySettings settings = HistorySettingsOf(c.environment);
    EXPECT_EQ(settings.default_path, c.path) << c.environment.home.value_or("(no HOME)");
    EXPECT_EQ(settings.recording, c.recording) << c.path;
    EXPECT_EQ(settings.no_path_reason.empty(), !c.path.empty());
    EXPECT_TRUE(settings.variable_error.empty());
  }
  const HistorySettings wrong = HistorySettingsOf({"/data", "/home/u", "\x1b[2Jno"});
  EXPECT_EQ(wrong.variable_error, "QUIBEX_HISTORY: '\\x1b[2Jno' is not on or off");
  // A program that no one told where to record records nothing.
  EXPECT_EQ(HistorySettings{}.recording, EnvironmentRecording::Off);
}

TEST(HistoryLocationTest, TheFoldersAreMadeForTheirOwnerOnly) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/data/quibex/history.sqlite";
  std::string error;
  ASSERT_TRUE(MakeHistoryFolders(store, error)) << error;
  for (const std::string& folder : {scratch.Path() + "/data", scratch.Path() + "/data/quibex"}) {
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0) << folder;
    EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
  }
  ASSERT_TRUE(MakeHistoryFolders(store, error)) << "folders that exist are no error";
  WriteFileText(scratch.Path() + "/file", "x");
  EXPECT_FALSE(MakeHistoryFolders(scratch.Path() + "/file/quibex/h.sqlite", error));
  EXPECT_EQ(error, "cannot make " + scratch.Path() + "/file/quibex: Not a directory");
}

}  // namespace
}  // namespace quibex::batch
