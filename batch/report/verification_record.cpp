// A check's outcome as a report keeps it.
#include "batch/report/verification_record.h"

namespace quibex::batch {

VerificationRecord VerificationRecordOf(const VerifyOutcome& outcome) {
  VerificationRecord record;
  for (const KernelCheck& check : outcome.kernels) {
    KernelVerification kernel;
    kernel.kind = check.kind;
    kernel.agrees = check.Agrees();
    if (!kernel.agrees) kernel.difference = FirstDifferenceText(check);
    record.kernels.push_back(std::move(kernel));
  }
  return record;
}

}  // namespace quibex::batch
