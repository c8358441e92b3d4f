// What `--help` says below the options: an example of each command, the
// defaults it takes and the rules its options follow.
#pragma once

#include <string>

namespace velmora::cli {

// The footer of the command's help ("" for velmora-cli's own help); empty
// for a command it does not know.
std::string HelpFooter(const std::string& command);

}  // namespace velmora::cli
