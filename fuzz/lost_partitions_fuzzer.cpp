// The lost-partition search: the boot-sector chains and the cylinder sweep
// over a disk of up to 2 GiB, and the sector-by-sector sweep over small disks.
#include "fuzz_disk.h"
#include "scan/lost_partitions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    auto device = fuzz::UnpackDisk({data, size}, uint64_t{1} << 22);
    DiskEntry disk = fuzz::MemoryDiskEntry(device);
    ProgressContext progress;
    SearchLostPartitions(disk, device, LostPartitionMode::kQuick, progress);
    if (disk.sizeBytes <= (uint64_t{8} << 20)) {
        DiskEntry precise = fuzz::MemoryDiskEntry(device);
        SearchLostPartitions(precise, device, LostPartitionMode::kPrecise, progress);
    }
    return 0;
}
