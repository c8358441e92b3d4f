// Format recovery: the sweep for folder sectors, then the tree built from the
// folders it found.
#include "disk/boot_sectors.h"
#include "fs/fat/fat_volume.h"
#include "fs/fat/format_scan.h"
#include "fuzz_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    auto device = fuzz::UnpackDisk({data, size}, uint64_t{1} << 14);
    DiskEntry disk = fuzz::MemoryDiskEntry(device);
    // Must be read before the device is moved into the reader below.
    bool fat32 = IsFat32BootSector(device.ReadBytes(0, 512));
    auto reader = fuzz::DirectReader(std::move(device));
    ProgressContext progress;
    uint64_t sectors = disk.sizeBytes / 512;
    // The null partition goes with a range covering the whole disk. What the scan finds is kept in
    // disk, which OpenFatVolume receives afterwards, so the scan has to come first and both calls
    // need the same entry.
    ScanFormattedFat(disk, nullptr, reader, progress, 0, sectors);
    PartitionEntry& partition = disk.partitions.emplace_back();
    partition.sectorCount = sectors;
    partition.kind = fat32 ? fs_kind::kFat32 : fs_kind::kFat16;
    OpenFatVolume(partition, disk, reader, fat32, progress);
    return 0;
}
