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
        Outcome opened = OpenImage(outcome.disks, image);
        if (opened.Failed()) {
            outcome.problem = opened.problem;
            outcome.message = opened.message;
            return outcome;
        }
    }
    return outcome;
}

Outcome OpenImage(DiskList& disks, const std::string& path) {
    platform::OpenError error;
    if (!OpenImageFile(disks, path, &error)) return Fail(Problem::kCannotOpenImage, "cannot open image " + error.message);
    return {};
}

namespace {

// A label as typed: FAT pads its labels with spaces.
std::string_view LabelText(std::string_view label) {
    size_t end = label.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : label.substr(0, end + 1);
}

}  // namespace

PartitionChoice FindPartition(DiskEntry& disk, std::string_view text) {
    auto chosen = [](PartitionEntry& partition) {
        PartitionChoice choice;
        choice.partition = &partition;
        return choice;
    };
    auto texts = PartitionRowTexts(disk);
    auto rowText = texts.begin();
    for (auto& partition : disk.partitions) {
        if (*rowText++ == text) return chosen(partition);
    }
    for (auto& partition : disk.partitions) {
        if (partition.name == text || partition.driveLetter == text) return chosen(partition);
    }
    std::vector<PartitionEntry*> labelled;
    std::string candidates;
    rowText = texts.begin();
    for (auto& partition : disk.partitions) {
        const std::string& shown = *rowText++;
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
