// Opening a FAT16 or FAT32 partition: its layout, then its file tree, built
// from the root folder through the FAT (normal), from the directory clusters a
// scan recorded inside the partition (orphan), or, for a partition rebuilt
// from traces, from the recorded clusters that fall into its cluster range.
#pragma once

#include "disk/disk_model.h"
#include "disk/progress_context.h"
#include "disk/volume_reader.h"

namespace velmora {

enum class FatBuildMode { kNormal, kOrphan, kRebuilt };

FatBuildMode ChooseFatBuildMode(const DiskEntry& disk, const PartitionEntry& partition);

// False when the partition cannot be read or its layout cannot be made out;
// the tree is then empty.
bool OpenFat16Volume(PartitionEntry& partition, DiskEntry& disk, ProgressContext& progress);
bool OpenFat32Volume(PartitionEntry& partition, DiskEntry& disk, ProgressContext& progress);
// The same on a reader the caller opened.
bool OpenFatVolume(PartitionEntry& partition, DiskEntry& disk, const VolumeReader& reader, bool fat32,
                   ProgressContext& progress);

}  // namespace velmora
