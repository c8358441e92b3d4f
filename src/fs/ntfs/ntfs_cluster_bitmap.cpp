#include "fs/ntfs/ntfs_cluster_bitmap.h"

#include <algorithm>

#include "fs/ntfs/ntfs_volume.h"

namespace velmora {
namespace {

constexpr uint32_t kBitmapRecord = 6;

}  // namespace

NtfsClusterBitmap::NtfsClusterBitmap(const VolumeReader& reader, const PartitionEntry& partition,
                                     const MftLayout& mft)
    : reader_(reader), partition_(partition), mft_(mft) {}

bool NtfsClusterBitmap::Load() {
    if (!loaded_) {
        MftRecordInfo record;
        loaded_ = ReadMftRecord(reader_, kBitmapRecord, record, partition_, mft_) && record.nonResident != 0 &&
                  record.dataGap.empty() && record.fileSize != 0;
        if (*loaded_) {
            runs_ = std::move(record.runs);
            bytes_ = std::min(record.fileSize, record.initializedSize);
        }
    }
    return *loaded_;
}

const std::vector<uint8_t>* NtfsClusterBitmap::Page(uint64_t index) {
    if (auto known = pages_.find(index); known != pages_.end()) return &known->second;
    uint64_t from = index * kPageBytes;
    if (from >= bytes_) return nullptr;
    if (pages_.size() == kMaxPages) pages_.clear();
    std::vector<uint8_t>& page = pages_[index];
    page.assign(std::min(kPageBytes, bytes_ - from), 0);
    uint64_t end = from + page.size();
    bool whole = true;
    ForEachFileExtent(partition_, runs_, end, [&](const FileExtent& extent) {
        uint64_t extentEnd = extent.fileOffset + extent.length;
        if (extentEnd <= from) return true;
        uint64_t start = std::max(extent.fileOffset, from);
        std::span<uint8_t> piece = std::span(page).subspan(start - from, std::min(extentEnd, end) - start);
        if (!extent.sparse && reader_.ReadVolume(extent.volumePosition + (start - extent.fileOffset), piece).MissingBytes())
            whole = false;
        return extentEnd < end;
    });
    // A page that cannot be read says nothing of its clusters.
    if (!whole) {
        pages_.erase(index);
        return nullptr;
    }
    return &page;
}

std::vector<ClusterRange> NtfsClusterBitmap::InUse(uint64_t first, uint64_t count) {
    std::vector<ClusterRange> taken;
    if (count == 0 || !Load()) return taken;
    // Only clusters of the volume have bits.
    uint64_t clusters = partition_.sectorsPerCluster == 0 ? 0 : partition_.sectorCount / partition_.sectorsPerCluster;
    uint64_t end = std::min({first + std::min(count, UINT64_MAX - first), clusters, bytes_ * 8});
    for (uint64_t cluster = first; cluster < end;) {
        const std::vector<uint8_t>* page = Page(cluster / 8 / kPageBytes);
        uint64_t pageFirst = cluster / 8 / kPageBytes * kPageBytes * 8;
        uint64_t pageEnd = std::min(end, pageFirst + (page ? page->size() * 8 : kPageBytes * 8));
        if (!page) {
            cluster = pageEnd;
            continue;
        }
        while (cluster < pageEnd) {
            uint64_t bit = cluster - pageFirst;
            uint8_t byte = (*page)[bit / 8];
            if (byte == 0 && bit % 8 == 0) {  // eight free clusters at once
                cluster += 8;
                continue;
            }
            if ((byte >> (bit % 8) & 1) != 0) {
                if (!taken.empty() && taken.back().first + taken.back().count == cluster) ++taken.back().count;
                else taken.push_back({cluster, 1});
            }
            ++cluster;
        }
        // Clusters past the bitmap's end are not on the volume.
        if (pageEnd < end && page->size() < kPageBytes) break;
    }
    return taken;
}

uint64_t NtfsClusterBitmap::CountInUse(const RunList& runs) {
    uint64_t total = 0;
    for (const DataRun& run : runs) {
        if (run.startCluster == 0) continue;
        for (const ClusterRange& range : InUse(run.startCluster, run.length)) total += range.count;
    }
    return total;
}

}  // namespace velmora
