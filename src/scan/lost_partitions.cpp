/*
 * Runs the probes and then one sweep over a single shared SearchDisk, so the sweep's duplicate
 * check also sees what the probes listed.
 */
#include "scan/lost_partitions.h"

#include <algorithm>

#include "scan/lost_partition_chains.h"
#include "scan/lost_partition_sweeps.h"

namespace velmora {

int SearchLostPartitions(DiskEntry& disk, LostPartitionMode mode, ProgressContext& progress,
                         const DeviceOpener& open) {
    auto device = open(disk.path, nullptr);
    if (!device) return 0;
    return SearchLostPartitions(disk, *device, mode, progress);
}

int SearchLostPartitions(DiskEntry& disk, const platform::DeviceHandle& device, LostPartitionMode mode,
                         ProgressContext& progress) {
    BadRangeWatch badRanges(progress);
    lost::SearchDisk search(disk, device, progress);
    lost::ForwardBootChain(search);
    lost::BackwardNtfsChain(search);
    lost::DefaultMftProbe(search);

    // Only the low 8 bits count as heads; a geometry the disk did not give
    // falls back to the usual one.
    lost::CylinderGeometry geometry;
    // A value of 256 has zero low bits and keeps the default 255, so the division below never
    // meets a zero.
    if ((disk.tracksPerCylinder & 0xFF) != 0) geometry.heads = disk.tracksPerCylinder & 0xFF;
    if (disk.sectorsPerTrack != 0) geometry.sectorsPerTrack = disk.sectorsPerTrack;
    // Rounds down to whole cylinders: 1,000,000 sectors at 255 heads and 63 sectors give 62, which
    // keeps each cylinder's first sector on the disk.
    geometry.cylinders = search.sectors() / geometry.heads / geometry.sectorsPerTrack;
    // The stored field saturates instead of wrapping; the sweep uses the full 64-bit count.
    disk.cylinders = static_cast<uint32_t>(std::min<uint64_t>(geometry.cylinders, UINT32_MAX));

    progress.SetStatus(StatusId::kNone);
    if (mode == LostPartitionMode::kQuick) {
        lost::QuickCylinderScan(search, geometry, progress);
        return 1;
    }
    return lost::PreciseSectorScan(search, progress) ? 1 : 0;
}

}  // namespace velmora
