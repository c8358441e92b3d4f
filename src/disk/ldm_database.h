// The database of a dynamic disk: the private header copies, the database
// header and the record slots, as far as volumes are built from them.
// Integers on disk are big-endian.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/device_handle.h"

namespace velmora {

using LdmGuid = std::array<uint8_t, 16>;

struct LdmPrivateHeader {
    uint16_t versionMajor = 0;
    uint16_t versionMinor = 0;
    LdmGuid diskId{};
    LdmGuid groupId{};
    std::string groupName;
    uint64_t logicalDiskStart = 0;
    uint64_t logicalDiskSize = 0;
    uint64_t databaseStart = 0;
    uint64_t databaseSize = 0;
};

struct LdmDatabaseHeader {
    uint32_t lastSequence = 0;
    uint32_t slotSize = 0;
    uint32_t slotOffset = 0;
};

struct LdmComponent {
    uint64_t objectId = 0;
    std::string name;
    uint8_t layout = 0;  // 1 striped, 2 spanned or simple, 3 striped with parity
    uint64_t childCount = 0;
    uint64_t parentId = 0;
    uint16_t stripeSectors = 0;
};

struct LdmPartition {
    uint64_t objectId = 0;
    uint64_t start = 0;  // within the logical disk
    uint64_t volumeOffset = 0;
    uint64_t size = 0;
    uint64_t parentId = 0;
    uint64_t diskId = 0;
};

struct LdmVolume {
    uint64_t objectId = 0;
    std::string name;
    std::string volumeType;
    std::array<uint8_t, 16> state{};
    LdmGuid volumeId{};
    std::string driveHint;
    uint64_t size = 0;
    uint8_t partitionType = 0;
};

struct LdmDisk {
    uint64_t objectId = 0;
    std::string name;
    LdmGuid diskId{};  // zero for disk records that carry no identifier text
    std::string alternativeName;
};

struct LdmRecords {
    std::vector<LdmComponent> components;
    std::vector<LdmPartition> partitions;
    std::vector<LdmVolume> volumes;
    std::map<uint64_t, LdmDisk> disks;  // by the number after "Disk" in the name
    std::vector<std::string> groups;
};

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" to its 16 bytes in text order.
std::optional<LdmGuid> ParseLdmGuid(std::span<const uint8_t> text);
// Each byte as a decimal number, concatenated: the model's identifier text.
std::string LdmGuidDigits(std::span<const uint8_t> id);

std::optional<LdmPrivateHeader> ParsePrivateHeader(std::span<const uint8_t> sector);
// The header at sector 6, then the two copies at the end of the database,
// which must agree.
std::optional<LdmPrivateHeader> ReadPrivateHeaders(const platform::DeviceHandle& device);
std::optional<LdmDatabaseHeader> ReadDatabaseHeader(const platform::DeviceHandle& device,
                                                    const LdmPrivateHeader& header);
// Nullopt when the record area is larger than the database or cannot be read.
// Version-4 disk and group records raise "0x44" and "0x45" once each, after
// the parse.
std::optional<LdmRecords> ReadLdmRecords(const platform::DeviceHandle& device, const LdmPrivateHeader& header,
                                         const LdmDatabaseHeader& database);

}  // namespace velmora
