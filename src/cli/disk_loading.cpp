#include <iostream>

#include "cli/cli_context.h"
#include "operations/disk_list.h"
#include "operations/scan_files.h"

namespace velmora::cli {

DiskList LoadDisks(const DiskSelection& selection) {
    auto loaded = operations::LoadDiskList(selection.images);
    if (!loaded.warning.empty()) std::cerr << "velmora-cli: " << loaded.warning << '\n';
    ThrowIfFailed(loaded);
    return std::move(loaded.disks);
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
    if (!selection.loadScan.empty()) ThrowIfFailed(operations::LoadScanFile(disk, disks, selection.loadScan));
    return disk;
}

PartitionEntry& ChoosePartition(DiskEntry& disk, const std::string& text) {
    PartitionEntry* partition = operations::FindPartition(disk, text);
    if (!partition) throw CommandFailure("no partition " + text + " on " + DiskKey(disk) + " (see velmora-cli disks)");
    return *partition;
}

}  // namespace velmora::cli
