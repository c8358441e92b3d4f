/*
 * Builds a FAT16 or FAT32 volume as one flat byte image, and beside it the partition record and
 * node tree that describe the same volume. The constructor works out the geometry first, since the
 * boot sector, the partition fields and every later cluster offset derive from it. After that
 * SetEntry and Chain edit the allocation table, Put lays file data into clusters, and Gather
 * collects the bytes expected back. The table exists three times, twice in the image and once in
 * the tree, and SetEntry keeps the three equal.
 */
#include "support/fat_volume.h"

#include <memory>
#include <stdexcept>

namespace velmora::test {
namespace {

// Bytes of value above width are dropped; at() throws when a write would leave the buffer.
void PutLe(std::vector<uint8_t>& bytes, uint64_t at, uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

FatVolume::FatVolume(const FatVolumeShape& shape) : shape_(shape) {
    // Integer division, so rootEntries should be a multiple of 16 to fill whole sectors: the
    // default 512 entries take 32.
    uint64_t rootSectors = shape.fat32 ? 0 : uint64_t{shape.rootEntries} * 32 / 512;
    uint64_t firstDataSector = shape.reservedSectors + 2ull * shape.fatSectors + rootSectors;
    // With the FAT16 defaults the data starts at sector 4 + 32 + 32 = 68 of the volume, which is
    // 68 + 256 * 4 = 1092 sectors long.
    uint64_t volumeSectors = firstDataSector + uint64_t{shape.clusterCount} * shape.sectorsPerCluster;
    image_.assign((shape.partitionStart + volumeSectors) * 512, 0);
    fatByteOffset_ = (shape.partitionStart + shape.reservedSectors) * 512;

    uint64_t boot = shape.partitionStart * 512;
    image_[boot] = 0xEB;
    image_[boot + 1] = 0x3C;
    image_[boot + 2] = 0x90;
    PutLe(image_, boot + 11, 512, 2);
    image_[boot + 13] = static_cast<uint8_t>(shape.sectorsPerCluster);
    PutLe(image_, boot + 14, shape.reservedSectors, 2);
    image_[boot + 16] = 2;
    // The 32-bit total is used for both types; the 16-bit total at offset 19 stays zero, which
    // tells a parser to look here.
    PutLe(image_, boot + 32, volumeSectors, 4);
    if (shape.fat32) {
        PutLe(image_, boot + 36, shape.fatSectors, 4);
        PutLe(image_, boot + 44, 2, 4);
    } else {
        PutLe(image_, boot + 17, shape.rootEntries, 2);
        PutLe(image_, boot + 22, shape.fatSectors, 2);
    }
    PutLe(image_, boot + 510, 0xAA55, 2);

    PartitionEntry& p = partition_;
    p.kind = shape.fat32 ? fs_kind::kFat32 : fs_kind::kFat16;
    p.startSector = shape.partitionStart;
    p.sectorCount = volumeSectors;
    p.bytesPerSector = 512;
    p.sectorsPerCluster = shape.sectorsPerCluster;
    p.fatSectors = shape.fatSectors;
    p.fatLayout.reservedSectors = shape.reservedSectors;
    p.fatLayout.fatCount = 2;
    // Counted from the start of the volume, whereas clusterBase below counts from the start of the
    // image.
    p.fatLayout.rootStart = shape.reservedSectors + 2ull * shape.fatSectors;
    p.fatLayout.rootEntries = shape.fat32 ? 0 : shape.rootEntries;
    p.fatLayout.rootCluster = shape.fat32 ? 2 : 0;
    // Cluster 2 begins at the first data sector: after the root region on FAT16.
    p.clusterBase = shape.partitionStart + firstDataSector - 2ull * shape.sectorsPerCluster;
    FatTree& tree = p.tree.Renew<FatTree>();
    tree.fatTable.assign(uint64_t{shape.fatSectors} * 512, 0);
    tree.root.name = "根目录";
    tree.root.SetKind(NodeKind::kDirectory);
    tree.root.firstCluster = shape.fat32 ? 2 : 0;
    tree.orphan.name = "零散目录";
    tree.orphan.SetKind(NodeKind::kDirectory);
    // SetEntry writes through the tree's table and fatByteOffset_, so both must be set up by now.
    // Other entries stay zero, meaning free, including that of the FAT32 root cluster 2 until a
    // test chains it.
    SetEntry(0, shape.fat32 ? 0x0FFFFFF8 : 0xFFF8);
    SetEntry(1, shape.fat32 ? 0x0FFFFFFF : 0xFFFF);
}

// With the FAT16 defaults clusterBase is 63 + 68 - 8 = 123, so cluster 2 lies at (123 + 2 * 4) *
// 512 = 67072.
uint64_t FatVolume::ClusterOffset(uint32_t cluster) const {
    return (partition_.clusterBase + uint64_t{cluster} * shape_.sectorsPerCluster) * 512;
}

void FatVolume::SetEntry(uint32_t cluster, uint32_t value) {
    unsigned width = shape_.fat32 ? 4 : 2;
    // The tree's table goes first: a cluster past its end throws here, before the write could
    // spill from one image copy into the next.
    PutLe(partition_.tree.Get<FatTree>()->fatTable, uint64_t{cluster} * width, value, width);
    for (int copy = 0; copy < 2; ++copy)
        PutLe(image_, fatByteOffset_ + static_cast<uint64_t>(copy) * shape_.fatSectors * 512 + uint64_t{cluster} * width, value,
              width);
}

// {5, 6, 9} sets FAT[5] = 6, FAT[6] = 9 and FAT[9] to the end mark. An empty list changes nothing.
void FatVolume::Chain(const std::vector<uint32_t>& clusters) {
    for (size_t i = 0; i < clusters.size(); ++i)
        SetEntry(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : (shape_.fat32 ? 0x0FFFFFFF : 0xFFFF));
}

void FatVolume::Put(uint32_t cluster, const std::vector<uint8_t>& data, uint64_t offsetInCluster) {
    uint64_t at = ClusterOffset(cluster) + offsetInCluster;
    // std::copy does not check its destination, so the end is tested before anything is written.
    if (at + data.size() > image_.size()) throw std::out_of_range("data past the volume");
    std::copy(data.begin(), data.end(), image_.begin() + static_cast<ptrdiff_t>(at));
}

std::vector<uint8_t> FatVolume::Gather(const std::vector<uint32_t>& clusters, uint64_t size) const {
    std::vector<uint8_t> result;
    for (uint32_t cluster : clusters) {
        auto begin = image_.begin() + static_cast<ptrdiff_t>(ClusterOffset(cluster));
        result.insert(result.end(), begin, begin + static_cast<ptrdiff_t>(ClusterBytes()));
    }
    // Cuts the slack of the last cluster; a size beyond the clusters given pads with zeros
    // instead.
    result.resize(size);
    return result;
}

VolumeReader FatVolume::Reader() const {
    return VolumeReader(std::make_shared<const platform::DeviceHandle>(platform::DeviceHandle::FromBytes(image_)));
}

std::vector<uint8_t> PatternBytes(uint64_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

FatNode& AddFatNode(FatNode& parent, const std::string& name, NodeKind kind, uint32_t firstCluster, uint32_t size) {
    FatNode node;
    node.name = name;
    node.SetKind(kind);
    node.firstCluster = firstCluster;
    node.size = size;
    // The node keeps a plain pointer, so parent must stay at its address while the child is in
    // use.
    node.parent = &parent;
    if (IsFolderKind(kind)) return parent.children.emplace_front(std::move(node));
    return parent.children.emplace_back(std::move(node));
}

// The year needs 1980 to 2107 to fit its seven bits. 2024-03-15 gives 44 << 9 | 3 << 5 | 15 =
// 0x586F.
uint16_t FatDate(int year, int month, int day) {
    return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}

// Seconds are stored in steps of two: 13:45:31 gives 0x6DAF, which reads back as 13:45:30.
uint16_t FatTime(int hour, int minute, int second) {
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

uint64_t Checksum(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

}  // namespace velmora::test
