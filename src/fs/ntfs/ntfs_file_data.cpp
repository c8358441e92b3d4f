#include "fs/ntfs/ntfs_file_data.h"

#include <algorithm>
#include <cstring>

#include "fs/ntfs/lznt1.h"
#include "fs/ntfs/ntfs_volume.h"
#include "platform/message_hook.h"

namespace velmora {

// The low byte of the flags is the compression format, 1 being LZNT1; the encrypted and sparse
// bits lie in the high byte and are ignored.
bool IsCompressedData(const MftRecordInfo& record) {
    return record.nonResident == 1 && (record.dataFlags & 0x00FF) == 1;
}

CompressedFileReader::CompressedFileReader(const VolumeReader& reader, const PartitionEntry& partition,
                                           const MftRecordInfo& record)
    : reader_(reader),
      partition_(partition),
      record_(record),
      clusterBytes_(NtfsClusterBytes(partition)),
      unitBytes_(kCompressionUnitClusters * NtfsClusterBytes(partition)),
      stored_(unitBytes_),
      unit_(unitBytes_) {}

uint64_t CompressedFileReader::UnitCount() const {
    return unitBytes_ == 0 ? 0 : record_.fileSize / unitBytes_ + (record_.fileSize % unitBytes_ != 0);
}

std::span<const uint8_t> CompressedFileReader::ReadUnit(uint64_t index) {
    if (unitBytes_ == 0 || index >= UnitCount()) return {};
    uint64_t unitFirst = index * kCompressionUnitClusters;
    uint64_t unitEnd = unitFirst + kCompressionUnitClusters;
    // The unit's clusters that are on disk, in file order.
    uint64_t allocated = 0;
    std::fill(stored_.begin(), stored_.end(), 0);
    // Units are mostly read in order: start from the run the last one began in.
    if (unitFirst < cursorVcn_) cursorRun_ = 0, cursorVcn_ = 0;
    uint64_t vcn = cursorVcn_;
    for (size_t r = cursorRun_; r < record_.runs.size() && vcn < unitEnd; ++r) {
        const DataRun& run = record_.runs[r];
        uint64_t runEnd = run.length > UINT64_MAX - vcn ? UINT64_MAX : vcn + run.length;
        // The cursor passes only runs that end at or before this unit, so a run reaching into the
        // next unit is found again.
        if (runEnd <= unitFirst) cursorRun_ = r + 1, cursorVcn_ = runEnd;
        uint64_t from = std::max(vcn, unitFirst), to = std::min(runEnd, unitEnd);
        // Pieces are packed together in stored_. For unit 1 (VCN 16 to 31) and runs {100, 20} and
        // {0, 12}, clusters 116 to 119 are read and allocated ends at 4, so the unit is
        // decompressed.
        if (from < to && run.startCluster != 0) {
            auto position = NtfsClusterPosition(partition_, run.startCluster + (from - vcn));
            std::span<uint8_t> piece(stored_.data() + allocated * clusterBytes_, (to - from) * clusterBytes_);
            if (position)
                unread_ += reader_.ReadVolume(*position, piece).MissingBytes();
            else
                unread_ += piece.size();
            // Counted even after a failed read; otherwise later pieces would shift and a full unit
            // would pass for a compressed one.
            allocated += to - from;
        }
        vcn = runEnd;
    }
    if (allocated == 0) return {};
    if (allocated == kCompressionUnitClusters) return stored_;
    // DecompressLznt1 leaves output past its last block untouched, so an earlier unit's bytes
    // would show through.
    std::fill(unit_.begin(), unit_.end(), 0);
    DecompressLznt1(std::span(stored_).first(allocated * clusterBytes_), unit_);
    return unit_;
}

uint64_t ReadNtfsFileData(uint64_t count, const PartitionEntry& partition, const VolumeReader& reader,
                          const NtfsNode& node, std::span<uint8_t> buffer) {
    std::fill(buffer.begin(), buffer.end(), 0);
    MftRecordInfo record;
    bool noRecord = false;
    if (!ReadNodeRecord(reader, partition, node, record, &noRecord)) {
        if (noRecord) platform::ShowMessage(kMftErrorCaption, kMftErrorText);
        return 0;
    }
    uint64_t wanted = std::min(count, record.fileSize);
    wanted = std::min<uint64_t>((wanted + 511) / 512 * 512, buffer.size());
    auto out = buffer.first(wanted);
    if (record.nonResident == 0) {
        if (record.residentData) {
            size_t bytes = std::min<uint64_t>(record.residentData->size(), wanted);
            std::copy_n(record.residentData->begin(), bytes, out.begin());
        }
        return wanted;
    }
    if (IsCompressedData(record)) {
        CompressedFileReader units(reader, partition, record);
        uint64_t valid = std::min(wanted, record.initializedSize);
        for (uint64_t u = 0; u * units.UnitBytes() < valid; ++u) {
            auto unit = units.ReadUnit(u);
            uint64_t at = u * units.UnitBytes();
            if (!unit.empty()) std::memcpy(out.data() + at, unit.data(), std::min<uint64_t>(unit.size(), valid - at));
        }
        return wanted;
    }
    // Past the valid data length the file reads as zeros.
    ForEachFileExtent(partition, record.runs, std::min(record.fileSize, record.initializedSize), [&](const FileExtent& extent) {
        if (extent.fileOffset >= wanted) return false;
        if (!extent.sparse)
            reader.ReadVolume(extent.volumePosition,
                              out.subspan(extent.fileOffset, std::min(extent.length, wanted - extent.fileOffset)));
        return true;
    });
    return wanted;
}

}  // namespace velmora
