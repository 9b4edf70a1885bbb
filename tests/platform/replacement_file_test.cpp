// Protects the replacement file shared by the results files and the batch
// front end's output: the step that failed is told with its error, a failure
// or a discard leaves the target as it was and no temporary file, and a moved
// file still commits (its old owner must not remove the temporary).
#include "platform/replacement_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/scratch_directory_support.h"

namespace quibex {
namespace {

namespace fs = std::filesystem;

TEST(ReplacementFileTest, EachFailedStepIsToldAndLeavesTheTargetAlone) {
  testing::ScratchDirectory directory("replacement");
  const std::string folder = directory.path().string();
  fs::create_directory(directory.path() / "a-directory");
  struct Case {
    const char* what;
    std::string target;
    std::string pattern;
    ReplaceStep step;
    int error_number;  // 0: any
  };
  const Case cases[] = {
      {"a missing directory", folder + "/missing/out", folder + "/missing/.out.XXXXXX",
       ReplaceStep::Create, ENOENT},
      {"a path longer than any the system takes", folder + "/" + std::string(5000, 'x'),
       folder + "/" + std::string(5000, 'x') + ".XXXXXX", ReplaceStep::Create, ENAMETOOLONG},
      {"a directory of the target's name", folder + "/a-directory", folder + "/.dir.XXXXXX",
       ReplaceStep::Replace, 0},
  };
  for (const Case& c : cases) {
    ReplacementFile file;
    const bool done = file.Create(c.target, c.pattern) && file.Write("bytes") && file.Commit();
    EXPECT_FALSE(done) << c.what;
    EXPECT_EQ(file.FailedStep(), c.step) << c.what;
    if (c.error_number != 0) {
      EXPECT_EQ(file.ErrorNumber(), c.error_number) << c.what;
    } else {
      EXPECT_NE(file.ErrorNumber(), 0) << c.what;
    }
    EXPECT_FALSE(file.IsOpen()) << c.what;
  }
  EXPECT_TRUE(fs::is_directory(directory.path() / "a-directory"));
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"a-directory"}) << "no temporary left";
}

TEST(ReplacementFileTest, ADiscardKeepsTheEarlierFileAndAMovedFileCommits) {
  testing::ScratchDirectory directory("replacement");
  const std::string target = (directory.path() / "out").string();
  std::ofstream(target) << "earlier";
  {
    ReplacementFile file;
    ASSERT_TRUE(file.Create(target, target + ".XXXXXX"));
    ASSERT_TRUE(file.Write("never seen"));
  }  // discarded unfinished
  EXPECT_EQ(directory.Read("out"), "earlier");
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"out"});

  ReplacementFile first;
  ASSERT_TRUE(first.Create(target, target + ".XXXXXX"));
  ReplacementFile moved(std::move(first));
  first = ReplacementFile();
  ASSERT_TRUE(moved.Write("new"));
  ASSERT_TRUE(moved.Commit());
  EXPECT_EQ(directory.Read("out"), "new");
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"out"});
}

}  // namespace
}  // namespace quibex
