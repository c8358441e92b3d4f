// Building an NTFS partition's file tree with its deleted files: by sweeping
// the MFT, or from the MFT records a deep scan found inside the partition.
// Records whose folder is gone land below "零散目录" in "$$$Folder<n>".
#pragma once

#include "disk/disk_model.h"
#include "disk/progress_context.h"
#include "disk/volume_reader.h"
#include "fs/ntfs/ntfs_volume.h"

namespace velmora {

// Locates the MFT, then builds a new tree into the partition's slot:
// from the records found by a deep scan inside the partition when there are
// any (the MFT need not be locatable then), else by a sweep of the MFT. False
// when the volume cannot be opened or the stop flag ended the build; location,
// when given, tells whether and why the MFT was not found.
bool OpenNtfsVolume(DiskEntry& disk, PartitionEntry& partition, const VolumeReader& reader,
                    ProgressContext& progress, MftLocation* location = nullptr);

}  // namespace velmora
