// A fixture for tests of code that the programs run under their own x87
// control word: the kernels, the batch runner, --verify and --dump. The test
// runner's own word masks every exception, so an invalid operation or a
// division by zero that the programs would trap on would pass unnoticed.
#pragma once

#include <gtest/gtest.h>

#include "platform/fpu.h"

namespace quibex::testing {

class ProgramControlWordTest : public ::testing::Test {
 private:
  FpuControlScope control_word_{kFpuControlRun};
};

}  // namespace quibex::testing
