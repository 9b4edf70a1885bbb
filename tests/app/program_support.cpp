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

std::string ScriptedProgramTest::Banner() {
  std::string banner;
  for (std::string_view line : kBannerLines) banner += std::string(line) + "\r\n";
  return banner;
}

}  // namespace quibex::testing
