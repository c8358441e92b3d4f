// A small NTFS volume built in memory: a boot sector and its backup, an MFT
// of 64 records at cluster 4 with $MFT and the root folder, and room for
// records and clusters of the test's own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disk/disk_model.h"
#include "disk/volume_reader.h"
#include "support/disk_builder.h"
#include "support/mft_builder.h"

namespace velmora::test {

class HandNtfsVolume {
public:
    static constexpr uint8_t kSectorsPerCluster = 8;
    static constexpr uint64_t kClusterBytes = kSectorsPerCluster * kSector;
    static constexpr uint64_t kMftCluster = 4;
    static constexpr uint64_t kMftClusters = 16;  // 64 records
    static constexpr uint64_t kSectors = 8192;

    HandNtfsVolume();

    DiskImage& image() { return image_; }
    // The record at position n of the MFT's run.
    void PutRecord(uint64_t n, const std::vector<uint8_t>& record);
    void PutCluster(uint64_t cluster, std::span<const uint8_t> bytes);
    PartitionEntry Partition() const;
    VolumeReader Reader();

private:
    DiskImage image_{kSectors};
};

// A record with $STANDARD_INFORMATION (times t, t+1, t+2, t+3) and a Win32
// $FILE_NAME, ready for its $DATA.
MftRecordBuilder NamedRecord(uint32_t number, uint16_t flags, uint64_t parent, const std::string& name,
                             uint64_t t = 130000000000000000ull);

}  // namespace velmora::test
