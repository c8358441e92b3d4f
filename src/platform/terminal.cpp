/*
 * Asks isatty about the standard descriptors at each call; NO_COLOR counts even when empty.
 */
#include "platform/terminal.h"

#include <cstdlib>
#include <unistd.h>

namespace velmora::platform {

bool StdoutTakesColour() { return ::isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr; }
bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }
}  // namespace velmora::platform
