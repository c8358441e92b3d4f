// What the deep scan does past a file it found: the sectors the file covers
// are passed over, but for those its structure does not vouch for (a movie's
// media data, a sound's samples, a bitmap's pixels), where a file of a
// format that checks itself may still start and then ends it; and the later
// pieces of a file put back together are passed over when the scan gets
// there, the sectors between them looked at as any others.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "disk/disk_model.h"
#include "disk/progress_context.h"
#include "scan/carve_reads.h"

namespace velmora {

class FoundSpans {
public:
    // Finds go into disk's found files and are reported to progress once
    // their end is settled; end is the end of what is scanned.
    FoundSpans(DiskEntry& disk, ProgressContext& progress, uint64_t end) : disk_(disk), progress_(progress), end_(end) {}

    // Records the file found at x; the next sector to look at, or nullopt
    // when it cannot be recorded.
    std::optional<uint64_t> Found(uint64_t x, Carved file);
    // Where looking goes on from x: past the sectors of the last find that
    // its file vouches for, and past the later pieces of files found.
    uint64_t Resume(uint64_t x);
    // The end of the stretch from x that may be looked at in one loop.
    uint64_t StretchLimit(uint64_t x);
    // Whether x, as Resume gave it, lies in a find's unchecked sectors: only
    // files of the formats that check themselves are looked for there.
    bool InsideFind() const { return claim_.has_value(); }
    // The end of that find's sectors.
    uint64_t FindEnd() const { return claim_->end; }
    // A file found at x inside it ends it there: it may go on further on.
    void EndFindAt(uint64_t x);
    // Reports the last find, if any is still open: at the end of the scan.
    void Settle();

private:
    struct Span {
        uint64_t start = 0;
        uint64_t end = 0;
    };
    // The last file found while the scan is inside its span.
    struct Claim {
        uint64_t start = 0;
        uint64_t end = 0;
        uint64_t length = 0;  // its bytes as found
        bool added = false;   // by this scan, so it is reported once its end is settled
        std::vector<Span> unchecked;  // in order, inside (start, end)
        size_t next = 0;              // the first of them that does not end before the scan's sector

        // The span the scan is in or comes to next from x; null past the last.
        const Span* UncheckedFrom(uint64_t x) {
            while (next < unchecked.size() && unchecked[next].end <= x) ++next;
            return next < unchecked.size() ? &unchecked[next] : nullptr;
        }
    };

    DiskEntry& disk_;
    ProgressContext& progress_;
    const uint64_t end_;
    std::optional<Claim> claim_;
    std::map<uint64_t, uint64_t> laterPieces_;  // first sector → end of each later piece of a file found
};

}  // namespace velmora
