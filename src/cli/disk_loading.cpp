/*
 * Opens the drives and images a command asks for and picks the disk and partition it works on.
 * LoadDisks comes first and hands the list to the caller; ChooseDisk and ChoosePartition then
 * return references into it, so the list must outlive them. Failures leave as CommandFailure,
 * while warnings and missing group members go to standard error and let the command go on.
 */
#include <algorithm>
#include <iostream>

#include "cli/cli_context.h"
#include "disk/dynamic_disk.h"
#include "operations/disk_list.h"
#include "operations/scan_files.h"

namespace velmora::cli {
namespace {

// A drive number or a device path: a --disk text that can only mean a drive.
bool NamesDrive(const std::string& text) {
    // all_of is true for an empty text, so emptiness is tested apart. "12" and "/dev/sda" name
    // drives; "disk.img" does not.
    bool number = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    return number || text.starts_with("/dev/");
}

DiskEntry& FindDisk(DiskList& disks, const DiskSelection& selection) {
    if (selection.disk.empty()) {
        if (selection.images.empty()) throw CommandFailure("no disk chosen: name one with --image FILE or --disk KEY|N");
        // Images are appended in the order named; the last one is the newest entry with an image path.
        for (auto it = disks.rbegin(); it != disks.rend(); ++it) {
            // An entry that is no group and has no drive number came from an image. Groups are
            // passed over, so they need --disk.
            if (it->entryKind != kGroupEntryKind && it->diskNumberText.empty()) return *it;
        }
        throw CommandFailure("no image was opened");
    }
    // Keys are tried over the whole list before drive numbers, and those before paths, so a text
    // that fits two disks goes to the one whose key it is.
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

DiskList LoadDisks(const DiskSelection& selection, const std::string& targetDisk) {
    auto loaded = operations::LoadDiskList(selection.images);
    bool drivesWanted = (selection.images.empty() && selection.disk.empty()) || NamesDrive(selection.disk) ||
                        NamesDrive(targetDisk);
    // Printed before the failure check, so the reason drives were refused is seen even when
    // loading fails as a whole.
    if (!loaded.warning.empty() && drivesWanted) std::cerr << "velmora-cli: " << loaded.warning << '\n';
    ThrowIfFailed(loaded);
    // A member of a local is not moved by a plain return, so without std::move the list would be
    // copied.
    return std::move(loaded.disks);
}

void ReportMissingMembers(const DiskEntry& group) {
    auto texts = PartitionRowTexts(group);
    auto join = [&](const std::vector<size_t>& volumes) {
        std::string joined;
        // The numbers are positions in the group's partitions, which the row texts share: 0 and 2
        // give the first and third text, parted by a comma.
        for (size_t volume : volumes) joined += (joined.empty() ? "" : ", ") + texts[volume];
        return joined;
    };
    for (const auto& member : MissingMembers(group)) {
        std::cerr << "velmora-cli: disk group " << DiskKey(group) << ": member disk " << member.diskId
                  << " is missing";
        if (!member.incomplete.empty()) std::cerr << "; read as zeros where they lie on it: " << join(member.incomplete);
        if (!member.rebuilt.empty()) std::cerr << "; rebuilt from the other members: " << join(member.rebuilt);
        std::cerr << '\n';
    }
}

DiskEntry& ChooseDisk(DiskList& disks, const DiskSelection& selection) {
    DiskEntry& disk = FindDisk(disks, selection);
    // The tables are read again before the scan result is loaded, so the result goes into the disk
    // as the chosen sector size shows it. disk is used after both calls, which therefore must
    // leave the entry in its place.
    if (selection.sectorSize != 0) ThrowIfFailed(operations::ReadTablesAs(disks, disk, selection.sectorSize));
    if (!selection.loadScan.empty()) ThrowIfFailed(operations::LoadScanFile(disk, disks, selection.loadScan));
    if (disk.entryKind == kGroupEntryKind) ReportMissingMembers(disk);
    return disk;
}

PartitionEntry& ChoosePartition(DiskEntry& disk, const std::string& text) {
    auto choice = operations::FindPartition(disk, text);
    // Only a text that fits no partition gets the hint to the listing; other failures pass on
    // their own message. The pointer is followed only once both checks are behind.
    if (choice.problem == operations::Problem::kNoPartition)
        throw CommandFailure(choice.message + " (see velmora-cli disks)");
    ThrowIfFailed(choice);
    return *choice.partition;
}

}  // namespace velmora::cli
