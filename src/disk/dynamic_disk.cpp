/*
 * Turns the volume database of a dynamic-disk member into one group entry in the disk list and
 * links the volume extents to the drives that hold them. ReadDynamicDisk reads the headers, then
 * either finds the group already listed or builds it from the records with ComponentEntry.
 * AssignMemberDevicePaths matches drives to extents by disk identifier, so members may turn up in
 * any order. An extent whose drive has not turned up keeps an empty device path, and
 * MissingMembers reports from that.
 */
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
    // The volume has no position on a single disk; the members' start sectors carry that.
    entry.startSector = 0;
    entry.tableLevel = 1;
    entry.source.sourceKind = component.layout;
    entry.source.stripeSectors = component.stripeSectors;
    auto volume = std::find_if(records.volumes.begin(), records.volumes.end(),
                               [&](const LdmVolume& v) { return v.objectId == component.parentId; });
    // A component whose parent volume is not among the records keeps kind 0 and a sector count of
    // 0.
    if (volume != records.volumes.end()) {
        entry.kind = volume->partitionType;
        entry.sectorCount = volume->size;
        entry.driveLetter = volume->driveHint;
    }
    for (const auto& part : records.partitions) {
        if (part.parentId != component.objectId) continue;
        // Member indexes are one byte, so 256 extents, numbered 0 to 255, are the most an entry
        // can take.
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

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" of an identifier kept in text order.
std::string GuidText(const uint8_t (&id)[16]) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kDigits[id[i] >> 4];
        text += kDigits[id[i] & 15];
    }
    return text;
}

}  // namespace

void AssignMemberDevicePaths(DiskEntry& group, const DiskEntry& drive) {
    for (auto& partition : group.partitions) {
        for (auto& [index, member] : partition.source.members) {
            if (LdmGuidDigits(member.memberDiskId) == drive.memberDiskId) member.devicePath = drive.path;
        }
    }
}

std::vector<MissingMember> MissingMembers(const DiskEntry& group) {
    std::vector<MissingMember> missing;
    size_t volume = 0;
    for (const auto& partition : group.partitions) {
        size_t absent = 0;
        for (const auto& [index, member] : partition.source.members) absent += member.devicePath.empty();
        // Parity can replace exactly one absent member per volume. With three members, one absent
        // counts as rebuilt; with two absent, both go down as incomplete.
        bool rebuilt = absent == 1 && partition.source.sourceKind == source_kind::kStripedParity;
        for (const auto& [index, member] : partition.source.members) {
            if (!member.devicePath.empty()) continue;
            std::string id = GuidText(member.memberDiskId);
            auto known = std::find_if(missing.begin(), missing.end(), [&](const auto& m) { return m.diskId == id; });
            if (known == missing.end()) known = missing.insert(missing.end(), MissingMember{id, {}, {}});
            auto& volumes = rebuilt ? known->rebuilt : known->incomplete;
            // Volumes are visited in rising order, so comparing with the last index is enough to
            // list a volume once when several of its extents lie on the same drive.
            if (volumes.empty() || volumes.back() != volume) volumes.push_back(volume);
        }
        ++volume;
    }
    return missing;
}

bool ReadDynamicDisk(DiskList& disks, DiskEntry& drive, const platform::DeviceHandle& device) {
    auto header = ReadPrivateHeaders(device);
    if (!header) return false;
    DiskEntry group;
    group.entryKind = kGroupEntryKind;
    group.path = header->groupName;
    group.diskNumberText = header->groupName;
    group.groupId = LdmGuidDigits(header->groupId);
    // The drive gets its identifiers before the database is read. If that read fails, a later
    // member that builds the group still finds this drive by them once it is in disks.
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
    // drive is not in disks yet, so the loop above cannot have reached it.
    AssignMemberDevicePaths(group, drive);
    disks.push_back(std::move(group));
    return true;
}

}  // namespace velmora
