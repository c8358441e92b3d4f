// Loading a scan result file into the disk it was saved from, and saving what
// a disk holds into one that lands on none of the sources.
#pragma once

#include <string>
#include <vector>

#include "disk/disk_model.h"
#include "operations/outcome.h"
#include "operations/output_checks.h"

namespace velmora::operations {

struct ScanFileLoad : Outcome {
    std::string fileDisk;  // on kScanFileOtherDisk: the key of the disk the file was saved from
};

// Loads path's scan result into disk; on failure disk is unchanged
// (kScanFileUnreadable, kScanFileOtherDisk, kScanFileMalformed).
ScanFileLoad LoadScanFile(DiskEntry& disk, const DiskList& disks, const std::string& path);

// Whether path can take a scan result, meeting none of sources: checked before
// a scan starts, so that nobody waits for a refusal.
FileOutputCheck CheckScanFile(const std::vector<std::string>& sources, const std::string& path);

// Checks path again and saves disk's scan result there.
Outcome SaveScanFile(const DiskEntry& disk, const std::vector<std::string>& sources, const std::string& path);

// What every scan a front end starts does around it: checks scanFile (none
// when empty) against what disk reads, runs scan (a callable giving an
// Outcome or a type made from one), then saves disk's scan result to
// scanFile, also what a stopped scan found.
template <class Scan>
auto ScanIntoFile(const DiskList& disks, const DiskEntry& disk, const std::string& scanFile, Scan scan)
    -> decltype(scan()) {
    using Result = decltype(scan());
    const auto sources = ReadSources(disks, disk);
    if (!scanFile.empty()) {
        Outcome check = CheckScanFile(sources, scanFile);
        if (check.Failed()) return Fail<Result>(check.problem, check.message);
    }
    Result outcome = scan();
    if (outcome.Failed() || scanFile.empty()) return outcome;
    Outcome saved = SaveScanFile(disk, sources, scanFile);
    if (saved.Failed()) return Fail<Result>(saved.problem, saved.message);
    return outcome;
}

}  // namespace velmora::operations
