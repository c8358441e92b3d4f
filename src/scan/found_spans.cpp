/*
 * Tracks which sectors the scan may pass over after a find. Found records the file and either
 * reports it at once or, if parts of it are unchecked, keeps it as the open claim. Resume then
 * moves the scan from one unchecked span to the next, and Settle reports the claim once its end is
 * certain. Found replaces a claim still open without reporting it, so EndFindAt or Settle must
 * come first.
 */
#include "scan/found_spans.h"

#include <algorithm>

#include "scan/carving.h"

namespace velmora {

std::optional<uint64_t> FoundSpans::Found(uint64_t x, Carved file) {
    const uint64_t length = file.length;
    // Copied before file is moved from below.
    const std::vector<FoundPiece> pieces = file.pieces;
    const std::vector<ByteRange> unchecked = std::move(file.unchecked);
    CarvedFile recorded = RecordFoundFile(disk_, x, std::move(file));
    if (recorded.length == 0) return std::nullopt;
    const uint64_t covered =
        pieces.empty() ? length / kCarveSectorBytes + (length % kCarveSectorBytes != 0) : pieces.front().sectors;
    // Comparing with end_ - x keeps x + covered from overflowing.
    const uint64_t end = covered > end_ - x ? end_ : x + covered;
    for (size_t i = 1; i < pieces.size(); ++i) {
        uint64_t pieceEnd;
        if (pieces[i].startSector > x && !__builtin_add_overflow(pieces[i].startSector, pieces[i].sectors, &pieceEnd))
            laterPieces_.emplace(pieces[i].startSector, pieceEnd);
    }
    Claim claim{x, end, length, recorded.added != nullptr, {}};
    if (pieces.empty()) {
        for (const ByteRange& range : unchecked) {
            // The sectors whose first byte lies in the range.
            const uint64_t from = std::max<uint64_t>(range.from / kCarveSectorBytes + (range.from % kCarveSectorBytes != 0), 1);
            // A range from 1.5 to 3.2 sectors gives from 2 and to 4, so sectors 2 and 3. The
            // minimum of 1 above keeps x itself out.
            const uint64_t to = std::min(range.to / kCarveSectorBytes + (range.to % kCarveSectorBytes != 0), covered);
            if (from < to) claim.unchecked.push_back({x + from, x + to});
        }
    }
    if (claim.unchecked.empty()) {
        if (recorded.added) progress_.FileFound({x, *recorded.added});
        return end;
    }
    claim_ = std::move(claim);
    return x + 1;
}

// Loops because leaving a claim can land in a later piece, and the reverse. With end 200 and
// unchecked [110, 150), 101 gives 110 and 150 gives 200.
uint64_t FoundSpans::Resume(uint64_t x) {
    for (;;) {
        if (claim_) {
            const Span* span = claim_->UncheckedFrom(x);
            if (x >= claim_->end || !span) {
                x = std::max(x, claim_->end);
                Settle();
                continue;
            }
            x = std::max(x, span->start);
        }
        auto piece = laterPieces_.upper_bound(x);
        if (piece != laterPieces_.begin() && x < std::prev(piece)->second) {
            x = std::prev(piece)->second;
            continue;
        }
        return x;
    }
}

uint64_t FoundSpans::StretchLimit(uint64_t x) {
    uint64_t limit = UINT64_MAX;
    if (claim_) {
        if (const Span* span = claim_->UncheckedFrom(x)) limit = span->end;
    }
    auto piece = laterPieces_.upper_bound(x);
    if (piece != laterPieces_.end()) limit = std::min(limit, piece->first);
    return limit;
}

void FoundSpans::EndFindAt(uint64_t x) {
    // A find an earlier scan recorded otherwise is kept as it was.
    auto outer = disk_.FoundFileSectors.find(claim_->start);
    if (outer != disk_.FoundFileSectors.end() && outer->second.size == claim_->length && outer->second.pieces.empty()) {
        // Must precede Settle, which reports the entry as it then stands.
        outer->second.size = static_cast<uint32_t>((x - claim_->start) * kCarveSectorBytes);
        outer->second.possiblyFragmented = true;
    }
    Settle();
}

void FoundSpans::Settle() {
    if (!claim_) return;
    if (claim_->added) {
        auto it = disk_.FoundFileSectors.find(claim_->start);
        if (it != disk_.FoundFileSectors.end()) progress_.FileFound({claim_->start, it->second});
    }
    claim_.reset();
}

}  // namespace velmora
