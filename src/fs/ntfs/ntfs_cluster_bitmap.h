// Which clusters the volume's $Bitmap (record 6) marks in use. A deleted
// file's clusters marked so belong to another file now: their bytes are not
// the deleted file's any more.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "disk/disk_model.h"
#include "disk/volume_reader.h"
#include "fs/ntfs/mft_record.h"

namespace velmora {

// A stretch of clusters.
struct ClusterRange {
    uint64_t first = 0;
    uint64_t count = 0;
    bool operator==(const ClusterRange&) const = default;
};

// Reads the bitmap in pieces as clusters are asked for, keeping a bounded
// number of them.
class NtfsClusterBitmap {
public:
    NtfsClusterBitmap(const VolumeReader& reader, const PartitionEntry& partition, const MftLayout& mft);

    // The stretches of [first, first + count) marked in use, in order; none
    // when the bitmap cannot be read (nothing is then known to be taken).
    std::vector<ClusterRange> InUse(uint64_t first, uint64_t count);
    // How many clusters of the runs (sparse runs aside) are marked in use.
    uint64_t CountInUse(const RunList& runs);

private:
    static constexpr uint64_t kPageBytes = 64 * 1024;
    static constexpr size_t kMaxPages = 256;

    bool Load();
    const std::vector<uint8_t>* Page(uint64_t index);

    const VolumeReader& reader_;
    const PartitionEntry& partition_;
    const MftLayout& mft_;
    std::optional<bool> loaded_;
    RunList runs_;
    uint64_t bytes_ = 0;  // of the bitmap's data
    std::map<uint64_t, std::vector<uint8_t>> pages_;
};

}  // namespace velmora
