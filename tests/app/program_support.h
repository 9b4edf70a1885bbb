// A fixture that runs the whole interactive program on the headless platform
// with a key script, results files in a scratch directory of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/framebuffer.h"
#include "platform/headless/headless_platform.h"
#include "platform/keys.h"
#include "platform/scratch_directory_support.h"

namespace quibex::testing {

inline constexpr std::int64_t kSecond = 1000000;
// The title screen holds the about box for 3 s; the menu waits after that.
inline constexpr std::int64_t kMenuReady = 4 * kSecond;

class ScriptedProgramTest : public ::testing::Test {
 protected:
  ScriptedProgramTest();

  // Types a key this long after program start.
  void Type(std::int64_t after_start_us, KeyCode key);
  void TypeEscape(std::int64_t after_start_us) {
    Type(after_start_us, KeyCode::Ordinary(kKeyEscape));
  }
  void TypeRunKey(std::int64_t after_start_us, std::uint8_t scan_code) {
    Type(after_start_us, KeyCode::Extended(scan_code));
  }
  // A request to quit from outside (as SIGTERM makes) this long after start.
  void RequestQuitAt(std::int64_t after_start_us) {
    options_.quit_request_at_us = options_.start_time_us + after_start_us;
  }

  // Runs the whole program from its start on the script; returns its exit
  // code. It runs under the program's x87 control word; the screen as the
  // program left it is kept in final_frame_.
  int Run();

  // How often the error tone sounded.
  int ToneCount() const;
  std::vector<std::string> ResultsFiles() const { return directory_.Entries(); }
  std::string ReadResultsFile(const std::string& name) const { return directory_.Read(name); }
  // The three banner lines, each with CR LF.
  static std::string Banner();

  ScratchDirectory directory_{"program"};
  HeadlessOptions options_;
  std::unique_ptr<HeadlessPlatform> platform_;
  Framebuffer final_frame_{};
};

}  // namespace quibex::testing
