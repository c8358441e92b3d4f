// Pictures of every window in the states a reviewer looks at, rendered
// offscreen into PNG files.
#pragma once

#include <string>
#include <vector>

namespace velmora::app {

// Writes the pictures into folder over images (the demo disk when none is
// named); 0 when every picture was written.
int RenderScreenshots(const std::string& folder, std::vector<std::string> images);

}  // namespace velmora::app
