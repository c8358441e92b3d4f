// The layout of a FAT12, FAT16 or FAT32 volume: from its boot sector, or rebuilt
// from the FAT signatures and directory clusters that survive when the boot
// sector is damaged. The derived values stay in the partition.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "disk/disk_model.h"
#include "disk/volume_reader.h"

namespace velmora {

// Reads whole 512-byte sectors of a partition; a read that runs past the end of the
// data gives the bytes before it. Sectors that cannot be read are zeros;
// outcome, when given, says which.
class FatSectorReader {
public:
    FatSectorReader(const VolumeReader& reader, const PartitionEntry& partition)
        : reader_(reader), partition_(partition) {}
    std::vector<uint8_t> Read(uint64_t absoluteSector, uint64_t bytes, VolumeRead* outcome = nullptr) const;
    // The same into buffer: one kept across the reads of a loop is neither
    // allocated nor zeroed again.
    void Read(uint64_t absoluteSector, uint64_t bytes, std::vector<uint8_t>& buffer,
              VolumeRead* outcome = nullptr) const;

private:
    const VolumeReader& reader_;
    const PartitionEntry& partition_;
};

// Fill bytesPerSector, sectorsPerCluster, fatSectors, clusterBase and
// fatLayout of the partition; false when the volume cannot be made out. All
// but bytesPerSector (the volume's own sector size, kept for information)
// count 512-byte sectors whatever that size is. A
// volume rebuilt from traces keeps the cluster geometry the scan gave it;
// only a FAT length it lacks (a scan result file does not keep it) is found.
// FAT12 volumes take the FAT16 path, from a sound boot sector only.
bool DeriveFat16Layout(PartitionEntry& partition, const FatSectorReader& sectors);
bool DeriveFat32Layout(PartitionEntry& partition, const FatSectorReader& sectors);

// Reads the partition's first FAT copy into table, taking the sectors it
// cannot read from the second copy where that one can be read; false when
// the FAT is unknown or cannot be held.
bool LoadFatTable(const PartitionEntry& partition, const FatSectorReader& sectors, std::vector<uint8_t>& table);

// Clusters 0 and 1 are FAT bookkeeping; file data begins at cluster 2.
constexpr uint32_t kFirstDataCluster = 2;

// Bytes of one FAT entry: 2 for FAT16 kinds, 4 for FAT32 kinds, 0 otherwise
// (FAT12 entries are a byte and a half).
unsigned FatEntryWidth(FsKind kind);

// E: the entries of one FAT copy (as the partition's kind reads them), capped
// at the partition, at what is ever held in memory, and at the FAT its tree
// loaded. Valid clusters are 2 <= C < E.
uint64_t FatEntryCount(const PartitionEntry& partition);

// The cluster after cluster in the FAT the partition's tree loaded; nullopt
// at an end mark (0xFF8-0xFFF, 0xFFF8-0xFFFF, 0x0FFFFFF8-0x0FFFFFFF after
// masking a FAT32 entry with 0x0FFFFFFF), a bad-cluster mark, a free entry or
// an entry outside 2..E-1.
std::optional<uint32_t> NextFatCluster(const PartitionEntry& partition, uint32_t cluster);
// Whether the FAT the partition's tree loaded marks cluster free (2 <= C < E);
// false when no FAT is loaded.
bool IsFreeCluster(const PartitionEntry& partition, uint64_t cluster);
// How many of the count clusters from cluster on, one after the other, are
// free (free) or not free (!free) as IsFreeCluster tells.
uint64_t ClustersWhileFree(const PartitionEntry& partition, uint64_t cluster, uint64_t count, bool free);

// Where cluster C begins (absolute 512-byte sector, or byte position);
// nullopt on overflow.
std::optional<uint64_t> ClusterSector(const PartitionEntry& partition, uint64_t cluster);
std::optional<uint64_t> FatClusterPosition(const PartitionEntry& partition, uint64_t cluster);
// Bytes of one cluster: sectorsPerCluster 512-byte sectors.
uint64_t FatClusterBytes(const PartitionEntry& partition);

}  // namespace velmora
