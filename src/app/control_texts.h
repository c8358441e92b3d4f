// What a screen reader reads from the main window, for a look without one.
#pragma once

#include <string>
#include <vector>

namespace velmora::app {

// Prints every accessible object of the main window over the images named
// (no drives), one a line, indented by depth: role, name and description,
// separated by tabs. Returns the exit status.
int PrintControlTexts(const std::vector<std::string>& images);

}  // namespace velmora::app
