// Dynamic disks: the volumes of a disk group, read from the database that
// each member drive carries, become the partitions of one group entry whose
// volumes are read through their member extents.
#pragma once

#include <string>
#include <vector>

#include "disk/disk_model.h"
#include "platform/device_handle.h"

namespace velmora {

// For an MBR slot of type 0x42 on drive (filled, not yet in disks). The first
// member drive of a group appends the group entry with its volumes to disks;
// every member drive then gives the volumes' members on it its path. False
// when the drive's database cannot be read (the drive keeps its other entries).
bool ReadDynamicDisk(DiskList& disks, DiskEntry& drive, const platform::DeviceHandle& device);

// Sets the device path of every member of group whose disk identifier is the drive's.
void AssignMemberDevicePaths(DiskEntry& group, const DiskEntry& drive);

// A member drive of a group that is not present, and what that does to the
// volumes with an extent on it (indexes into the group's partition list).
struct MissingMember {
    std::string diskId;  // the drive's disk identifier as GUID text
    std::vector<size_t> rebuilt;     // RAID-5 volumes missing only this member: read whole from the others
    std::vector<size_t> incomplete;  // the others: zeros where they lie on the drive
};

// The missing member drives of group's volumes, each once, in the order the
// volumes name them.
std::vector<MissingMember> MissingMembers(const DiskEntry& group);

}  // namespace velmora
