#include <iostream>

#include "cli/cli_context.h"
#include "disk/enumerate_disks.h"
#include "disk/image_file.h"

namespace velmora::cli {

DiskList LoadDisks(const DiskSelection& selection) {
    DiskList disks;
    auto report = EnumerateDisks(disks);
    if (report.drivesListed > 0 && report.drivesDenied == report.drivesListed) {
        std::cerr << "velmora-cli: no raw disk could be opened (permission denied): "
                     "reading raw disks needs root or membership in the group 'disk'\n";
    }
    for (const auto& image : selection.images) {
        platform::OpenError error;
        if (!OpenImageFile(disks, image, &error)) throw CommandFailure("cannot open image " + error.message);
    }
    return disks;
}

}  // namespace velmora::cli
