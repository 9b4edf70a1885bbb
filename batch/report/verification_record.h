// What a run's check before its measurement found (--verify-first): per
// kernel whether every datum and result agreed with the pinned reference,
// and for one that did not its first difference and likely cause. A report
// that holds it says, read back anywhere, whether its machine computed
// correctly, which is what a comparison of many machines asks first.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "batch/verify/verify.h"
#include "core/catalogue.h"

namespace quibex::batch {

struct KernelVerification {
  TestKind kind = TestKind::Int16Ops;
  bool agrees = true;
  // For a kernel that differs: its first difference and likely cause, as
  // --verify words them; empty for one that agrees.
  std::string difference;
};

struct VerificationRecord {
  // In TestKind order.
  std::vector<KernelVerification> kernels;

  bool Agrees() const {
    return std::all_of(kernels.begin(), kernels.end(),
                       [](const KernelVerification& kernel) { return kernel.agrees; });
  }
};

VerificationRecord VerificationRecordOf(const VerifyOutcome& outcome);

}  // namespace quibex::batch
