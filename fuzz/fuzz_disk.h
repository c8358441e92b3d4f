// The disk a fuzzer hands the engines: a few placed sectors on an otherwise
// zero disk, so small inputs reach structures far apart (a backup boot
// sector at the end, an EBR chain, an MFT at cluster 4).
//
// Packed layout, little-endian:
//   u32  disk size in sectors (raised to cover every placed sector, then
//        clamped to the target's maximum)
//   then runs until the input ends:
//   u32  first sector
//   u16  sector count N
//   N × 512 bytes (a run cut short by the input's end is zero after it)
// A later run wins over an earlier one; sectors past the maximum are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "disk/disk_model.h"
#include "disk/volume_reader.h"
#include "platform/device_handle.h"

namespace velmora::fuzz {

// The device the packed input describes, at most maxSectors sectors long;
// placed, when given, receives the sectors the input placed, in order.
platform::DeviceHandle UnpackDisk(std::span<const uint8_t> input, uint64_t maxSectors,
                                  std::vector<uint64_t>* placed = nullptr);

// The reader of a partition on device.
VolumeReader DirectReader(platform::DeviceHandle device);

// Visits at most limit nodes of a file tree below tops, depth first; the
// trees are the engines' own, so no visit loops.
template <typename Node, typename Visit>
void ForEachNode(std::initializer_list<const Node*> tops, size_t limit, Visit visit) {
    std::vector<const Node*> stack(tops);
    while (!stack.empty() && limit-- > 0) {
        const Node* node = stack.back();
        stack.pop_back();
        visit(*node);
        for (const Node& child : node->children) stack.push_back(&child);
    }
}

// An image-file disk entry for device, with the size and geometry the
// enumeration would give it.
DiskEntry MemoryDiskEntry(const platform::DeviceHandle& device);

}  // namespace velmora::fuzz
