#pragma once

namespace velmora::platform {

// Standard output is a terminal that may be coloured (NO_COLOR unset).
bool StdoutTakesColour();
// Standard error is a terminal: progress bars are drawn there.
bool StderrIsTerminal();

}  // namespace velmora::platform
