#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quibex {

void OccupyClosedStandardDescriptors() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    // The numbers below this one are open by now, so an open takes this one.
    const int direction = descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY;
    if (::open("/dev/null", direction | O_NOCTTY) < 0) {
      // Without /dev: a descriptor that can neither be read nor written.
      ::open("/", O_PATH | O_DIRECTORY);
    }
  }
}

}  // namespace quibex
