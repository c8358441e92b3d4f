#pragma once

#include <string>

#include "disk/device_opener.h"
#include "disk/disk_model.h"

namespace velmora {

// Where the system's disks are described, and how their devices are opened;
// tests point these at a fake tree.
struct EnumerationSources {
    std::string sysfsRoot = "/sys";
    std::string devRoot = "/dev";
    std::string mountInfoPath = "/proc/self/mountinfo";
    DeviceOpener open = OpenSharedDevice;
};

struct EnumerationReport {
    int drivesListed = 0;  // whole disks considered
    int drivesOpened = 0;
    int drivesDenied = 0;  // open refused for lack of permission
    // The first drive that did not open, and the errno of its open.
    std::string firstRefusedDrive;
    int firstRefusalCode = 0;
};

// Appends one entry per whole-disk block device that can be opened, with its
// partitions, and marks mounted partitions with their mount points. Every
// disk platform::ListWholeDisks lists is considered, without a limit. Drive
// numbers are the positions in that list: the drives first, numbered from 0 in
// name order, then the loop devices (squashfs images left out); a disk that
// cannot be opened keeps its number, unused.
EnumerationReport EnumerateDisks(DiskList& disks, const EnumerationSources& sources = {});

// An identity string as drives report it: hexadecimal pairs that decode to
// printable text are decoded ("4142" is "AB"), other text is kept when it is
// all printable; then trimmed.
std::string DecodeDescriptorString(const std::string& raw);

}  // namespace velmora
