// Which file system a partition holds, told by its first sectors: tables
// type their slots loosely (fdisk leaves FAT in type 0x83, a FAT16 may stand
// in a FAT32 slot, GPT tools type most partitions "Linux filesystem").
#pragma once

#include <cstdint>
#include <span>

#include "disk/disk_model.h"

namespace velmora {

enum class VolumeFamily : uint8_t { kUnknown, kFat32, kFat16, kFat12, kNtfs, kExfat, kExt, kHfs };

// head: the volume's first 2048 bytes. The first test that holds decides:
// FAT32, FAT16, FAT12, NTFS, exFAT boot sector, ext superblock, HFS header.
VolumeFamily IdentifyVolume(std::span<const uint8_t> head);

// The kind an entry of the family takes: typeKind when that already is one of
// the family's kinds (an LBA or CHS variant kept), else the family's own
// (FAT32 12, FAT16 6, FAT12 1, NTFS 7, exFAT 5, ext 131, HFS 25); typeKind for
// kUnknown.
FsKind FamilyKind(VolumeFamily family, FsKind typeKind);

}  // namespace velmora
