// Protects PrintScreen's files: the first free number from 01 on, never a
// file or link of somebody else's replaced, the picture whole or not at all.
#include "platform/sdl/screen_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/child_process_support.h"
#include "platform/graphics/png_writer.h"
#include "platform/scratch_directory_support.h"

namespace quibex {
namespace {

namespace fs = std::filesystem;

// Sets every third pixel to palette entry 1. Its three components differ, so exchanged colour
// channels would show once the file is read back.
Framebuffer Picture() {
  Framebuffer frame;
  frame.palette[1] = RgbTriple{8, 0, 28};
  for (std::size_t i = 0; i < frame.pixels.size(); i += 3) frame.pixels[i] = 1;
  return frame;
}

TEST(ScreenFilesTest, NamesHaveTwoDigitsAtLeast) {
  EXPECT_EQ(ScreenFileName(1), "quibex-screen-01.png");
  EXPECT_EQ(ScreenFileName(42), "quibex-screen-42.png");
  // Two digits are a minimum width, not a limit: 100 is neither cut nor wrapped.
  EXPECT_EQ(ScreenFileName(100), "quibex-screen-100.png");
}

TEST(ScreenFilesTest, EachPictureTakesTheFirstFreeNameAndReplacesNothing) {
  testing::ScratchDirectory directory("screen_files");
  const fs::path& folder = directory.path();
  { std::ofstream(folder / "quibex-screen-01.png") << "somebody's"; }
  // A link of the next name, pointing nowhere: it is not followed.
  fs::create_symlink(folder / "elsewhere.png", folder / "quibex-screen-02.png");

  const Framebuffer frame = Picture();
  std::string name;
  std::string error;
  // Number 01 is taken by a file and 02 by the dangling link, so the first save gets 03; the
  // second finds 03 taken as well and gets 04.
  ASSERT_TRUE(SaveScreenFile(frame, folder.string(), &name, &error)) << error;
  EXPECT_EQ(name, "quibex-screen-03.png");
  ASSERT_TRUE(SaveScreenFile(frame, folder.string(), &name, &error)) << error;
  EXPECT_EQ(name, "quibex-screen-04.png");

  EXPECT_EQ(directory.Read("quibex-screen-01.png"), "somebody's");
  EXPECT_TRUE(fs::is_symlink(folder / "quibex-screen-02.png"));
  // Writing through the link would have created this file.
  EXPECT_FALSE(fs::exists(folder / "elsewhere.png"));
  std::vector<std::uint8_t> rgb;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(ReadPngRgb((folder / "quibex-screen-04.png").string(), rgb, width, height, &error))
      << error;
  // Decoding the second picture and comparing all its bytes shows that it was written whole.
  EXPECT_EQ(rgb, FramebufferToRgb(frame));
}

TEST(ScreenFilesTest, ADirectoryThatRefusesTheFileSaysWhyAndLeavesNothing) {
  testing::ScratchDirectory directory("screen_files_refused");
  const std::string folder = directory.path().string();
  // Without write permission no file can be created, while read and execute still let Entries list
  // the directory afterwards.
  fs::permissions(directory.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const testing::ChildResult result = testing::RunInChild([&] {
    // Root is not held back by permission bits, so the save must run without it. Doing this in a
    // child leaves the test process's own rights as they were.
    testing::DropRootPrivileges();
    std::string error;
    const bool saved = SaveScreenFile(Picture(), folder, nullptr, &error);
    std::printf("%d %s\n", saved, error.c_str());
  });
  // The search at position 0 is a prefix test: "0" is the failed save, then comes the message with
  // the full path. The text after the path is not compared, only printed on failure.
  EXPECT_EQ(result.standard_output.rfind("0 cannot create " + folder + "/quibex-screen-01.png", 0),
            0u)
      << result.standard_output;
  EXPECT_TRUE(directory.Entries().empty());
}

}  // namespace
}  // namespace quibex
