// A check of a JPEG image's entropy-coded data: the Huffman-coded sequential
// frames (baseline and extended, 8 or 12 bits) are decoded block by block,
// without the inverse transform, to the end marker after their last MCU.
// Bytes that are not the image's (a cut, another file's sectors) break the
// code within a few blocks, so where decoding fails tells where the image's
// own bytes stop.
//
// Checked: the frame, tables and scan header; every Huffman code (a code
// not in its table fails), DC categories and AC sizes within the precision,
// AC runs that stay inside the block, DC values within their range,
// stuffed bytes, restart markers in sequence at every interval, a run of 512
// zero bytes (real entropy data never holds one), and the end marker right
// after the last MCU and its fill bits.
// Not decoded (reported unsupported): progressive, lossless, hierarchical and
// arithmetic-coded frames, frames whose height a later DNL marker gives, and
// files whose first scan holds only some of the frame's components (their
// further scans are not followed); a segment after the last MCU in place of
// the end marker is reported as unchecked.
//
// Decoding can stop and go on: the whole state is a small value, a snapshot
// of it is offered whenever the next byte to fetch starts a 512-byte sector
// of the file, and decoding resumes from a snapshot with any bytes following.
// Bytes are fetched one at a time, topping the bit buffer up before each
// code, so a snapshot holds nothing of the sector it stands before.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace velmora {

enum class JpegFrameSupport { kSupported, kUnsupported, kBad };

// Markers followed by a 16-bit length of their segment: frame headers of
// every coding (C0-CF but C8), tables, restart interval, application
// segments and comments.
bool IsJpegSegmentWithLength(uint8_t marker);

// Where the decoder's bytes come from.
class JpegBytes {
public:
    virtual ~JpegBytes() = default;
    // The file's bytes from offset p on that can be had at once; empty when
    // none can.
    virtual std::span<const uint8_t> From(uint64_t p) = 0;
};

struct JpegDecodeState {
    enum class Phase : uint8_t { kBlocks, kRestart, kEnd };

    uint64_t position = 0;  // offset of the next byte to fetch
    uint64_t bits = 0;      // the low `count` bits are still to be decoded
    uint32_t count = 0;
    uint32_t mcu = 0;       // MCUs decoded
    uint8_t block = 0;      // block of the MCU being decoded
    uint8_t coefficient = 0;  // its next coefficient, 0 for DC
    uint8_t restart = 0;    // number of the next restart marker
    Phase phase = Phase::kBlocks;
    bool afterFf = false;   // the last byte fetched was FF
    bool atMarker = false;  // a marker was met: no data bytes until it is handled
    uint8_t marker = 0;
    uint16_t zeros = 0;     // zero bytes in a row
    // Data after the last MCU is decoded on, counting MCUs, to where it
    // ends: how many the bytes hold.
    bool pastLastMcu = false;
    std::array<int32_t, 4> dc{};
};

// Takes the state whenever the next byte to fetch starts a sector.
class JpegSnapshots {
public:
    virtual ~JpegSnapshots() = default;
    // False stops decoding there.
    virtual bool Take(const JpegDecodeState& state) = 0;
};

enum class JpegDecodeStatus {
    kEnded,       // the last MCU, then the end marker
    kFailed,      // the bytes are not this image's entropy-coded data
    kOutOfBytes,  // the source gave no more bytes before either
    kUnchecked,   // the last MCU, then a segment this decoder does not follow
    kStopped,     // the snapshots' taker stopped it
};

// What failed.
enum class JpegFault : uint8_t {
    kNone,
    kCode,      // a code, size or run the data cannot hold
    kDcRange,   // a DC value out of its range
    kMarker,    // a marker (the state's) where data or another marker belongs
    kAfterEnd,  // after the last MCU, data or a marker other than the end
};

struct JpegDecodeOutcome {
    JpegDecodeStatus status = JpegDecodeStatus::kFailed;
    // kEnded: the offset just past the end marker; else the offset of the
    // next byte decoding would have fetched.
    uint64_t position = 0;
    JpegFault fault = JpegFault::kNone;  // of kFailed
};

class JpegScanDecoder {
public:
    // Whether Add needs the segment of this marker; those it does not need
    // change nothing.
    static bool Reads(uint8_t marker);
    // The segments before the first scan, in order, each by its marker and
    // the bytes after its length field, the start of scan last. kUnsupported
    // or kBad: this file cannot be checked.
    JpegFrameSupport Add(uint8_t marker, std::span<const uint8_t> payload);
    // A frame and a scan the decoder checks were added.
    bool Ready() const { return ready_; }
    uint32_t mcus() const { return mcus_; }
    // The largest magnitude a DC value may have.
    int32_t dcLimit() const { return (int32_t{1} << (precision_ + 3)) - 1; }
    // The restart markers the scan holds.
    uint32_t restarts() const { return restartInterval_ != 0 ? (mcus_ - 1) / restartInterval_ : 0; }

    // The state before the first byte of entropy-coded data, at offset.
    JpegDecodeState Start(uint64_t offset) const;
    // Decodes on from state until the image ends or its data fails;
    // snapshots, when given, is offered the state at each sector start.
    JpegDecodeOutcome Decode(JpegDecodeState& state, JpegBytes& bytes, JpegSnapshots* snapshots) const;

private:
    static constexpr int kFastBits = 9;
    struct Table {
        bool defined = false;
        // The symbol and length (length << 8 | symbol) of each code of up to
        // kFastBits, by the next kFastBits bits; 0 for longer codes.
        std::array<uint16_t, 1 << kFastBits> fast{};
        std::array<int32_t, 17> maxCode{};      // largest code of each length, -1 for none
        std::array<int32_t, 17> valueOffset{};  // code + offset indexes values
        std::array<uint8_t, 256> values{};
    };
    struct Component {
        uint8_t id = 0, h = 1, v = 1;
    };
    class Fetcher;

    JpegFrameSupport AddFrame(std::span<const uint8_t> payload, uint8_t precision);
    JpegFrameSupport AddTables(std::span<const uint8_t> payload);
    JpegFrameSupport AddScan(std::span<const uint8_t> payload);
    static int Symbol(const Table& table, JpegDecodeState& state);

    bool frame_ = false;
    bool ready_ = false;
    uint8_t precision_ = 8;
    uint16_t width_ = 0, height_ = 0;
    uint8_t components_ = 0;
    std::array<Component, 4> component_{};
    uint16_t restartInterval_ = 0;
    std::array<Table, 4> dcTables_{}, acTables_{};

    // Of the scan: the MCU count, and for each block of an MCU its scan
    // component; for each scan component its tables.
    uint32_t mcus_ = 0;
    uint8_t blocksPerMcu_ = 0;
    std::array<uint8_t, 10> blockComponent_{};
    std::array<uint8_t, 4> dcTable_{}, acTable_{};
};

}  // namespace velmora
