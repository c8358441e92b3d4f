#include <iostream>

#include "cli/cli_context.h"
#include "disk/enumerate_disks.h"
#include "disk/image_file.h"
#include "scan/scan_result_file.h"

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

namespace {

DiskEntry& FindDisk(DiskList& disks, const DiskSelection& selection) {
    if (selection.disk.empty()) {
        if (selection.images.empty()) throw CommandFailure("no disk chosen: name one with --image FILE or --disk KEY|N");
        // Images are appended in the order named; the last one is the newest entry with an image path.
        for (auto it = disks.rbegin(); it != disks.rend(); ++it) {
            if (it->entryKind != kGroupEntryKind && it->diskNumberText.empty()) return *it;
        }
        throw CommandFailure("no image was opened");
    }
    for (auto& disk : disks) {
        if (DiskKey(disk) == selection.disk) return disk;
    }
    for (auto& disk : disks) {
        if (disk.entryKind != kGroupEntryKind && !disk.diskNumberText.empty() && disk.diskNumberText == selection.disk) {
            return disk;
        }
    }
    // A device path names its drive however the drives are numbered.
    for (auto& disk : disks) {
        if (disk.entryKind != kGroupEntryKind && disk.path == selection.disk) return disk;
    }
    throw CommandFailure("no disk " + selection.disk + " (see velmora-cli disks)");
}

}  // namespace

DiskEntry& ChooseDisk(DiskList& disks, const DiskSelection& selection) {
    DiskEntry& disk = FindDisk(disks, selection);
    if (selection.loadScan.empty()) return disk;
    switch (OpenScanResult(disk, disks, selection.loadScan)) {
        case ScanOpenOutcome::kLoaded: return disk;
        case ScanOpenOutcome::kCannotOpen: throw CommandFailure("cannot read the scan result file " + selection.loadScan);
        case ScanOpenOutcome::kOtherDisk:
            throw CommandFailure("警告: 不是该磁盘的信息 (" + selection.loadScan + " holds another disk's scan result)");
        case ScanOpenOutcome::kMalformed: break;
    }
    throw CommandFailure(selection.loadScan + " is not a scan result file that can be read; nothing was loaded");
}

PartitionEntry& ChoosePartition(DiskEntry& disk, const std::string& text) {
    auto texts = PartitionRowTexts(disk);
    size_t i = 0;
    for (auto& partition : disk.partitions) {
        if (texts[i++] == text) return partition;
    }
    for (auto& partition : disk.partitions) {
        if (partition.name == text || partition.driveLetter == text) return partition;
    }
    throw CommandFailure("no partition " + text + " on " + DiskKey(disk) + " (see velmora-cli disks)");
}

}  // namespace velmora::cli
