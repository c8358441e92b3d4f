// What every command of velmora-cli shares: the global options, the disk
// selection options, and failures that end a command with status 1.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "disk/disk_model.h"

namespace velmora::cli {

struct GlobalOptions {
    bool json = false;
    bool quiet = false;
};

struct DiskSelection {
    std::vector<std::string> images;
};

// A command that cannot be carried out (exit status 1); the message is one line.
class CommandFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The physical drives followed by the images, in the order they were named.
DiskList LoadDisks(const DiskSelection& selection);

}  // namespace velmora::cli
