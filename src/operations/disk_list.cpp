#include "operations/disk_list.h"

#include "disk/enumerate_disks.h"
#include "disk/image_file.h"

namespace velmora::operations {

DiskListOutcome LoadDiskList(const std::vector<std::string>& images) {
    DiskListOutcome outcome;
    auto report = EnumerateDisks(outcome.disks);
    if (report.drivesListed > 0 && report.drivesDenied == report.drivesListed) {
        outcome.warning =
            "no raw disk could be opened (permission denied): reading raw disks needs root or membership in the "
            "group 'disk'";
    }
    for (const auto& image : images) {
        platform::OpenError error;
        if (!OpenImageFile(outcome.disks, image, &error)) {
            outcome.problem = Problem::kCannotOpenImage;
            outcome.message = "cannot open image " + error.message;
            return outcome;
        }
    }
    return outcome;
}

PartitionEntry* FindPartition(DiskEntry& disk, std::string_view text) {
    auto texts = PartitionRowTexts(disk);
    size_t i = 0;
    for (auto& partition : disk.partitions) {
        if (texts[i++] == text) return &partition;
    }
    for (auto& partition : disk.partitions) {
        if (partition.name == text || partition.driveLetter == text) return &partition;
    }
    return nullptr;
}

}  // namespace velmora::operations
