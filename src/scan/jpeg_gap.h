// A JPEG stored in two pieces with foreign sectors between (a file a full
// file system fragmented): decoding its entropy-coded data fails a little
// past where its first piece ends, so the first piece ends at one of the
// sector starts just before; its second piece starts at the sector from
// which decoding, resumed where the first piece ended, reaches the image's
// last MCU and end marker.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "disk/volume_reader.h"
#include "scan/jpeg_scan_decoder.h"

namespace velmora {

// Where the pieces of a JPEG put back together lie, as offsets from its
// first sector: the first piece is [0, breakAt), the second starts at
// continuation and runs to the file's length (length - breakAt bytes).
struct JpegJoin {
    uint64_t breakAt = 0;
    uint64_t continuation = 0;
    uint64_t length = 0;
};

// The decoding states at the last sector starts a decode passed: where its
// first piece may end.
class JpegBreakPoints : public JpegSnapshots {
public:
    static constexpr size_t kCount = 16;

    bool Take(const JpegDecodeState& state) override {
        ring_[taken_++ % kCount] = state;
        return true;
    }
    size_t size() const { return taken_ < kCount ? taken_ : kCount; }
    // i = 0 is the latest.
    const JpegDecodeState& Latest(size_t i) const { return ring_[(taken_ - 1 - i) % kCount]; }

private:
    std::array<JpegDecodeState, kCount> ring_{};
    size_t taken_ = 0;
};

// The file whose first sector is at filePosition, whose decode by decoder
// failed with breaks taken: where its second piece starts, when one does
// within the search's reach. Every break point is tried with every sector
// of the following 2 MiB but those of zeros and those a known file starts
// with, the shortest gaps first; the total work is bounded.
std::optional<JpegJoin> FindJpegContinuation(const VolumeReader& reader, std::optional<uint64_t> filePosition,
                                             const JpegScanDecoder& decoder, const JpegBreakPoints& breaks);

}  // namespace velmora
