// SIGINT and SIGTERM as the stop button of a command-line run: the first one
// asks the running operation to stop at its next check, so it can keep and
// report what it did; a second one ends the process at once.
#pragma once

#include <atomic>

namespace velmora::platform {

// Installs the handlers; the flag stays set once a signal came.
void CatchStopSignals();

// Set by the first SIGINT or SIGTERM (never cleared), so a stop that comes
// before an operation starts is seen by it.
const std::atomic<bool>& StopSignalFlag();

}  // namespace velmora::platform
