/*
 * Builds the list of drives and image files, and finds a partition in a disk by the text a user
 * gives. LoadDiskList enumerates the drives first and then appends each image through OpenImage,
 * while OpenImageOnce puts a same-file test in front of that same call. Failures come back as an
 * Outcome with a Problem and a line of text; drives that refuse to open give only a warning.
 * FindPartition returns a pointer to the disk's own entry, so the choice lives no longer than that
 * entry does.
 */
#include "operations/disk_list.h"

#include <cstring>
#include <iterator>
#include <optional>

#include "disk/enumerate_disks.h"
#include "disk/image_file.h"
#include "disk/size_text.h"
#include "disk/table_reread.h"
#include "platform/block_devices.h"
#include "platform/device_identity.h"

namespace velmora::operations {

DrivesRefused WhyNoDriveOpened(const EnumerationReport& report, bool asRoot) {
    // Without the first test a machine with no drives would look like a refusal, since 0 denied
    // equals 0 listed.
    if (report.drivesListed == 0 || report.drivesOpened > 0) return {};
    // With 3 drives listed, 3 denied and no root this is a permission problem; with only 2 of the
    // 3 denied, or as root, it is kOther.
    const bool permission = report.drivesDenied == report.drivesListed && !asRoot;
    return {permission ? DrivesRefused::kNoPermission : DrivesRefused::kOther, report.firstRefusedDrive,
            report.firstRefusalCode};
}

DiskListOutcome LoadDiskList(const std::vector<std::string>& images) {
    DiskListOutcome outcome;
    // Refused drives leave outcome.problem at kNone, so a user without rights to raw disks can
    // still open images below.
    outcome.refused = WhyNoDriveOpened(EnumerateDisks(outcome.disks), platform::RunsAsRoot());
    if (outcome.refused.reason == DrivesRefused::kNoPermission) {
        outcome.warning =
            "no raw disk could be opened (permission denied): reading raw disks needs root or membership in the "
            "group 'disk'";
    } else if (outcome.refused.reason == DrivesRefused::kOther) {
        outcome.warning = "no raw disk could be opened: " + outcome.refused.drive + ": " + std::strerror(outcome.refused.code);
    }
    for (const auto& image : images) {
        Outcome opened = OpenImage(outcome.disks, image);
        if (opened.Failed()) {
            // The drives and the images opened before this one stay in outcome.disks; the images
            // after it are not tried.
            outcome.problem = opened.problem;
            outcome.message = opened.message;
            return outcome;
        }
    }
    return outcome;
}

namespace {

bool SameFile(const platform::PathIdentity& a, const platform::PathIdentity& b) {
    // Inode numbers are unique only within one file system, so the device has to match too. Two
    // hard links to one file compare equal.
    return a.fileDevice == b.fileDevice && a.inode == b.inode;
}

}  // namespace

ImageOpening OpenImageOnce(DiskList& disks, const std::string& path) {
    // A path that cannot be identified skips the search, and OpenImage then reports why it does
    // not open.
    if (auto opening = platform::IdentifyPath(path)) {
        size_t at = 0;
        for (const DiskEntry& disk : disks) {
            auto listed = disk.entryKind == kGroupEntryKind ? std::nullopt : platform::IdentifyPath(disk.path);
            if (listed && SameFile(*opening, *listed)) {
                auto refused = Fail<ImageOpening>(Problem::kImageAlreadyOpen,
                                                  "cannot open image " + path + ": it is open already as " + DiskKey(disk));
                refused.listedAt = at;
                return refused;
            }
            // Groups and entries that could not be identified are counted too, so listedAt is a
            // true position in disks: a match in the third entry gives 2.
            ++at;
        }
    }
    return OpenImage(disks, path);
}

ImageOpening OpenImage(DiskList& disks, const std::string& path) {
    platform::OpenError error;
    if (!OpenImageFile(disks, path, &error))
        return Fail<ImageOpening>(Problem::kCannotOpenImage, "cannot open image " + error.message);
    const uint64_t size = disks.back().sizeBytes;
    if (size == 0) {
        // OpenImageFile has already appended the entry, so it is taken off again to leave disks as
        // it was.
        disks.pop_back();
        return Fail<ImageOpening>(Problem::kEmptyImage, "cannot open image " + path + ": it holds no byte");
    }
    ImageOpening opened;
    // An image of 1300 bytes has two whole sectors, 1024 bytes, and a remainder of 276.
    opened.partialSectorBytes = size % 512;
    return opened;
}

Outcome ReadTablesAs(DiskList& disks, DiskEntry& disk, uint32_t sectorSize) {
    platform::OpenError error;
    if (ReadPartitionTablesAs(disks, disk, sectorSize, &error)) return {};
    // The reader gives one kind of failure; the entry's kind alone decides which Problem it
    // becomes.
    return Fail(disk.entryKind == kGroupEntryKind ? Problem::kGroupRefused : Problem::kCannotRead, error.message);
}

namespace {

// A label as typed: FAT pads its labels with spaces.
std::string_view LabelText(std::string_view label) {
    size_t end = label.find_last_not_of(' ');
    // A label of spaces only becomes empty. Spaces at the front are kept, and the result is a view
    // into label, not a copy.
    return end == std::string_view::npos ? std::string_view() : label.substr(0, end + 1);
}

// The number in text after its one-character prefix: digits only.
std::optional<uint64_t> NumberAfter(std::string_view text, char prefix) {
    if (text.size() < 2 || text.front() != prefix) return std::nullopt;
    uint64_t value = 0;
    for (char c : text.substr(1)) {
        // "#12" goes from 0 to 1 to 12. A number beyond 64 bits, such as 18446744073709551616,
        // fails in the addition of its last digit instead of wrapping round to a small row number.
        if (c < '0' || c > '9' || __builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, static_cast<uint64_t>(c - '0'), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

// "#N": the row numbered N in the disk list (from 0); "@B": the partition
// starting at byte B, as `disks --bytes` shows the start.
PartitionEntry* PartitionByPlace(DiskEntry& disk, std::string_view text) {
    // The bound is tested before std::next, which must not step past the end.
    if (auto number = NumberAfter(text, '#'); number && *number < disk.partitions.size()) {
        return &*std::next(disk.partitions.begin(), static_cast<std::ptrdiff_t>(*number));
    }
    if (auto start = NumberAfter(text, '@')) {
        for (auto& partition : disk.partitions) {
            // Only the exact first byte matches; a position inside a partition finds nothing.
            if (SectorsToBytes(partition.startSector) == *start) return &partition;
        }
    }
    return nullptr;
}

}  // namespace

PartitionChoice FindPartition(DiskEntry& disk, std::string_view text) {
    auto chosen = [](PartitionEntry& partition) {
        PartitionChoice choice;
        choice.partition = &partition;
        return choice;
    };
    auto texts = PartitionRowTexts(disk);
    // Walks in step with disk.partitions, so PartitionRowTexts must give one text per partition in
    // the same order.
    auto rowText = texts.begin();
    for (auto& partition : disk.partitions) {
        if (*rowText++ == text) return chosen(partition);
    }
    for (auto& partition : disk.partitions) {
        // A pass of its own after the row texts, so that a later partition's row text wins over an
        // earlier one's name.
        if (partition.name == text || partition.driveLetter == text) return chosen(partition);
    }
    // Places come before labels: a volume labelled "#1" is reached by that label only when the
    // disk has no row 1.
    if (PartitionEntry* placed = PartitionByPlace(disk, text)) return chosen(*placed);
    std::vector<PartitionEntry*> labelled;
    std::string candidates;
    rowText = texts.begin();
    for (auto& partition : disk.partitions) {
        const std::string& shown = *rowText++;
        // An empty text would otherwise match every volume without a label.
        if (text.empty() || LabelText(partition.label) != text) continue;
        labelled.push_back(&partition);
        candidates += (candidates.empty() ? "" : ", ") + shown;
    }
    if (labelled.size() == 1) return chosen(*labelled.front());
    if (labelled.empty())
        return Fail<PartitionChoice>(Problem::kNoPartition, "no partition " + std::string(text) + " on " + DiskKey(disk));
    return Fail<PartitionChoice>(Problem::kAmbiguousLabel, "the label " + std::string(text) + " names " + candidates +
                                                               " on " + DiskKey(disk) + ": choose one by its name");
}

}  // namespace velmora::operations
