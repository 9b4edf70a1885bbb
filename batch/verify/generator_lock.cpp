// The generator's lock.
#include "batch/verify/generator_lock.h"

namespace quibex::batch {

SpinLock& GeneratorLock() {
  static SpinLock lock;
  return lock;
}

}  // namespace quibex::batch
