/*
 * Recognises a volume by its own first sectors and reconciles the result with the kind its
 * partition table claims. IdentifyVolume runs the tests in a fixed order and stops at the first
 * match. FamilyKind then keeps the table's kind if it agrees, or replaces it.
 */
#include "disk/volume_identity.h"

#include "disk/boot_sectors.h"

namespace velmora {

VolumeFamily IdentifyVolume(std::span<const uint8_t> head) {
    // The superblock slice ends at byte 2048, so a shorter read would make it run past the data.
    if (head.size() < 2048) return VolumeFamily::kUnknown;
    auto boot = head.first(kSectorSize);
    // ext and HFS both leave the first 1024 bytes alone and keep their header right after them.
    auto superblock = head.subspan(2 * kSectorSize, 1024);
    if (IsFat32BootSector(boot)) return VolumeFamily::kFat32;
    if (IsFat16BootSector(boot)) return VolumeFamily::kFat16;
    if (IsFat12BootSector(boot)) return VolumeFamily::kFat12;
    if (IsNtfsBootSector(boot)) return VolumeFamily::kNtfs;
    if (IsExfatBootSector(boot)) return VolumeFamily::kExfat;
    if (IsExtSuperblock(superblock)) return VolumeFamily::kExt;
    if (HfsSignatureKind(superblock) != 0) return VolumeFamily::kHfs;
    return VolumeFamily::kUnknown;
}

FsKind FamilyKind(VolumeFamily family, FsKind typeKind) {
    switch (family) {
        case VolumeFamily::kFat32: return IsFat32Kind(typeKind) ? typeKind : fs_kind::kFat32Lba;
        case VolumeFamily::kFat16: return IsFat16Kind(typeKind) ? typeKind : fs_kind::kFat16;
        // FAT12, exFAT, ext and HFS have a single kind each, so typeKind is not consulted.
        case VolumeFamily::kFat12: return fs_kind::kFat12;
        case VolumeFamily::kNtfs: return IsNtfsKind(typeKind) ? typeKind : fs_kind::kNtfs;
        case VolumeFamily::kExfat: return fs_kind::kExfat;
        case VolumeFamily::kExt: return fs_kind::kLinux;
        case VolumeFamily::kHfs: return fs_kind::kHfsFamily;
        case VolumeFamily::kUnknown: break;
    }
    return typeKind;
}

}  // namespace velmora
