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
#include "fs/fat/fat_layout.h"
#include "fs/fat/fat_tree.h"

namespace velmora {

struct ClusterRun {
    uint32_t first = 0;
    uint32_t count = 0;
};

// Clusters C < limit lie inside both the FAT and the partition.
uint64_t FatVolumeClusterLimit(const PartitionEntry& partition);

// Follows the chain from first through fatTable, handing each run of
// consecutive clusters to visit (false stops). It ends at an end mark
// (0xFFF8-0xFFFF, or 0x0FFFFFF8-0x0FFFFFFF after masking a FAT32 entry with
// 0x0FFFFFFF), a bad-cluster mark, a free entry, an entry outside 2..E-1,
// after maxClusters clusters, or before a cluster it passed already. A first
// cluster outside 2..E-1 gives no run. Returns whether the chain came back to
// a cluster it passed.
bool ForEachChainRun(const PartitionEntry& partition, uint32_t first, uint64_t maxClusters,
                     const std::function<bool(ClusterRun)>& visit);

struct FreeRunsOutcome {
    uint64_t clusters = 0;  // handed to visit
    uint64_t skipped = 0;   // in use, stepped over between them
};

// A deleted file's clusters as deletion left them: from first upwards, the
// clusters the loaded FAT marks free, in runs to visit (false stops), until
// maxClusters were handed or the volume ends. Clusters in use are stepped
// over: they hold other files now.
FreeRunsOutcome ForEachFreeRun(const PartitionEntry& partition, uint32_t first, uint64_t maxClusters,
                               const std::function<bool(ClusterRun)>& visit);

// Whether a file's data is followed along its chain: a live file, with the
// FAT loaded, that the walk from the root reached. The folders under
// "零散目录" were found by a scan beside the FAT, which says nothing of them.
bool FollowsFatChain(const PartitionEntry& partition, const FatNode& node);

// Fills buffer (zeroed first) with the first min(count, size) bytes of the
// node's data, rounded up to whole 512-byte sectors and limited to the buffer.
// A file is read along its chain when FollowsFatChain and the request spans
// a cluster; otherwise (deleted files among them, whose chain was freed)
// contiguously from the first cluster. Returns the bytes placed.
uint64_t ReadFatFileData(uint64_t count, const PartitionEntry& partition, const VolumeReader& reader,
                         const FatNode& node, std::span<uint8_t> buffer);

}  // namespace velmora
