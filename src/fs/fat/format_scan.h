// The FAT side of format recovery: a sweep over a range of sectors that
// records every sector looking like a FAT directory sector in the disk's
// FoundDirectorySectors, from which the FAT engine later builds its
// orphan-mode tree.
#pragma once

#include <cstdint>
#include <span>

#include "disk/disk_model.h"
#include "disk/progress_context.h"
#include "disk/volume_reader.h"

namespace velmora {

// Sectors per chunk, the unit of the scan's progress.
inline constexpr uint64_t kFormatScanChunkSectors = 20480;

// Whether a directory entry with these attribute and reserved bytes may be
// one: most sectors that are no directory fail it on their first entry.
inline bool MayBeDirectoryEntry(uint8_t attribute, uint8_t reserved) {
    const bool label = attribute == 0x08 && reserved == 0;  // a volume label
    return !((attribute & 0x80) | (!label & ((reserved & ~0x18) != 0)));
}

// True when the 16 entries of sector look like a FAT directory: a "." and
// ".." pair, or entries whose names, times, dates, cluster words and
// long-name runs are all plausible.
bool IsFatDirectorySector(std::span<const uint8_t, 512> sector);

// Tests every sector of [firstSector, firstSector + sectorCount), clamped to
// the device size (disk.sizeBytes; for a volume across drives the partition's
// sectorCount), and adds the ones that pass to disk.FoundDirectorySectors.
// Reads through the partition's reader (the disk itself when partition is
// null), its devices opened through open. False only when that cannot be
// opened; the disk is then unchanged. Progress: a range of (sectors /
// kFormatScanChunkSectors) with step 1, and at each chunk j the position j and
// the status kSectorsScanned with j x chunk. Stops between sectors when a stop
// is requested.
bool ScanFormattedFat(DiskEntry& disk, const PartitionEntry* partition, ProgressContext& progress,
                      uint64_t firstSector, uint64_t sectorCount, const DeviceOpener& open = OpenSharedDevice);

// The same through a reader already open on what partition's sectors are read
// from (positions as OpenVolume's reader for it takes them).
void ScanFormattedFat(DiskEntry& disk, const PartitionEntry* partition, const VolumeReader& reader,
                      ProgressContext& progress, uint64_t firstSector, uint64_t sectorCount);

}  // namespace velmora
