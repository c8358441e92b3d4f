// Copying a disk or one of its partitions sector by sector onto another disk
// or into an image file, the target checked against every source first.
#pragma once

#include <cstdint>
#include <string>

#include "disk/disk_model.h"
#include "disk/progress_context.h"
#include "imaging/imaging_job.h"
#include "operations/outcome.h"

namespace velmora::operations {

struct ImageRequest {
    const PartitionEntry* partition = nullptr;  // of the source disk; null: the whole disk
    uint64_t sourceStartSector = 0;
    // The target: a disk, or else the file targetFile.
    const DiskEntry* targetDisk = nullptr;
    uint64_t targetStartSector = 0;
    std::string targetFile;
    bool overwrite = false;  // targetFile may be an existing regular file, emptied first
    // How messages name a target disk: what the user chose it by (its key,
    // number or device path). A target file is named by its path.
    std::string targetName;
};

struct ImageOutcome : Outcome {
    // What was copied; kWriteFailed comes with what was copied before the
    // failure, and a stopped copy with where it stopped.
    ImagingResult result;
};

// Checks the target (no part of a source, a disk with a device of its own,
// a file that may be written), then copies.
ImageOutcome MakeImage(const DiskList& disks, const DiskEntry& source, const ImageRequest& request,
                       ProgressContext& progress);

// "N bytes copied, M bad sectors", and SectorUnitText.
std::string CopiedText(const ImagingResult& result);
// " of 4096 bytes" after a count of sectors of a source whose sectors are not
// of 512 bytes; empty for 512.
std::string SectorUnitText(const ImagingResult& result);

}  // namespace velmora::operations
