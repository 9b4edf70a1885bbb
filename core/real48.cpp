// The out-of-line parts of the 6-byte type: the truncation to an integer,
// which switches the control word for its own duration, and the overflow stop.
#include "core/real48.h"

#include "platform/fpu.h"
#include "platform/services.h"

namespace quibex {

void StopOnReal48Overflow() {
  RuntimeErrorExit(kRuntimeErrorOverflow, __builtin_return_address(0));
}

std::int32_t TruncToInt32(Ext80 value) {
  std::int32_t result = 0;
  // The scope clears the invalid-operation flag an out-of-range store raises
  // before the trapping word comes back, so the next instruction does not trap.
  FpuControlScope truncating(kFpuControlTruncate);
  asm volatile("fldt %1\n\tfistpl %0" : "=m"(result) : "m"(value) : "st");
  return result;
}

}  // namespace quibex
