// The partition tables of a disk: MBR with its EBR chain, GPT, and the tests
// that follow (LVM2 labels, Apple maps, dynamic disks, whole-disk volumes).
#include "disk/partition_tables.h"
#include "fuzz_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    auto device = fuzz::UnpackDisk({data, size}, uint64_t{1} << 32);
    DiskList disks;
    DiskEntry disk = fuzz::MemoryDiskEntry(device);
    ReadPartitionTables(disks, disk, device);
    disks.push_back(std::move(disk));
    for (const DiskEntry& entry : disks) {
        PartitionRowTexts(entry);
        for (const PartitionEntry& partition : entry.partitions) FileTypeText(partition);
    }
    return 0;
}
