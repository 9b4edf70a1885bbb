// The program's stop, as the libraries below the command line take it: a
// request to quit (a quit signal, the headless platform's scripted one),
// and the quit requests' descriptor, which wakes a thread asleep meanwhile.
#pragma once

#include "batch/measure/stop_source.h"
#include "platform/quit_signals.h"
#include "platform/services.h"

namespace quibex::batch {

inline StopSource ProgramStop() {
  return StopSource([] { return QuitRequested(); }, QuitWakeDescriptor());
}

}  // namespace quibex::batch
