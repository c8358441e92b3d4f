// The layout of a FAT16 or FAT32 volume: from its boot sector, or rebuilt
// from the FAT signatures and directory clusters that survive when the boot
// sector is damaged. The derived values stay in the partition.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "disk/disk_model.h"
#include "disk/volume_reader.h"

namespace velmora {

// Reads whole sectors of a partition; a short read gives the bytes delivered.
class FatSectorReader {
public:
    FatSectorReader(const VolumeReader& reader, const PartitionEntry& partition)
        : reader_(reader), partition_(partition) {}
    std::vector<uint8_t> Read(uint64_t absoluteSector, uint64_t bytes) const;

private:
    const VolumeReader& reader_;
    const PartitionEntry& partition_;
};

// Fill bytesPerSector, sectorsPerCluster, fatSectors, clusterBase and
// fatLayout of the partition; false when the volume cannot be made out.
bool DeriveFat16Layout(PartitionEntry& partition, const FatSectorReader& sectors);
bool DeriveFat32Layout(PartitionEntry& partition, const FatSectorReader& sectors);

// Reads the first FAT copy into partition.fat.fatTable; false when the FAT
// is unknown or cannot be held.
bool LoadFatTable(PartitionEntry& partition, const FatSectorReader& sectors);

// Number of entries of one FAT copy: fatSectors × bytesPerSector / entry width.
uint64_t FatEntryCount(const PartitionEntry& partition, bool fat32);

// Where cluster C begins (absolute sector).
std::optional<uint64_t> ClusterSector(const PartitionEntry& partition, uint64_t cluster);

}  // namespace velmora
