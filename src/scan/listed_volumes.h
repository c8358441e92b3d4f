// The volumes a disk lists, looked up by start sector, and the appending of
// those a scan finds. The deep scan and the lost-partition search ask "is a
// volume like this one listed already?" for every find; through this index
// that costs the same with thousands of entries as with a few.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "disk/disk_model.h"
#include "disk/progress_context.h"

namespace velmora {

// At most this many volumes one scan appends. A disk holds a few dozen
// volumes (a GPT lists 128); thousands of boot sectors are copies or
// look-alikes (volume images kept as files, a hostile disk), and each find
// costs a label read, a row in every listing and a partition to open. 4096
// is also how many windows a boot-sector chain opens at most.
inline constexpr size_t kMaxScanFinds = 4096;

class ListedVolumes {
public:
    // Indexes what the disk lists now; clears disk.findsCapped. Each volume
    // appended is reported to progress as found.
    ListedVolumes(DiskEntry& disk, ProgressContext& progress);
    ListedVolumes(const ListedVolumes&) = delete;
    ListedVolumes& operator=(const ListedVolumes&) = delete;

    // Whether an entry whose startSector is start satisfies match(kind,
    // origin). Starts are compared as stored, whatever they are relative to.
    template <typename Match>
    bool Any(uint64_t start, Match match) const {
        auto [begin, end] = byStart_.equal_range(start);
        for (auto it = begin; it != end; ++it) {
            if (match(it->second.kind, it->second.origin)) return true;
        }
        return false;
    }

    // Counts one more find of this scan: false, with disk.findsCapped set,
    // once kMaxScanFinds were counted.
    bool Admit();
    // Names the entry "Partition<entry count>", gives it the disk's path, and
    // appends and indexes it.
    void Append(PartitionEntry entry);

private:
    struct Listed {
        FsKind kind = fs_kind::kNone;
        uint32_t origin = 0;
    };

    DiskEntry& disk_;
    ProgressContext& progress_;
    std::unordered_multimap<uint64_t, Listed> byStart_;
    size_t admitted_ = 0;
};

}  // namespace velmora
