#include "scan/jpeg_gap.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <unordered_map>
#include <vector>

#include "scan/carve_reads.h"
#include "scan/carving.h"

namespace velmora {
namespace {

// How far past a break point the second piece may start.
constexpr uint64_t kSearchBytes = 2 * kMiB;
// What the window holds past the last start tried, so that most tries end
// inside it.
constexpr uint64_t kTailBytes = kMiB;
constexpr uint64_t kWindowPiece = 256 * 1024;
// Bytes decoded over all the tries, the one that succeeds included: a
// hostile disk costs each JPEG start at most this.
constexpr uint64_t kSearchWork = 32 * kMiB;

std::optional<uint64_t> Offset(std::optional<uint64_t> position, uint64_t h) {
    return position ? CheckedAdd(*position, h) : std::nullopt;
}

// The file's bytes as they lie on disk from the earliest break point to
// past the latest start tried, read once, piece by piece as the tries reach
// them. The buffer is one per thread and kept between calls.
class SearchWindow {
public:
    SearchWindow(const VolumeReader& reader, std::optional<uint64_t> filePosition, uint64_t from, uint64_t size)
        : reader_(reader), filePosition_(filePosition), from_(from), bytes_(Buffer()) {
        bytes_.resize(size);
        kinds_.assign(size / kCarveSectorBytes, Kind::kUnknown);
    }

    uint64_t end() const { return from_ + bytes_.size(); }

    // The bytes read from offset u on, reading on when u is not yet; empty
    // outside the window.
    std::span<const uint8_t> From(uint64_t u) {
        if (u < from_ || u >= end()) return {};
        while (from_ + filled_ <= u) ReadPiece();
        return std::span<const uint8_t>(bytes_).subspan(u - from_, filled_ - (u - from_));
    }

    // Whether a second piece may start with the sector at offset u: not a
    // sector of zeros, nor one a file of a known type starts with.
    bool MayContinue(uint64_t u) {
        Kind& kind = kinds_[(u - from_) / kCarveSectorBytes];
        if (kind == Kind::kUnknown) {
            // Pieces are whole sectors: the sector is held whole.
            std::span<const uint8_t> sector = From(u).first(kCarveSectorBytes);
            const bool zeros = std::all_of(sector.begin(), sector.end(), [](uint8_t b) { return b == 0; });
            kind = zeros || MayStartKnownFile(sector.data()) ? Kind::kNo : Kind::kYes;
        }
        return kind == Kind::kYes;
    }

private:
    enum class Kind : uint8_t { kUnknown, kYes, kNo };

    static std::vector<uint8_t>& Buffer() {
        thread_local std::vector<uint8_t> buffer;
        return buffer;
    }

    void ReadPiece() {
        std::span<uint8_t> piece(bytes_.data() + filled_, std::min<uint64_t>(kWindowPiece, bytes_.size() - filled_));
        if (std::optional<uint64_t> at = Offset(filePosition_, from_ + filled_))
            reader_.ReadVolume(*at, piece);  // zero where it could not read
        else
            std::fill(piece.begin(), piece.end(), 0);
        filled_ += piece.size();
    }

    const VolumeReader& reader_;
    std::optional<uint64_t> filePosition_;
    uint64_t from_;
    std::vector<uint8_t>& bytes_;
    size_t filled_ = 0;
    std::vector<Kind> kinds_;
};

// The bytes of one try: the file's from breakAt on lie on disk from start
// on; none at or past limit. Past the window they are read on their own.
class Continuation : public JpegBytes {
public:
    Continuation(SearchWindow& window, const VolumeReader& reader, std::optional<uint64_t> filePosition,
                 uint64_t breakAt, uint64_t start, uint64_t limit)
        : window_(window), reader_(reader), filePosition_(filePosition), breakAt_(breakAt), start_(start),
          limit_(limit) {}

    std::span<const uint8_t> From(uint64_t p) override {
        if (p < breakAt_ || p >= limit_) return {};
        const uint64_t u = p - breakAt_ + start_;
        std::span<const uint8_t> held;
        if (u < window_.end()) {
            held = window_.From(u);
        } else {
            if (!tail_) tail_.emplace(reader_, Offset(filePosition_, window_.end()));
            const uint64_t t = u - window_.end();
            if (tail_->Holds(t, t + 1)) held = tail_->From(t).Sub(0, SIZE_MAX);
        }
        return held.first(std::min<uint64_t>(held.size(), limit_ - p));
    }

private:
    SearchWindow& window_;
    const VolumeReader& reader_;
    std::optional<uint64_t> filePosition_;
    uint64_t breakAt_, start_, limit_;
    std::optional<LongRead> tail_;
};

// Entropy-coded data resynchronises within a few blocks: tries that meet
// at one sector start of the disk in one state, but for their MCU counts
// and DC values, go on alike to the same end. So a try that meets an
// earlier one's trail is known to fail unless its MCU count differs from
// that one's by what made that one fail, and is stopped there. Kept only
// for scans without restart markers, at which a wrong try fails anyway.
class Trails : public JpegSnapshots {
public:
    explicit Trails(const JpegScanDecoder& decoder) : mcus_(decoder.mcus()), dcLimit_(decoder.dcLimit()) {}

    // The next try, whose bytes lie shift bytes further on disk than their
    // file offsets.
    void Begin(uint64_t shift) {
        shift_ = shift;
        met_.reset();
    }

    bool Take(const JpegDecodeState& s) override {
        if (s.phase != JpegDecodeState::Phase::kBlocks) return true;
        const uint64_t mask = s.count >= 64 ? ~uint64_t{0} : (uint64_t{1} << s.count) - 1;
        const Key key{s.position + shift_, s.bits & mask, s.count,    s.zeros,
                      s.block,             s.coefficient, s.atMarker ? s.marker : uint8_t{0}, s.afterFf, s.atMarker};
        auto [it, added] = marks_.try_emplace(key, Mark{s.mcu, endings_.size(), s.dc});
        if (added || it->second.trail == endings_.size()) return true;
        const Mark& mark = it->second;
        Ending ending = endings_[mark.trail];
        // This try's lead over that one, which stays the same from here on.
        ending.mcu += int64_t{s.mcu} - mark.mcu;
        for (size_t c = 0; c < ending.dc.size(); ++c) ending.dc[c] += s.dc[c] - mark.dc[c];
        if (MayEnd(ending, int64_t{s.mcu} - mark.mcu)) return true;
        met_ = ending;
        return false;
    }

    // How the try ended: as decoding went, or as the trail it met ends.
    void End(const JpegDecodeOutcome& outcome, const JpegDecodeState& state) {
        endings_.push_back(outcome.status == JpegDecodeStatus::kStopped
                               ? *met_
                               : Ending{outcome.status, outcome.fault, state.marker, state.mcu, state.dc});
    }

private:
    struct Key {
        uint64_t at, bits;
        uint32_t count;
        uint16_t zeros;
        uint8_t block, coefficient, marker;
        bool afterFf, atMarker;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            uint64_t h = k.at * 0x9E3779B97F4A7C15ull ^ k.bits;
            h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
            h ^= uint64_t{k.count} << 40 ^ uint64_t{k.zeros} << 24 ^ uint64_t{k.block} << 16 ^
                 uint64_t{k.coefficient} << 8 ^ k.marker ^ uint64_t{k.afterFf} << 62 ^ uint64_t{k.atMarker} << 63;
            return static_cast<size_t>(h ^ (h >> 31));
        }
    };
    struct Mark {
        uint32_t mcu;
        size_t trail;
        std::array<int32_t, 4> dc;
    };
    // How a trail ended: the MCUs decoded and the DC values then.
    struct Ending {
        JpegDecodeStatus status;
        JpegFault fault;
        uint8_t marker;
        int64_t mcu;
        std::array<int32_t, 4> dc;
    };

    // Whether a try that meets a trail delta MCUs ahead of it, and would so
    // end as ending (its counts and DC values moved by its lead), may reach
    // the image's end.
    bool MayEnd(const Ending& ending, int64_t delta) const {
        const bool lastAtStop = ending.mcu == int64_t{mcus_};
        switch (ending.status) {
            case JpegDecodeStatus::kEnded: return delta == 0;
            case JpegDecodeStatus::kUnchecked: return false;  // a segment where the end marker belongs
            case JpegDecodeStatus::kFailed:
                switch (ending.fault) {
                    case JpegFault::kCode: return lastAtStop;
                    case JpegFault::kMarker: return ending.marker == 0xD9 && lastAtStop;
                    case JpegFault::kAfterEnd: return false;  // a marker but the end's after an MCU
                    case JpegFault::kDcRange:
                        // A DC value is last checked where it last changed:
                        // one out of range failed by then; if none is, the
                        // try goes on past where the trail stopped.
                        return std::all_of(ending.dc.begin(), ending.dc.end(),
                                           [&](int32_t dc) { return std::abs(dc) <= dcLimit_; });
                    case JpegFault::kNone: return true;
                }
                return true;
            case JpegDecodeStatus::kOutOfBytes: case JpegDecodeStatus::kStopped: return true;
        }
        return true;
    }

    uint32_t mcus_;
    int32_t dcLimit_;
    uint64_t shift_ = 0;
    std::optional<Ending> met_;
    std::unordered_map<Key, Mark, KeyHash> marks_;
    std::vector<Ending> endings_;
};

}  // namespace

std::optional<JpegJoin> FindJpegContinuation(const VolumeReader& reader, std::optional<uint64_t> filePosition,
                                             const JpegScanDecoder& decoder, const JpegBreakPoints& breaks) {
    if (breaks.size() == 0) return std::nullopt;
    const uint64_t latest = breaks.Latest(0).position;
    const uint64_t earliest = breaks.Latest(breaks.size() - 1).position;
    SearchWindow window(reader, filePosition, earliest, latest - earliest + kSearchBytes + kTailBytes);
    Trails trails(decoder);
    JpegSnapshots* snapshots = decoder.restarts() != 0 ? nullptr : &trails;
    uint64_t work = 0;
    // The shortest gap first, and of equal ones the latest break point: the
    // one decoding failed after.
    for (uint64_t gap = kCarveSectorBytes; gap <= kSearchBytes; gap += kCarveSectorBytes) {
        for (size_t i = 0; i < breaks.size(); ++i) {
            const JpegDecodeState& at = breaks.Latest(i);
            const uint64_t breakAt = at.position, start = breakAt + gap;
            if (!window.MayContinue(start)) continue;
            JpegDecodeState state = at;
            state.pastLastMcu = snapshots != nullptr;
            Continuation bytes(window, reader, filePosition, breakAt, start, breakAt + (kSearchWork - work));
            trails.Begin(gap);
            const JpegDecodeOutcome outcome = decoder.Decode(state, bytes, snapshots);
            if (outcome.status == JpegDecodeStatus::kEnded) return JpegJoin{breakAt, start, outcome.position};
            trails.End(outcome, state);
            work += state.position - breakAt;
            if (work >= kSearchWork) return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace velmora
