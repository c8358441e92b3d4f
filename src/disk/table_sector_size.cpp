/*
 * Decides whether a partition table counts in 512-byte or 4096-byte sectors by trying both. Gather
 * interprets the same table once per size and records what fits; FindTableSectorSize then compares
 * the two results, strongest evidence first. A test on which both sizes agree says nothing, so the
 * next one is asked. The caller's reported size is used only when no test separates them.
 */
#include "disk/table_sector_size.h"

#include <array>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"
#include "disk/partition_parser.h"
#include "disk/volume_identity.h"

namespace velmora {
namespace {

constexpr std::array<uint32_t, 2> kSizes = {512, 4096};
constexpr uint8_t kTypeGptProtective = 0xEE;

// What the first sectors show when read in sectors of unit bytes.
struct Evidence {
    bool gpt = false;
    int slotsOnVolumes = 0;
    bool protectiveFits = false;
};

bool IsExtendedType(uint8_t type) { return type == 0x05 || type == 0x0F; }

// A throwaway disk entry carries the trial size into the parser, so block numbers are turned into
// bytes with unit and the real disk's entry is not touched.
Evidence Gather(const platform::DeviceHandle& device, uint64_t sizeBytes, uint32_t unit, ByteView mbr) {
    DiskList none;
    DiskEntry disk;
    disk.sizeBytes = sizeBytes;
    disk.sectorSize = unit;
    PartitionParser parser{none, disk, device};
    Evidence found;
    found.gpt = HasIntactGptHeader(parser, 1);
    // Without the signature the four slots mean nothing, but a GPT header already found still
    // counts.
    if (!HasBootSignature(mbr.Sub(0, kSectorSize))) return found;
    for (uint64_t i = 0; i < 4; ++i) {
        const uint64_t at = 446 + 16 * i;
        const uint8_t type = mbr.U8(at + 4);
        const uint64_t start = mbr.U32(at + 8), count = mbr.U32(at + 12);
        if (type == 0 || count == 0) continue;
        if (type == kTypeGptProtective) {
            // From sector 1 to the disk's last, or all ones past 2^32 sectors.
            uint64_t blocks = parser.DiskBlocks();
            // On a 1 GiB disk a count of 2097151 fits the 2097152 blocks of 512 bytes, not the
            // 262144 blocks of 4096. Both sides are 64-bit, so count + 1 cannot wrap.
            found.protectiveFits |= start == 1 && (count + 1 == blocks || (count == 0xFFFFFFFF && blocks > count));
            continue;
        }
        // Sector 0 is the table itself, at the same byte in either size, so it proves nothing.
        if (start == 0) continue;
        if (IsExtendedType(type)) {
            found.slotsOnVolumes += HasBootSignature(parser.ReadBlocks(start, kSectorSize)) ? 1 : 0;
        } else {
            // IdentifyVolume answers kUnknown for fewer than 2048 bytes.
            found.slotsOnVolumes += IdentifyVolume(parser.ReadBlocks(start, 2048)) != VolumeFamily::kUnknown ? 1 : 0;
        }
    }
    return found;
}

}  // namespace

uint32_t FindTableSectorSize(const platform::DeviceHandle& device, uint64_t sizeBytes, uint32_t reported) {
    const uint32_t fallback = reported == 4096 ? 4096 : 512;
    auto head = device.ReadBytes(0, kSectorSize);
    ByteView mbr(head);
    std::array<Evidence, 2> seen = {Gather(device, sizeBytes, kSizes[0], mbr), Gather(device, sizeBytes, kSizes[1], mbr)};
    if (seen[0].gpt != seen[1].gpt) return seen[0].gpt ? kSizes[0] : kSizes[1];
    if (seen[0].slotsOnVolumes != seen[1].slotsOnVolumes) {
        return seen[0].slotsOnVolumes > seen[1].slotsOnVolumes ? kSizes[0] : kSizes[1];
    }
    if (seen[0].protectiveFits != seen[1].protectiveFits) return seen[0].protectiveFits ? kSizes[0] : kSizes[1];
    if (IdentifyVolume(device.ReadBytes(0, 2048)) != VolumeFamily::kUnknown && BootSectorBytes(head) == 4096) {
        return 4096;
    }
    return fallback;
}

}  // namespace velmora
