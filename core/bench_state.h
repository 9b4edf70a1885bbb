// The one program-wide record through which the kernels, the menu loop, the
// scores, the screens and the results file hand results to each other. It is
// zero when the program starts and never reset. The record is data only, so
// the screens, kernels and results file below the program control read and
// write it directly, each its own fields.
#pragma once

#include <array>
#include <cstdint>

#include "core/catalogue.h"
#include "platform/bounded_string.h"
#include "platform/ext80.h"

namespace quibex {

// One formatted rate or score.
using ResultText = BoundedString<9>;

struct BenchStateRecord {
  std::array<Ext80, kTestCount> Elapsed{};
  std::array<ResultText, kTestCount> RateText{};
  ResultText ScoreText{};
  bool FpuPresent = false;
  ::quibex::RunMode RunMode = ::quibex::RunMode::None;
  std::uint8_t FileCounter = 0;
  Ext80 StartTime = 0;
  Ext80 StopTime = 0;
  BoundedString<5> TimeText{};
  BoundedString<8> DateText{};
};

extern BenchStateRecord BenchState;

}  // namespace quibex
