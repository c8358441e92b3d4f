// Opening a FAT16 or FAT32 partition: its layout, then its file tree, built
// from the root folder through the FAT with the directory clusters a scan
// recorded that it did not reach beside it (normal), from the recorded
// clusters inside the partition alone when there is no root and FAT to start
// from (orphan), or, for a partition rebuilt from traces, from the recorded
// clusters that fall into its cluster range.
#pragma once

#include "disk/disk_model.h"
#include "disk/progress_context.h"
#include "disk/volume_reader.h"

namespace velmora {

enum class FatBuildMode { kNormal, kOrphan, kRebuilt };

// canWalkFromRoot: the partition's own root folder and FAT can be read (never
// for a volume rebuilt from traces).
FatBuildMode ChooseFatBuildMode(const DiskEntry& disk, const PartitionEntry& partition, bool canWalkFromRoot);

// Reads through OpenVolume's reader, its devices opened through open. False
// when the partition cannot be read or its layout cannot be made out; the
// tree is then empty.
bool OpenFat16Volume(PartitionEntry& partition, DiskEntry& disk, ProgressContext& progress,
                     const DeviceOpener& open = OpenSharedDevice);
bool OpenFat32Volume(PartitionEntry& partition, DiskEntry& disk, ProgressContext& progress,
                     const DeviceOpener& open = OpenSharedDevice);
// The same on a reader the caller opened.
bool OpenFatVolume(PartitionEntry& partition, DiskEntry& disk, const VolumeReader& reader, bool fat32,
                   ProgressContext& progress);

}  // namespace velmora
