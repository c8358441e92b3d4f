// An NTFS volume filling the disk: the tree from the MFT sweep, then from the
// records found among the placed sectors, and the data of the files (resident,
// runs, sparse and compressed).
#include <vector>

#include "disk/boot_sectors.h"
#include "fs/ntfs/ntfs_file_data.h"
#include "fs/ntfs/ntfs_tree_build.h"
#include "fuzz_disk.h"

namespace {

void BuildAndRead(velmora::DiskEntry& disk, velmora::PartitionEntry& partition, const velmora::VolumeReader& reader) {
    using namespace velmora;
    ProgressContext progress;
    if (!OpenNtfsVolume(disk, partition, reader, progress)) return;
    const NtfsTree& tree = *partition.tree.Get<NtfsTree>();
    std::vector<uint8_t> buffer(64 * 1024);
    fuzz::ForEachNode<NtfsNode>({&tree.root, &tree.orphan}, 256, [&](const NtfsNode& node) {
        ReadNtfsFileData(buffer.size(), partition, reader, node, buffer);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    std::vector<uint64_t> placed;
    auto device = fuzz::UnpackDisk({data, size}, uint64_t{1} << 17, &placed);
    DiskEntry disk = fuzz::MemoryDiskEntry(device);
    std::vector<uint64_t> records;
    for (uint64_t sector : placed)
        if (device.ReadBytes(sector * 512, 4) == std::vector<uint8_t>{'F', 'I', 'L', 'E'}) records.push_back(sector);
    auto reader = fuzz::DirectReader(std::move(device));
    PartitionEntry& partition = disk.partitions.emplace_back();
    partition.sectorCount = disk.sizeBytes / 512;
    partition.kind = fs_kind::kNtfs;
    BuildAndRead(disk, partition, reader);

    // Long enough for a record of 4096 bytes.
    for (uint64_t sector : records) disk.FoundMftAreas.insert({sector, 8});
    BuildAndRead(disk, partition, reader);
    return 0;
}
