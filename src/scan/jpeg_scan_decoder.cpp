/*
 * Walks the Huffman codes of a sequential JPEG scan without rebuilding pixels, to tell where its
 * bytes stop decoding. Segments go to Add in file order: the frame and tables fill the members,
 * then the scan header is checked against them and lays out the blocks of an MCU. Decode takes one
 * code per pass from bits that Fetcher pushes into the caller's JpegDecodeState. Decoding changes
 * that state and not the decoder, so a copied state can be resumed with other bytes against the
 * same tables.
 */
#include "scan/jpeg_scan_decoder.h"

#include <algorithm>
#include <cstdlib>

namespace velmora {
namespace {

constexpr uint64_t kSectorBytes = 512;
constexpr uint16_t kZeroRun = 512;
// A code and its extra bits take at most 16 + 15 bits. The buffer is
// topped up before every code, so how many bytes were fetched depends on
// the bits decoded alone: two decodes in step hold the same bits.
constexpr uint32_t kHeldBits = 56;
// A met zero run stands as this marker, which no file holds (FF 00 is a
// stuffed byte), so decoding fails once the bits before it are used up.
constexpr uint8_t kZeroRunMarker = 0x00;

// Bits above count are already decoded but still in the buffer, so both returns mask them off.
// Nothing is taken here: callers lower count themselves.
uint32_t Peek(const JpegDecodeState& s, uint32_t n) {
    const uint64_t mask = (uint64_t{1} << n) - 1;
    // Past a marker the bits run out: zeros stand for the missing ones, and
    // taking them fails.
    if (s.count >= n) return static_cast<uint32_t>((s.bits >> (s.count - n)) & mask);
    // With count 3, held bits 101 and n 5 this gives 10100.
    return static_cast<uint32_t>((s.bits << (n - s.count)) & mask);
}

// The value of the next n extra bits; false when they are not there.
bool Receive(JpegDecodeState& s, uint32_t n, int32_t& value) {
    if (n > s.count) return false;
    if (n == 0) {
        value = 0;
        return true;
    }
    const int32_t bits = static_cast<int32_t>(Peek(s, n));
    s.count -= n;
    // A leading 0 bit means a negative value. With n = 3, 101 is 5, while 010 is 2 - 8 + 1 = -5;
    // three bits thus cover -7 to -4 and 4 to 7.
    value = bits < (1 << (n - 1)) ? bits - (1 << n) + 1 : bits;
    return true;
}

}  // namespace

bool IsJpegSegmentWithLength(uint8_t marker) {
    if (marker >= 0xE0 && marker <= 0xEF) return true;
    if (marker >= 0xC0 && marker <= 0xCF) return marker != 0xC8;
    switch (marker) {
        case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xFE: return true;
        default: return false;
    }
}

// Fills the bit buffer a byte at a time from the source, offering a snapshot
// before each byte that starts a sector.
class JpegScanDecoder::Fetcher {
public:
    Fetcher(JpegBytes& bytes, JpegSnapshots* snapshots) : bytes_(bytes), snapshots_(snapshots) {}

    // Until more than kHeldBits are held or a marker is met; false when the
    // source gave out or the snapshots' taker stopped first.
    bool Refill(JpegDecodeState& s) {
        // With at most 56 bits held another byte still fits the 64-bit buffer, so Push shifts out
        // no undecoded bit. Without a marker the loop ends with 57 to 64 bits.
        while (s.count <= kHeldBits && !s.atMarker) {
            // The offer comes before anything of the sector is fetched. Resuming from such a
            // snapshot offers the same sector start once more.
            if (s.position % kSectorBytes == 0 && snapshots_ && !snapshots_->Take(s)) {
                stopped_ = true;
                return false;
            }
            // Both pointers start null, so the first byte asks the source too. The span is read
            // across later Refill calls and must stay valid until From is called again.
            if (next_ == end_) {
                std::span<const uint8_t> held = bytes_.From(s.position);
                if (held.empty()) return false;
                next_ = held.data();
                end_ = held.data() + held.size();
            }
            const uint8_t byte = *next_++;
            ++s.position;
            // Counts raw bytes, the 00 of a stuffed FF included. The count is part of the state,
            // so a run is followed across sectors and resumed decodes.
            s.zeros = byte == 0 ? s.zeros + 1 : 0;
            if (s.zeros >= kZeroRun) {
                s.atMarker = true;
                s.marker = kZeroRunMarker;
            } else if (s.afterFf) {
                if (byte == 0x00) {
                    Push(s, 0xFF);
                    s.afterFf = false;
                } else if (byte != 0xFF) {  // more FF are fill before a marker
                    s.afterFf = false;
                    s.atMarker = true;
                    s.marker = byte;
                }
            } else if (byte == 0xFF) {
                // Held back until the next byte shows whether it is data or starts a marker. That
                // byte may lie in the next sector, which is why the flag is in the state.
                s.afterFf = true;
            } else {
                Push(s, byte);
            }
        }
        return true;
    }

    bool stopped() const { return stopped_; }

private:
    static void Push(JpegDecodeState& s, uint8_t byte) {
        s.bits = s.bits << 8 | byte;
        s.count += 8;
    }

    JpegBytes& bytes_;
    JpegSnapshots* snapshots_;
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
    bool stopped_ = false;
};

// Takes in all of C0 to CF, so that a frame such as a progressive one reaches Add and is turned
// down rather than passed over. Quantization tables (DB) are not needed, as coefficients are never
// scaled.
bool JpegScanDecoder::Reads(uint8_t marker) { return (marker >= 0xC0 && marker <= 0xCF) || marker == 0xDA || marker == 0xDD; }

JpegFrameSupport JpegScanDecoder::Add(uint8_t marker, std::span<const uint8_t> payload) {
    switch (marker) {
        case 0xC0: return AddFrame(payload, 8);
        case 0xC1: return AddFrame(payload, 12);
        case 0xC4: return AddTables(payload);
        case 0xDD:
            if (payload.size() != 2) return JpegFrameSupport::kBad;
            // Big-endian. An interval of 0 means no restart markers, and a later segment replaces
            // an earlier one.
            restartInterval_ = static_cast<uint16_t>(payload[0] << 8 | payload[1]);
            return JpegFrameSupport::kSupported;
        case 0xDA: return AddScan(payload);
        default:
            // The other frames (progressive, lossless, hierarchical,
            // arithmetic-coded) and arithmetic conditioning.
            if (marker >= 0xC0 && marker <= 0xCF) return JpegFrameSupport::kUnsupported;
            return JpegFrameSupport::kSupported;
    }
}

// Members are written before every check has passed; frame_ is set last, and AddScan accepts no
// scan without it. A second frame is bad.
JpegFrameSupport JpegScanDecoder::AddFrame(std::span<const uint8_t> payload, uint8_t maxPrecision) {
    if (frame_ || payload.size() < 6) return JpegFrameSupport::kBad;
    precision_ = payload[0];
    height_ = static_cast<uint16_t>(payload[1] << 8 | payload[2]);
    width_ = static_cast<uint16_t>(payload[3] << 8 | payload[4]);
    components_ = payload[5];
    if ((precision_ != 8 && precision_ != 12) || precision_ > maxPrecision || width_ == 0 || components_ == 0 ||
        payload.size() != 6 + 3u * components_)
        return JpegFrameSupport::kBad;
    // A height given by a DNL marker after the scan; more components than
    // the colour spaces in use.
    if (height_ == 0 || components_ > component_.size()) return JpegFrameSupport::kUnsupported;
    for (uint8_t i = 0; i < components_; ++i) {
        // Three bytes each: identifier, sampling factors, quantization table. 0x21 gives h = 2 and
        // v = 1; the table number is checked for range but not kept.
        const uint8_t* c = payload.data() + 6 + 3 * i;
        component_[i] = {c[0], static_cast<uint8_t>(c[1] >> 4), static_cast<uint8_t>(c[1] & 15)};
        if (component_[i].h < 1 || component_[i].h > 4 || component_[i].v < 1 || component_[i].v > 4 || c[2] > 3)
            return JpegFrameSupport::kBad;
    }
    frame_ = true;
    return JpegFrameSupport::kSupported;
}

JpegFrameSupport JpegScanDecoder::AddTables(std::span<const uint8_t> payload) {
    size_t at = 0;
    // One segment may define several tables, each a byte of kind and id, 16 counts, then the
    // symbols.
    while (at < payload.size()) {
        const uint8_t kind = payload[at] >> 4, id = payload[at] & 15;
        if (kind > 1 || id > 3 || payload.size() - at < 17) return JpegFrameSupport::kBad;
        const uint8_t* counts = payload.data() + at + 1;
        size_t total = 0;
        for (int length = 1; length <= 16; ++length) total += counts[length - 1];
        at += 17;
        if (total == 0 || total > 256 || payload.size() - at < total) return JpegFrameSupport::kBad;
        Table& table = kind == 0 ? dcTables_[id] : acTables_[id];
        // A redefined table starts empty; otherwise fast entries of the old codes would remain
        // where the new table has none.
        table = Table{};
        // Canonical codes: each length's codes follow the shorter ones'.
        int32_t code = 0;
        size_t k = 0;
        for (int length = 1; length <= 16; ++length) {
            // Makes code + offset the index of the symbol. With two codes of length 2 (00, 01) and
            // one of length 3, the latter is 100 = 4 with k = 2, so the offset is -2 and 4 - 2
            // finds values[2].
            table.valueOffset[length] = static_cast<int32_t>(k) - code;
            for (uint8_t i = 0; i < counts[length - 1]; ++i, ++code, ++k) {
                if (code >= (int32_t{1} << length)) return JpegFrameSupport::kBad;  // more codes than fit
                table.values[k] = payload[at + k];
                if (length <= kFastBits) {
                    // A short code fills every entry it begins: 01 of length 2 takes entries 128
                    // to 255, whatever the 7 bits after it are. The length in the high byte keeps
                    // a filled entry from being 0.
                    const int spread = kFastBits - length;
                    for (int32_t fill = 0; fill < (1 << spread); ++fill)
                        table.fast[(code << spread) | fill] = static_cast<uint16_t>(length << 8 | payload[at + k]);
                }
            }
            // With -1 any prefix compares greater, so Symbol moves on to the next length.
            table.maxCode[length] = counts[length - 1] ? code - 1 : -1;
            code <<= 1;
        }
        table.defined = true;
        at += total;
    }
    return JpegFrameSupport::kSupported;
}

JpegFrameSupport JpegScanDecoder::AddScan(std::span<const uint8_t> payload) {
    if (!frame_ || payload.empty()) return JpegFrameSupport::kBad;
    const uint8_t count = payload[0];
    if (count < 1 || count > 4 || payload.size() != 1 + 2u * count + 3) return JpegFrameSupport::kBad;
    const uint8_t* spectral = payload.data() + 1 + 2 * count;
    // A sequential scan covers coefficients 0 to 63 in one pass, without successive approximation.
    if (spectral[0] != 0 || spectral[1] != 63 || spectral[2] != 0) return JpegFrameSupport::kBad;
    std::array<uint8_t, 4> frameIndex{};
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t id = payload[1 + 2 * i], tables = payload[2 + 2 * i];
        uint8_t f = 0;
        while (f < components_ && component_[f].id != id) ++f;
        if (f == components_) return JpegFrameSupport::kBad;
        for (uint8_t j = 0; j < i; ++j)
            if (frameIndex[j] == f) return JpegFrameSupport::kBad;
        // The scan may list components in another order than the frame. Tables and DC predictors
        // go by scan position; the sampling factors are reached through frameIndex.
        frameIndex[i] = f;
        dcTable_[i] = tables >> 4;
        acTable_[i] = tables & 15;
        if (dcTable_[i] > 3 || acTable_[i] > 3 || !dcTables_[dcTable_[i]].defined || !acTables_[acTable_[i]].defined)
            return JpegFrameSupport::kBad;
    }
    // The further scans that would hold the other components are not followed.
    if (count != components_) return JpegFrameSupport::kUnsupported;
    auto up = [](uint32_t a, uint32_t b) { return (a + b - 1) / b; };
    if (count == 1) {
        // One component: its own blocks, no MCU padding.
        mcus_ = up(width_, 8) * up(height_, 8);
        // Sampling factors are ignored here, so even a 2x2 component has one block per MCU, and
        // the restart interval counts single blocks.
        blocksPerMcu_ = 1;
        blockComponent_[0] = 0;
    } else {
        uint32_t hMax = 1, vMax = 1, blocks = 0;
        for (uint8_t i = 0; i < components_; ++i) {
            hMax = std::max<uint32_t>(hMax, component_[i].h);
            vMax = std::max<uint32_t>(vMax, component_[i].v);
        }
        for (uint8_t i = 0; i < count; ++i) {
            const Component& c = component_[frameIndex[i]];
            // Components of 2x2, 1x1 and 1x1 give six blocks, mapped 0 0 0 0 1 2. The size is
            // tested before each write, so more than ten blocks are refused.
            for (uint32_t b = 0; b < uint32_t{c.h} * c.v; ++b, ++blocks) {
                if (blocks == blockComponent_.size()) return JpegFrameSupport::kBad;
                blockComponent_[blocks] = i;
            }
        }
        // Partial MCUs at the right and bottom count whole: 100 x 50 pixels with both maxima 2
        // make 7 x 4 = 28.
        mcus_ = up(width_, 8 * hMax) * up(height_, 8 * vMax);
        blocksPerMcu_ = static_cast<uint8_t>(blocks);
    }
    ready_ = true;
    return JpegFrameSupport::kSupported;
}

// A caller that wants data past the last MCU counted sets pastLastMcu on the returned state.
JpegDecodeState JpegScanDecoder::Start(uint64_t offset) const {
    JpegDecodeState state;
    state.position = offset;
    return state;
}

int JpegScanDecoder::Symbol(const Table& table, JpegDecodeState& s) {
    const uint32_t peek = Peek(s, 16);
    uint32_t length;
    int symbol;
    if (const uint16_t fast = table.fast[peek >> (16 - kFastBits)]; fast != 0) {
        length = fast >> 8;
        symbol = fast & 0xFF;
    } else {
        // An empty fast entry rules out codes of up to 9 bits. Canonical order makes one
        // comparison per length enough: a prefix above the largest code of its length belongs to a
        // longer code.
        length = kFastBits + 1;
        while (length <= 16 && static_cast<int32_t>(peek >> (16 - length)) > table.maxCode[length]) ++length;
        if (length > 16) return -1;  // no code of the table
        symbol = table.values[static_cast<int32_t>(peek >> (16 - length)) + table.valueOffset[length]];
    }
    // The match may have used the zeros Peek put in for missing bits.
    if (length > s.count) return -1;
    s.count -= length;
    return symbol;
}

JpegDecodeOutcome JpegScanDecoder::Decode(JpegDecodeState& s, JpegBytes& bytes, JpegSnapshots* snapshots) const {
    Fetcher fetcher(bytes, snapshots);
    auto failed = [&s](JpegFault fault) { return JpegDecodeOutcome{JpegDecodeStatus::kFailed, s.position, fault}; };
    // A code that does not decode from the bits left before a marker fails
    // at the marker.
    auto bad = [&s, &failed] { return failed(s.atMarker ? JpegFault::kMarker : JpegFault::kCode); };
    auto dry = [&s, &fetcher] {
        return JpegDecodeOutcome{fetcher.stopped() ? JpegDecodeStatus::kStopped : JpegDecodeStatus::kOutOfBytes,
                                 s.position};
    };
    // Four more bits of precision raise both limits by 4. The DC range grows likewise, from 2047
    // to 32767.
    const int dcCategories = precision_ == 8 ? 11 : 15, acSizes = precision_ == 8 ? 10 : 14;
    const int32_t dcRange = dcLimit();
    // Bytes are fetched between codes, never within one, so block and coefficient name the code
    // due next in any snapshot.
    for (;;) {
        if (s.phase != JpegDecodeState::Phase::kBlocks) {
            const bool end = s.phase == JpegDecodeState::Phase::kEnd;
            const JpegFault fault = end ? JpegFault::kAfterEnd : JpegFault::kMarker;
            // Only fill bits may be left before the marker.
            const uint32_t fill = s.count;
            bool markerNext = fill < 8;
            if (markerNext && !s.atMarker) {
                if (!fetcher.Refill(s)) return dry();
                markerNext = s.count == fill;  // no data byte came first
            }
            if (!markerNext) {
                if (!end || !s.pastLastMcu) return failed(fault);
                // The count has already reached mcus_, so the equality test below is behind it and
                // MCUs are counted on until decoding ends.
                s.phase = JpegDecodeState::Phase::kBlocks;
            } else {
                // Fill bits are dropped, since data after a marker starts on a byte boundary.
                s.count = 0;
                if (end) {
                    if (s.marker == 0xD9) return {JpegDecodeStatus::kEnded, s.position};
                    if (IsJpegSegmentWithLength(s.marker)) return {JpegDecodeStatus::kUnchecked, s.position};
                    return failed(fault);
                }
                // Markers cycle D0 to D7, then D0 again. One out of turn fails, as it would when a
                // stretch of the data is missing.
                if (s.marker != 0xD0 + s.restart) return failed(fault);
                s.atMarker = false;
                s.restart = (s.restart + 1) & 7;
                // Each interval predicts DC from 0; the old sums would shift all its values.
                s.dc = {};
                s.phase = JpegDecodeState::Phase::kBlocks;
            }
        }
        if (s.count <= kHeldBits && !s.atMarker && !fetcher.Refill(s)) return dry();
        const uint8_t c = blockComponent_[s.block];
        if (s.coefficient == 0) {
            const int category = Symbol(dcTables_[dcTable_[c]], s);
            int32_t difference;
            // Symbols come from the file and may be any byte, so the category is bounded before
            // Receive shifts by it.
            if (category < 0 || category > dcCategories || !Receive(s, category, difference)) return bad();
            s.dc[c] += difference;
            if (std::abs(s.dc[c]) > dcRange) return failed(JpegFault::kDcRange);
            s.coefficient = 1;
        } else {
            const int symbol = Symbol(acTables_[acTable_[c]], s);
            if (symbol < 0) return bad();
            const int run = symbol >> 4, size = symbol & 15;
            int32_t value;
            if (size != 0) {
                // The run is skipped and the value lands after it: from coefficient 60 a run of 3
                // fills 63 and completes the block without an end code, while a run of 4 fails.
                if (size > acSizes || s.coefficient + run > 63 || !Receive(s, size, value)) return bad();
                s.coefficient += run + 1;
            } else if (run == 15) {  // sixteen zeros
                if (s.coefficient + 16 > 64) return bad();
                s.coefficient += 16;
            } else if (run == 0) {  // end of block
                s.coefficient = 64;
            } else {
                return bad();
            }
        }
        if (s.coefficient == 64) {
            s.coefficient = 0;
            if (++s.block == blocksPerMcu_) {
                s.block = 0;
                ++s.mcu;
                // The last MCU is tested first, so no restart marker is expected after it: 8 MCUs
                // at interval 4 have one, after the fourth.
                if (s.mcu == mcus_)
                    s.phase = JpegDecodeState::Phase::kEnd;
                else if (restartInterval_ != 0 && s.mcu % restartInterval_ == 0)
                    s.phase = JpegDecodeState::Phase::kRestart;
            }
        }
    }
}

}  // namespace velmora
