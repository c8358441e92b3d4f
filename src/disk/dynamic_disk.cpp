#include "disk/dynamic_disk.h"

#include <algorithm>

#include "disk/ldm_database.h"
#include "disk/volume_reader.h"

namespace velmora {
namespace {

// A volume is one entry per component (a mirror has two), its extents the
// partition records below the component in database order.
PartitionEntry ComponentEntry(const LdmComponent& component, const LdmRecords& records,
                              const LdmPrivateHeader& header) {
    PartitionEntry entry;
    entry.name = component.name;
    entry.startSector = 0;
    entry.tableLevel = 1;
    entry.source.sourceKind = component.layout;
    entry.source.stripeSectors = component.stripeSectors;
    auto volume = std::find_if(records.volumes.begin(), records.volumes.end(),
                               [&](const LdmVolume& v) { return v.objectId == component.parentId; });
    if (volume != records.volumes.end()) {
        entry.kind = volume->partitionType;
        entry.sectorCount = volume->size;
        entry.driveLetter = volume->driveHint;
    }
    for (const auto& part : records.partitions) {
        if (part.parentId != component.objectId) continue;
        if (entry.source.members.size() > UINT8_MAX) break;
        VolumeMember member;
        member.memberIndex = static_cast<uint8_t>(entry.source.members.size());
        if (__builtin_add_overflow(header.logicalDiskStart, part.start, &member.startSector)) continue;
        member.sectorCount = part.size;
        for (const auto& [number, disk] : records.disks) {
            if (disk.objectId == part.diskId) {
                std::copy(disk.diskId.begin(), disk.diskId.end(), member.memberDiskId);
                break;
            }
        }
        entry.source.members.emplace(member.memberIndex, member);
    }
    return entry;
}

}  // namespace

void AssignMemberDevicePaths(DiskEntry& group, const DiskEntry& drive) {
    for (auto& partition : group.partitions) {
        for (auto& [index, member] : partition.source.members) {
            if (LdmGuidDigits(member.memberDiskId) == drive.memberDiskId) member.devicePath = drive.path;
        }
    }
}

bool ReadDynamicDisk(DiskList& disks, DiskEntry& drive, const platform::DeviceHandle& device) {
    auto header = ReadPrivateHeaders(device);
    if (!header) return false;
    DiskEntry group;
    group.entryKind = kGroupEntryKind;
    group.path = header->groupName;
    group.diskNumberText = header->groupName;
    group.groupId = LdmGuidDigits(header->groupId);
    drive.groupId += group.groupId;
    drive.memberDiskId += LdmGuidDigits(header->diskId);
    auto database = ReadDatabaseHeader(device, *header);
    if (!database) return false;

    auto known = std::find_if(disks.begin(), disks.end(), [&](const DiskEntry& d) {
        return d.entryKind == kGroupEntryKind && d.groupId == group.groupId;
    });
    if (known != disks.end()) {
        AssignMemberDevicePaths(*known, drive);
        return true;
    }
    auto records = ReadLdmRecords(device, *header, *database);
    if (!records) return false;
    for (const auto& component : records->components) {
        group.partitions.push_back(ComponentEntry(component, *records, *header));
    }
    for (const auto& other : disks) {
        if (other.entryKind != kGroupEntryKind && other.groupId == group.groupId) {
            AssignMemberDevicePaths(group, other);
        }
    }
    AssignMemberDevicePaths(group, drive);
    disks.push_back(std::move(group));
    return true;
}

}  // namespace velmora
