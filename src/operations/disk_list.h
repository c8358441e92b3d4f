// The disks a front end shows: this machine's drives and the image files the
// user opened, and a partition found again by the text its row shows or its
// label.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_model.h"
#include "disk/enumerate_disks.h"
#include "operations/outcome.h"

namespace velmora::operations {

// Why no drive opened, when none did: the user lacks the permission (root or
// the group disk gives it), or another reason, which root meets too.
struct DrivesRefused {
    enum Reason { kNone, kNoPermission, kOther } reason = kNone;
    std::string drive;  // the first that did not open
    int code = 0;       // the errno of its open
};

DrivesRefused WhyNoDriveOpened(const EnumerationReport& report, bool asRoot);

struct DiskListOutcome : Outcome {
    DiskList disks;
    DrivesRefused refused;
    std::string warning;  // refused, in a line; empty when a drive opened
};

// The physical drives followed by the images, in the order named; fails at the
// first image that cannot be opened.
DiskListOutcome LoadDiskList(const std::vector<std::string>& images);

struct ImageOpening : Outcome {
    // kImageAlreadyOpen: where in disks the image is listed.
    size_t listedAt = 0;
    // Done, for an image whose size is no multiple of 512 bytes: the bytes
    // after its last whole sector, which reads fill up with zeros to a
    // sector and the scans, counting whole sectors, pass over.
    uint64_t partialSectorBytes = 0;
};

// Appends the image file at path to disks with its partitions; on failure
// disks is unchanged: kCannotOpenImage, or kEmptyImage for a file of no byte.
// The same file named twice is listed twice, as named.
ImageOpening OpenImage(DiskList& disks, const std::string& path);

// The same, but a file disks lists already (by any of its names) is refused
// with kImageAlreadyOpen: a window that opens one file at a time shows
// each once.
ImageOpening OpenImageOnce(DiskList& disks, const std::string& path);

// Reads disk's partition tables again in sectors of sectorSize bytes (512 or
// 4096), as the user says the disk counts; its partitions and their trees go.
// kGroupRefused for a disk group, kCannotRead when its device cannot be opened.
Outcome ReadTablesAs(DiskList& disks, DiskEntry& disk, uint32_t sectorSize);

struct PartitionChoice : Outcome {
    PartitionEntry* partition = nullptr;  // set when done
};

// The partition whose row text (mount point or name) is text, else the first
// whose name or mount point is, else the one at the place "#N" (its row's
// number, from 0) or "@B" (its start in bytes) names, else the one whose
// volume label is:
// kNoPartition when none is, kAmbiguousLabel (naming the row texts of the
// candidates) when several partitions have that label.
PartitionChoice FindPartition(DiskEntry& disk, std::string_view text);

}  // namespace velmora::operations
