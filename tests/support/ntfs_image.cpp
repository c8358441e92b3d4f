#include "support/ntfs_image.h"

#include "platform/device_handle.h"

namespace velmora::test {

HandNtfsVolume::HandNtfsVolume() {
    NtfsVolume volume{.totalSectors = kSectors - 1, .sectorsPerCluster = kSectorsPerCluster, .mftCluster = kMftCluster};
    PutNtfsBoot(image_, 0, volume);
    image_.PutBytes((kSectors - 1) * kSector, std::span(image_.bytes()).first(kSector));
    PutRecord(0, NamedRecord(0, 1, 5, "$MFT")
                     .NonResident({.runs = EncodeRuns({{kMftCluster, kMftClusters}}),
                                   .realSize = kMftClusters * kClusterBytes})
                     .End()
                     .Build());
    PutRecord(5, NamedRecord(5, 3, 5, ".").End().Build());
}

void HandNtfsVolume::PutRecord(uint64_t n, const std::vector<uint8_t>& record) {
    image_.PutBytes((kMftCluster * kSectorsPerCluster + 2 * n) * kSector, record);
}

void HandNtfsVolume::PutCluster(uint64_t cluster, std::span<const uint8_t> bytes) {
    image_.PutBytes(cluster * kClusterBytes, bytes);
}

PartitionEntry HandNtfsVolume::Partition() const {
    PartitionEntry partition;
    partition.kind = fs_kind::kNtfs;
    partition.name = "Partition0";
    partition.sectorCount = kSectors;
    return partition;
}

VolumeReader HandNtfsVolume::Reader() {
    return VolumeReader(std::make_shared<const platform::DeviceHandle>(
        platform::DeviceHandle::FromBytes(std::vector<uint8_t>(image_.bytes()))));
}

MftRecordBuilder NamedRecord(uint32_t number, uint16_t flags, uint64_t parent, const std::string& name, uint64_t t) {
    MftRecordBuilder record({.flags = flags, .recordNumber = number});
    record.StandardInformation({t, t + 1, t + 2, t + 3});
    record.FileName({.parentReference = parent, .name = name, .nameNamespace = 1, .times = {t, t, t, t}});
    return record;
}

}  // namespace velmora::test
