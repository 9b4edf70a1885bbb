#include "app/program_support.h"

#include "app/program.h"
#include "platform/fpu.h"
#include "platform/graphics/graph.h"

namespace quibex::testing {

ScriptedProgramTest::ScriptedProgramTest() { options_.file_directory = directory_.path().string(); }

void ScriptedProgramTest::Type(std::int64_t after_start_us, KeyCode key) {
  options_.keys.push_back({options_.start_time_us + after_start_us, key});
}

int ScriptedProgramTest::Run() {
  platform_ = std::make_unique<HeadlessPlatform>(options_);
  ResetProgramStateForTest();
  ScopedPlatform scope(*platform_);
  // The program's trapping word, as the Linux platform sets it at start.
  FpuControlScope control_word(kFpuControlRun);
  int code = 0;
  try {
    code = RunQuibex();
  } catch (const HeadlessExit& exit) {
    code = exit.code;
  }
  // Before the scope puts the graphics library back to its start.
  final_frame_ = CurrentFramebuffer();
  return code;
}

int ScriptedProgramTest::ToneCount() const {
  int count = 0;
  for (const ToneEvent& tone : platform_->Tones()) count += tone.frequency_hz == 4096 ? 1 : 0;
  return count;
}

// Written out here rather than taken from the program's constant, so that a
// changed or mangled banner fails: "Quibex 3.1" and a blank before the
// credit, four blanks before the contact, then the licence, each with CR LF.
std::string ScriptedProgramTest::Banner() {
  return "Quibex 3.1 processor benchmark\r\n"
         "    Questions and reports: the Quibex project's issue tracker\r\n"
         "Free software under the MIT licence; see the LICENSE file.\r\n";
}

}  // namespace quibex::testing
