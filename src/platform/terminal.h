#pragma once

namespace velmora::platform {

// Standard output is a terminal that may be coloured (NO_COLOR unset).
bool StdoutTakesColour();

}  // namespace velmora::platform
