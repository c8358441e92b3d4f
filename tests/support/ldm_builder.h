// Writes member disks of a dynamic-disk group from the published database
// layout: an MBR slot of type 0x42, the private header at sector 6 and its two
// copies at the database end, the database header and 128-byte record slots.
// Every member carries the same records; each has its own disk identifier.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/disk_builder.h"

namespace velmora::test {

constexpr uint64_t kLdmDiskSectors = 8192;
constexpr uint64_t kLdmLogicalStart = 63;
constexpr uint64_t kLdmDatabaseStart = 6144;
constexpr uint64_t kLdmDatabaseSectors = 2048;
constexpr uint64_t kLdmLogicalSectors = kLdmDatabaseStart - kLdmLogicalStart;

// One record slot: the common header, then fields appended in order.
class LdmRecord {
public:
    LdmRecord(uint8_t type, uint8_t flags, uint64_t objectId, const std::string& name);

    LdmRecord& Number(uint64_t value);  // counted number, as few bytes as needed
    LdmRecord& Text(const std::string& text);  // counted text
    LdmRecord& Byte(uint8_t value);
    LdmRecord& Zeros(size_t count);
    LdmRecord& BigEndian64(uint64_t value);
    std::vector<uint8_t> Slot() const;  // 128 bytes

private:
    std::vector<uint8_t> bytes_;
};

LdmRecord LdmComponentRecord(uint64_t id, const std::string& name, uint8_t layout, uint64_t volumeId,
                             uint64_t children, uint16_t stripeSectors);
LdmRecord LdmPartitionRecord(uint64_t id, const std::string& name, uint64_t start, uint64_t sectors,
                             uint64_t componentId, uint64_t diskObjectId);
LdmRecord LdmVolumeRecord(uint64_t id, const std::string& name, uint64_t sectors, uint8_t partitionType,
                          const std::string& driveHint);
LdmRecord LdmDiskRecord(uint64_t id, const std::string& name, const std::string& guidText);

struct LdmGroupImage {
    std::string groupName = "TestGroup";
    std::string groupGuid = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
    std::vector<std::vector<uint8_t>> slots;  // the records, in database order

    // A member disk whose private headers name diskGuid.
    DiskImage Member(const std::string& diskGuid) const;
};

// Puts one private header copy at sector.
void PutPrivateHeader(DiskImage& image, uint64_t sector, const std::string& diskGuid, const std::string& groupGuid,
                      const std::string& groupName);

}  // namespace velmora::test
