// A file's data as its MFT record describes it: resident bytes, runs of
// clusters with sparse gaps, or compression units of 16 clusters. Reading
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "disk/disk_model.h"
#include "disk/volume_reader.h"
#include "fs/ntfs/mft_record.h"

namespace velmora {

// Clusters per compression unit.
constexpr uint64_t kCompressionUnitClusters = 16;

// Whether the file's data is stored in compression units.
bool IsCompressedData(const MftRecordInfo& record);

// Reads a compressed file one compression unit at a time: a unit with every
// cluster allocated is stored as it is, one with none is zeros, and one with
// fewer is LZNT1.
class CompressedFileReader {
public:
    CompressedFileReader(const VolumeReader& reader, const PartitionEntry& partition, const MftRecordInfo& record);
    uint64_t UnitBytes() const { return unitBytes_; }
    uint64_t UnitCount() const;
    // Unit index's bytes (UnitBytes() of them, zero where nothing could be
    // read); empty for a unit without clusters on disk (zeros) or past the
    // file's end.
    std::span<const uint8_t> ReadUnit(uint64_t index);
    // Bytes of stored clusters that could not be read, over every unit read.
    uint64_t UnreadBytes() const { return unread_; }

private:
    const VolumeReader& reader_;
    const PartitionEntry& partition_;
    const MftRecordInfo& record_;
    uint64_t clusterBytes_;
    uint64_t unitBytes_;
    size_t cursorRun_ = 0;
    uint64_t cursorVcn_ = 0;
    uint64_t unread_ = 0;
    std::vector<uint8_t> stored_;
    std::vector<uint8_t> unit_;
};

// Fills buffer (zeroed first) with the first min(count, size) bytes of the
// node's data, rounded up to whole 512-byte sectors and limited to the buffer;
// a compressed file's bytes are decompressed. Returns the bytes placed; 0
// when the record cannot be read ("mft错误" is shown when its scanned
// position holds none).
uint64_t ReadNtfsFileData(uint64_t count, const PartitionEntry& partition, const VolumeReader& reader,
                          const NtfsNode& node, std::span<uint8_t> buffer);

}  // namespace velmora
