#include "disk/image_file.h"

#include <filesystem>

#include "disk/partition_tables.h"

namespace velmora {

bool OpenImageFile(DiskList& disks, const std::string& path, platform::OpenError* error, const DeviceOpener& open) {
    auto device = open(path, error);
    if (!device) return false;
    DiskEntry disk;
    std::error_code ec;
    auto full = std::filesystem::absolute(path, ec);
    disk.path = ec ? path : full.lexically_normal().string();
    disk.vendorId = std::filesystem::path(disk.path).filename().string();
    disk.sizeBytes = device->Size().value_or(0);
    disk.deviceSectorSize = device->SectorSize().value_or(0);
    ReadPartitionTables(disks, disk, *device);
    disk.tracksPerCylinder = 255;
    disk.sectorsPerTrack = 63;
    disk.cylinders = static_cast<uint32_t>(disk.sizeBytes / 512 / 255 / 63);
    disks.push_back(std::move(disk));
    return true;
}

}  // namespace velmora
