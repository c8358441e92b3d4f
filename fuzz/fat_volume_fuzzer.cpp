// A FAT16 or FAT32 volume filling the disk: its layout, its tree with the
// deleted entries, and the data of its files.
#include <vector>

#include "disk/boot_sectors.h"
#include "fs/fat/fat_file_data.h"
#include "fs/fat/fat_volume.h"
#include "fuzz_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    auto device = fuzz::UnpackDisk({data, size}, uint64_t{1} << 17);
    DiskEntry disk = fuzz::MemoryDiskEntry(device);
    bool fat32 = IsFat32BootSector(device.ReadBytes(0, 512));
    PartitionEntry& partition = disk.partitions.emplace_back();
    partition.sectorCount = disk.sizeBytes / 512;
    partition.kind = fat32 ? fs_kind::kFat32 : fs_kind::kFat16;
    auto reader = fuzz::DirectReader(std::move(device));
    ProgressContext progress;
    if (!OpenFatVolume(partition, disk, reader, fat32, progress)) return 0;
    const FatTree& tree = *partition.tree.Get<FatTree>();
    std::vector<uint8_t> buffer(64 * 1024);
    fuzz::ForEachNode<FatNode>({&tree.root, &tree.orphan}, 256, [&](const FatNode& node) {
        ReadFatFileData(buffer.size(), partition, reader, node, buffer);
    });
    return 0;
}
