// State shared by the MBR, EBR and GPT walks of one disk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "disk/disk_model.h"
#include "disk/volume_identity.h"
#include "platform/device_handle.h"

namespace velmora {

struct PartitionParser {
    DiskList& disks;
    DiskEntry& disk;
    const platform::DeviceHandle& device;
    int counter = 0;  // N: the number of the next "Partition%d"

    uint64_t DiskSectors() const { return disk.sizeBytes / 512; }
    // The disk's size in the sectors its table counts in.
    uint64_t DiskBlocks() const { return disk.sizeBytes / disk.sectorSize; }
    // 512-byte sectors per sector of the table.
    uint64_t Factor() const { return disk.sectorSize / 512; }
    // A position or count of the table in 512-byte sectors; nullopt past 64 bits.
    std::optional<uint64_t> ToSectors(uint64_t blocks) const;
    // Sectors from start to the disk's end; unbounded when the size is unknown.
    uint64_t SectorsLeft(uint64_t start) const;
    std::vector<uint8_t> ReadSectors(uint64_t sector, size_t bytes) const;
    // bytes from the table's sector block on.
    std::vector<uint8_t> ReadBlocks(uint64_t block, size_t bytes) const;
    std::string NumberedName() const { return "Partition" + std::to_string(counter); }
};

// Sets what the volume whose first 2048 bytes are head holds: the kind (by
// FamilyKind from the table's typeKind), the label, the ext version, the HFS
// fields. A Linux type (0x83) whose superblock fails the test still takes
// kind 131 and the version its feature words give. The family found.
VolumeFamily ProbeVolume(PartitionParser& parser, PartitionEntry& entry, std::span<const uint8_t> head,
                         FsKind typeKind);

// Whether the GPT header at block (in the table's sectors) reads whole and its signature, size,
// CRC-32 and own position check out.
bool HasIntactGptHeader(const PartitionParser& parser, uint64_t block);

// Reads the GPT whose header is at headerBlock (in the table's sectors, as
// every position of the GPT) and appends its entries. The
// primary header and entry array are used when they read whole and their
// CRC-32s hold; otherwise the backup at the disk's last sector (or where the
// primary header says it lies) when it checks out; otherwise the primary as it
// stands. Entries with a zero type or first sector are holes, not the end. Of
// an array above 128 entries only those that fit before the first usable
// sector are walked.
// False when the table is unusable and parsing of the disk must stop.
bool ReadGuidPartitionTable(PartitionParser& parser, uint64_t headerBlock);

}  // namespace velmora
