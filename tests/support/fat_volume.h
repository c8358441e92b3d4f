// A FAT16 or FAT32 volume laid out in memory for the save tests: boot sector,
// two FAT copies, the FAT16 root region and the data clusters, with the
// partition's geometry fields and fatTable set as the geometry engine sets
// them. Positions are 512-byte sectors unless a name says bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/disk_model.h"
#include "disk/volume_reader.h"
#include "fs/fat/fat_tree.h"

namespace velmora::test {

struct FatVolumeShape {
    bool fat32 = false;
    uint64_t partitionStart = 63;
    uint32_t sectorsPerCluster = 4;
    uint32_t reservedSectors = 4;
    uint32_t fatSectors = 16;     // one copy
    uint32_t rootEntries = 512;   // FAT16
    uint32_t clusterCount = 256;  // data clusters laid out after cluster 2
};

class FatVolume {
public:
    explicit FatVolume(const FatVolumeShape& shape);

    uint64_t ClusterBytes() const { return uint64_t{shape_.sectorsPerCluster} * 512; }
    // Byte offset of a cluster in the image.
    uint64_t ClusterOffset(uint32_t cluster) const;
    // Sets FAT[cluster] in both copies and in the partition's table.
    void SetEntry(uint32_t cluster, uint32_t value);
    // Links the clusters in order and ends the chain with an end mark.
    void Chain(const std::vector<uint32_t>& clusters);
    // Writes data from the start of cluster on (it may run into the next clusters).
    void Put(uint32_t cluster, const std::vector<uint8_t>& data, uint64_t offsetInCluster = 0);
    // The bytes of clusters in order, cut to size.
    std::vector<uint8_t> Gather(const std::vector<uint32_t>& clusters, uint64_t size) const;

    const std::vector<uint8_t>& Image() const { return image_; }
    PartitionEntry& Partition() { return partition_; }
    VolumeReader Reader() const;

private:
    FatVolumeShape shape_;
    std::vector<uint8_t> image_;
    PartitionEntry partition_;
    uint64_t fatByteOffset_ = 0;
};

// Distinct bytes for a test file: the pattern depends on seed and position.
std::vector<uint8_t> PatternBytes(uint64_t size, uint32_t seed);

// Adds a node below parent (folders at the front, files at the back).
FatNode& AddFatNode(FatNode& parent, const std::string& name, NodeKind kind, uint32_t firstCluster = 0,
                    uint32_t size = 0);

// FAT date and time words.
uint16_t FatDate(int year, int month, int day);
uint16_t FatTime(int hour, int minute, int second);

// FNV-1a of the bytes, to show an image is unchanged.
uint64_t Checksum(const std::vector<uint8_t>& bytes);

}  // namespace velmora::test
