// The deep scan's sector rules over a small disk, then the volumes it found
// or rebuilt, opened as the browser would open them.
#include <memory>

#include "disk/volume_label.h"
#include "fs/fat/fat_volume.h"
#include "fs/ntfs/ntfs_tree_build.h"
#include "fuzz_disk.h"
#include "scan/deep_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    auto device = std::make_shared<const platform::DeviceHandle>(fuzz::UnpackDisk({data, size}, uint64_t{1} << 13));
    DiskEntry disk = fuzz::MemoryDiskEntry(*device);
    VolumeReader reader(device);
    ProgressContext progress;
    DeepScan(disk, reader, device.get(), progress, 0, disk.sizeBytes / 512, nullptr);
    int opened = 0;
    for (PartitionEntry& partition : disk.partitions) {
        if (++opened > 16) break;
        if (IsNtfsKind(partition.kind)) OpenNtfsVolume(disk, partition, reader, progress);
        else if (IsFat16Kind(partition.kind) || IsFat32Kind(partition.kind))
            OpenFatVolume(partition, disk, reader, IsFat32Kind(partition.kind), progress);
    }
    return 0;
}
