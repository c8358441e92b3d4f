// What every command of velmora-cli shares: the global options, the disk
// selection options, and failures that end a command with status 1.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "disk/disk_model.h"
#include "operations/outcome.h"

namespace velmora::cli {

struct GlobalOptions {
    bool json = false;
    bool quiet = false;
    bool bytes = false;  // tables show exact bytes, not size texts such as "16.0 MB"
};

struct DiskSelection {
    std::vector<std::string> images;
    std::string disk;  // --disk KEY|N|PATH; empty: the last image opened
    std::string part;  // --part TEXT
    std::string loadScan;  // --load-scan FILE
    uint32_t sectorSize = 0;  // --sector-size: the table's sectors as the user says; 0 found from the disk
};

// A command that cannot be carried out (exit status 1); the message is one line.
class CommandFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ends the command with the outcome's message when the operation failed.
inline void ThrowIfFailed(const operations::Outcome& outcome) {
    if (outcome.Failed()) throw CommandFailure(outcome.message);
}

// The physical drives followed by the images, in the order they were named.
// When no drive could be opened for permission, a note on standard error if
// the command reaches for drives: no image and no --disk (the list is drives
// only), or --disk or targetDisk by drive number or device path.
DiskList LoadDisks(const DiskSelection& selection, const std::string& targetDisk = "");

// The disk worked on: --disk by key text, drive number or device path, else
// the last image; with --sector-size, its tables read again in that size;
// with --load-scan, that file's scan result loaded into it.
// A group's missing members are named on standard error.
DiskEntry& ChooseDisk(DiskList& disks, const DiskSelection& selection);

// Names each member drive missing from a dynamic-disk group on standard
// error, one line each, with what it does to the group's volumes.
void ReportMissingMembers(const DiskEntry& group);

// The partition whose row text (mount point or name), name, or volume label
// (of one partition only) is text.
PartitionEntry& ChoosePartition(DiskEntry& disk, const std::string& text);

}  // namespace velmora::cli
