// A FAT file's data as it lies on the volume: the cluster chain through the
// loaded FAT, the position of a cluster, and the viewers' read of a file's
// first bytes. Reading only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "disk/disk_model.h"
#include "disk/volume_reader.h"

namespace velmora {

// Clusters 0 and 1 are FAT bookkeeping; file data begins at cluster 2.
constexpr uint32_t kFirstDataCluster = 2;

// Bytes of one FAT entry: 2 for FAT16 kinds, 4 for FAT32 kinds, 0 otherwise.
unsigned FatEntryWidth(FsKind kind);

// E: the entries one FAT copy holds, limited to the loaded table when there
// is one. Valid clusters are 2 <= C < E.
uint64_t FatEntryCount(const PartitionEntry& partition);

// bytesPerSector x sectorsPerCluster.
uint64_t FatClusterBytes(const PartitionEntry& partition);

// The read position of a cluster: (clusterBase + cluster x sectorsPerCluster)
// x bytesPerSector; nullopt on overflow.
std::optional<uint64_t> FatClusterPosition(const PartitionEntry& partition, uint64_t cluster);

struct ClusterRun {
    uint32_t first = 0;
    uint32_t count = 0;
};

// Follows the chain from first through fatTable, handing each run of
// consecutive clusters to visit (false stops). It ends at an end mark
// (0xFFF8-0xFFFF, or 0x0FFFFFF8-0x0FFFFFFF after masking a FAT32 entry with
// 0x0FFFFFFF), a bad-cluster mark, a free entry, an entry outside 2..E-1,
// after maxClusters clusters, or after E steps, so a looping chain ends too.
// A first cluster outside 2..E-1 gives no run.
void ForEachChainRun(const PartitionEntry& partition, uint32_t first, uint64_t maxClusters,
                     const std::function<bool(ClusterRun)>& visit);

// Fills buffer (zeroed first) with the first min(count, size) bytes of the
// node's data, rounded up to whole 512-byte sectors and limited to the buffer.
// A live file is read along its chain when the FAT is loaded and the request
// spans a cluster; otherwise, and for deleted files whose chain was freed,
// contiguously from the first cluster. Returns the bytes placed.
uint64_t ReadFatFileData(uint64_t count, const PartitionEntry& partition, const VolumeReader& reader,
                         const FatNode& node, std::span<uint8_t> buffer);

}  // namespace velmora
