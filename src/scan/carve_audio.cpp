// WAV, Ogg and FLAC audio. A WAV's RIFF header gives its length; an Ogg
// stream is walked page by page, each page's CRC checked, until every
// logical stream in it has ended; a FLAC stream records no length, so its
// frames are walked through their subframes, each to where its CRC-16
// checks, up to the stream's total samples or the first bytes that are not
// the next frame.
#include "scan/carve_formats.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

namespace velmora {
namespace {

// The byte-by-byte walks read through LongRead, which reaches kLimit from
// where it starts; a walk that goes further starts a new one at the record
// it has come to, so it can go on to kMaxFoundBytes.
class AudioRead {
public:
    explicit AudioRead(CarveWindow& window) : window_(window) { read_.emplace(window.reader(), window.Position(0)); }

    // The bytes from offset from on, of which those before end are read;
    // empty when end lies past kMaxFoundBytes or more than the buffer holds
    // past from. from never goes back.
    ByteView Bytes(uint64_t from, uint64_t end) {
        if (end > kMaxFoundBytes || from > end || from < base_) return ByteView(std::span<const uint8_t>());
        if (end - base_ > LongRead::kLimit) {
            base_ = from - from % kCarveSectorBytes;
            read_.emplace(window_.reader(), window_.Position(base_));
        }
        if (!read_->Holds(from - base_, end - base_)) return ByteView(std::span<const uint8_t>());
        return read_->From(from - base_);
    }

private:
    CarveWindow& window_;
    uint64_t base_ = 0;
    std::optional<LongRead> read_;
};

// Table of a CRC that is not reflected: the register's top bit is the first
// one shifted out.
template <typename T>
constexpr std::array<T, 256> CrcTable(T polynomial) {
    constexpr unsigned kWidth = sizeof(T) * 8;
    std::array<T, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        T crc = static_cast<T>(i << (kWidth - 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<T>((crc >> (kWidth - 1)) ? (crc << 1) ^ polynomial : crc << 1);
        table[i] = crc;
    }
    return table;
}

template <typename T>
T Crc(const std::array<T, 256>& table, std::span<const uint8_t> bytes, T crc = 0) {
    constexpr unsigned kWidth = sizeof(T) * 8;
    for (uint8_t b : bytes) crc = static_cast<T>(uint64_t{crc} << 8 ^ table[((crc >> (kWidth - 8)) ^ b) & 0xFF]);
    return crc;
}

constexpr auto kOggCrc = CrcTable<uint32_t>(0x04C11DB7);
constexpr auto kFlacCrc8 = CrcTable<uint8_t>(0x07);
constexpr auto kFlacCrc16 = CrcTable<uint16_t>(0x8005);

// ---- WAV

// Chunks looked at for the format chunk before giving up.
constexpr int kWavChunksBeforeFormat = 4;

// ---- Ogg

constexpr uint64_t kOggHeaderBytes = 27;
constexpr uint8_t kOggContinued = 0x01, kOggBegins = 0x02, kOggEnds = 0x04;
// More logical streams than this in one file are taken for damage.
constexpr size_t kOggMaxStreams = 64;

struct OggPage {
    uint64_t bytes = 0;
    uint8_t flags = 0;
    uint32_t serial = 0;
    uint64_t packet = 0;  // offset of the first packet's bytes in the page
};

// The page at h when it is one of version 0 whose CRC checks.
std::optional<OggPage> ReadOggPage(AudioRead& read, uint64_t h) {
    ByteView head = read.Bytes(h, h + kOggHeaderBytes);
    if (!head.Matches(0, "OggS") || head.U8(4) != 0 || (head.U8(5) & ~7) != 0) return std::nullopt;
    const uint64_t segments = head.U8(26);
    head = read.Bytes(h, h + kOggHeaderBytes + segments);
    uint64_t bytes = kOggHeaderBytes + segments;
    for (uint64_t i = 0; i < segments; ++i) bytes += head.U8(kOggHeaderBytes + i);
    ByteView page = read.Bytes(h, h + bytes);
    if (!page.Holds(0, bytes)) return std::nullopt;
    static constexpr uint8_t kZeros[4] = {};
    uint32_t crc = Crc(kOggCrc, page.Sub(0, 22));
    crc = Crc(kOggCrc, kZeros, crc);
    crc = Crc(kOggCrc, page.Sub(26, bytes - 26), crc);
    if (crc != page.U32(22)) return std::nullopt;
    return OggPage{bytes, page.U8(5), page.U32(14), kOggHeaderBytes + segments};
}

// ---- FLAC

constexpr uint64_t kFlacMetadataStart = 4;
constexpr uint32_t kStreamInfoBytes = 34;
// Metadata blocks walked before giving up: files carry a handful.
constexpr int kFlacMaxBlocks = 1024;

struct StreamInfo {
    uint32_t minFrame = 0, maxFrame = 0;  // 0 when unknown
    unsigned channels = 0, bits = 0;
    uint64_t totalSamples = 0;  // 0 when unknown
};

std::optional<StreamInfo> ReadStreamInfo(ByteView block) {
    const uint32_t minBlock = block.U16Be(0), maxBlock = block.U16Be(2);
    StreamInfo info;
    info.minFrame = block.U32Be(4) >> 8;
    info.maxFrame = block.U32Be(7) >> 8;
    const uint64_t packed = block.U64Be(10);  // rate 20, channels 3, bits 5, samples 36
    const uint64_t rate = packed >> 44;
    info.channels = static_cast<unsigned>((packed >> 41) & 7) + 1;
    info.bits = static_cast<unsigned>((packed >> 36) & 31) + 1;
    info.totalSamples = packed & 0xFFFFFFFFF;
    if (minBlock < 16 || maxBlock < minBlock || rate == 0 || info.bits < 4) return std::nullopt;
    if (info.minFrame != 0 && info.maxFrame != 0 && info.minFrame > info.maxFrame) return std::nullopt;
    return info;
}

struct FrameHeader {
    uint64_t bytes = 0;  // with its CRC-8
    bool variable = false;  // numbered by sample, not by frame
    uint64_t number = 0;
    uint32_t blockSize = 0;
    unsigned assignment = 0;  // 0-7 independent channels, 8-10 a stereo pair with a side channel
};

unsigned FrameChannels(unsigned assignment) { return assignment < 8 ? assignment + 1 : 2; }

// The frame header at the start of at, of a frame with the stream's
// channels and sample size.
std::optional<FrameHeader> ReadFrameHeader(ByteView at, const StreamInfo& info) {
    if ((at.U16Be(0) & 0xFFFE) != 0xFFF8) return std::nullopt;
    FrameHeader header;
    header.variable = at.U8(1) & 1;
    const unsigned sizeCode = at.U8(2) >> 4, rateCode = at.U8(2) & 15;
    header.assignment = at.U8(3) >> 4;
    const unsigned bitsCode = (at.U8(3) >> 1) & 7;
    if (sizeCode == 0 || rateCode == 15 || header.assignment > 10 || bitsCode == 3 || (at.U8(3) & 1))
        return std::nullopt;
    static constexpr unsigned kBits[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    if (FrameChannels(header.assignment) != info.channels || (bitsCode != 0 && kBits[bitsCode] != info.bits))
        return std::nullopt;
    // The number, coded as UTF-8 is, extended to 7 bytes.
    const uint8_t lead = at.U8(4);
    const int ones = std::countl_one(lead);
    if (ones == 1 || ones == 8) return std::nullopt;
    uint64_t p = 5;
    header.number = ones == 0 ? lead : lead & (0x7F >> ones);
    for (int i = 1; i < ones; ++i, ++p) {
        if ((at.U8(p) & 0xC0) != 0x80) return std::nullopt;
        header.number = header.number << 6 | (at.U8(p) & 0x3F);
    }
    if (sizeCode == 1) {
        header.blockSize = 192;
    } else if (sizeCode <= 5) {
        header.blockSize = 576u << (sizeCode - 2);
    } else if (sizeCode == 6) {
        header.blockSize = at.U8(p++) + 1u;
    } else if (sizeCode == 7) {
        header.blockSize = at.U16Be(p) + 1u;
        p += 2;
    } else {
        header.blockSize = 256u << (sizeCode - 8);
    }
    if (rateCode == 12) p += 1;
    if (rateCode == 13 || rateCode == 14) p += 2;
    if (Crc(kFlacCrc8, at.Sub(0, p)) != at.U8(p)) return std::nullopt;
    header.bytes = p + 1;
    return header;
}

// Reads a frame's subframes bit by bit, within the bytes it is given; past
// them it fails and reads zeros.
class BitReader {
public:
    BitReader(std::span<const uint8_t> bytes, uint64_t startByte) : bytes_(bytes), bit_(startByte * 8) {}

    bool failed() const { return bit_ > bytes_.size() * 8; }
    // The bytes read, the last one counted whole.
    uint64_t BytesRead() const { return (bit_ + 7) / 8; }

    uint32_t Bits(unsigned n) {
        uint32_t value = 0;
        for (unsigned i = 0; i < n; ++i, ++bit_)
            value = value << 1 | (bit_ < bytes_.size() * 8 ? (bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1 : 0);
        return value;
    }
    void Skip(uint64_t n) { bit_ += n; }
    // The zeros before the next one bit, which is read too.
    uint64_t Unary() {
        const uint64_t start = bit_;
        while (bit_ < bytes_.size() * 8) {
            const auto rest = static_cast<uint8_t>(bytes_[bit_ / 8] << (bit_ % 8));
            if (rest != 0) {
                bit_ += std::countl_zero(rest) + 1;
                return bit_ - 1 - start;
            }
            bit_ += 8 - bit_ % 8;
        }
        bit_ = bytes_.size() * 8 + 1;
        return 0;
    }

private:
    std::span<const uint8_t> bytes_;
    uint64_t bit_;
};

// The residual of a predicted subframe: Rice-coded partitions.
bool SkipResidual(BitReader& in, uint32_t blockSize, unsigned order) {
    const unsigned method = in.Bits(2);
    if (method > 1) return false;
    const unsigned parameterBits = method == 0 ? 4 : 5;
    const uint32_t escape = (1u << parameterBits) - 1;
    const unsigned partitionOrder = in.Bits(4);
    const uint32_t perPartition = blockSize >> partitionOrder;
    if (perPartition << partitionOrder != blockSize || perPartition < order) return false;
    for (uint32_t partition = 0; partition < (1u << partitionOrder); ++partition) {
        const uint32_t samples = partition == 0 ? perPartition - order : perPartition;
        const uint32_t parameter = in.Bits(parameterBits);
        if (parameter == escape) {
            in.Skip(uint64_t{samples} * in.Bits(5));
        } else {
            for (uint32_t i = 0; i < samples && !in.failed(); ++i) {
                in.Unary();
                in.Skip(parameter);
            }
        }
        if (in.failed()) return false;
    }
    return true;
}

bool SkipSubframe(BitReader& in, uint32_t blockSize, unsigned bits) {
    if (in.Bits(1) != 0) return false;
    const unsigned type = in.Bits(6);
    if (in.Bits(1)) {  // wasted bits per sample
        const uint64_t wasted = in.Unary() + 1;
        if (wasted >= bits) return false;
        bits -= static_cast<unsigned>(wasted);
    }
    if (type == 0) {  // constant
        in.Skip(bits);
    } else if (type == 1) {  // verbatim
        in.Skip(uint64_t{blockSize} * bits);
    } else if (type >= 8 && type <= 12) {  // fixed predictor
        const unsigned order = type - 8;
        if (order > blockSize) return false;
        in.Skip(uint64_t{order} * bits);
        if (!SkipResidual(in, blockSize, order)) return false;
    } else if (type >= 32) {  // linear predictor
        const unsigned order = type - 31;
        if (order > blockSize) return false;
        in.Skip(uint64_t{order} * bits);
        const unsigned precision = in.Bits(4) + 1;
        if (precision == 16) return false;
        in.Skip(5 + uint64_t{order} * precision);
        if (!SkipResidual(in, blockSize, order)) return false;
    } else {
        return false;
    }
    return !in.failed();
}

// The length of the frame at the start of frame, when its subframes can be
// walked and its CRC-16 checks right after them.
std::optional<uint64_t> FrameLength(std::span<const uint8_t> frame, const FrameHeader& header, unsigned bits) {
    BitReader in(frame, header.bytes);
    for (unsigned channel = 0; channel < FrameChannels(header.assignment); ++channel) {
        // Left/side and mid/side code the side as the second channel, side/right as the first.
        const bool side = (header.assignment == 8 || header.assignment == 10) ? channel == 1
                          : header.assignment == 9                             ? channel == 0
                                                                               : false;
        if (!SkipSubframe(in, header.blockSize, bits + side)) return std::nullopt;
    }
    const uint64_t length = in.BytesRead() + 2;
    ByteView bytes(frame);
    if (!bytes.Holds(0, length) || Crc(kFlacCrc16, bytes.Sub(0, length - 2)) != bytes.U16Be(length - 2))
        return std::nullopt;
    return length;
}

// The most bytes a frame takes: every sample verbatim, one bit more for a
// side channel, with the headers.
uint64_t FrameBound(const FrameHeader& header, const StreamInfo& info) {
    if (info.maxFrame != 0) return info.maxFrame;
    return header.bytes + 2 + FrameChannels(header.assignment) * (6 + uint64_t{header.blockSize} * (info.bits + 1) / 8 + 1);
}

}  // namespace

std::optional<Carved> CarveWav(CarveWindow& window) {
    const uint32_t riffSize = window.At(0, 12).U32(4);
    // The format chunk comes first, or after a few others (JUNK, bext).
    uint64_t h = 12;
    for (int chunk = 0; chunk < kWavChunksBeforeFormat; ++chunk) {
        ByteView at = window.At(h, 24);
        const uint32_t size = at.U32(4);
        if (!at.Matches(0, "fmt ")) {
            h += 8 + uint64_t{size} + (size & 1);
            continue;
        }
        const uint16_t formatTag = at.U16(8), channels = at.U16(10), blockAlign = at.U16(20);
        const uint32_t sampleRate = at.U32(12);
        if (size < 16 || formatTag == 0 || channels == 0 || sampleRate == 0 || blockAlign == 0) return std::nullopt;
        if (h + 8 + size > 8 + uint64_t{riffSize}) return std::nullopt;
        const uint64_t length = 8 + uint64_t{riffSize} + (riffSize & 1);
        Carved file{length, SectorName(window.startSector(), ".wav")};
        file.unchecked.push_back({h + 8 + size, length});  // the samples
        return file;
    }
    return std::nullopt;
}

std::optional<Carved> CarveOgg(CarveWindow& window) {
    AudioRead read(window);
    std::vector<uint32_t> open;  // serial numbers of the streams begun and not ended
    std::string_view extension = ".ogg";
    bool data = false;  // a page past the streams' first pages was taken
    uint64_t h = 0;
    for (;;) {
        std::optional<OggPage> page = ReadOggPage(read, h);
        if (!page) break;
        auto stream = std::find(open.begin(), open.end(), page->serial);
        if (page->flags & kOggBegins) {
            // Streams all begin before any of them goes on; a page that
            // begins one later starts the next file.
            if (data || stream != open.end() || (page->flags & kOggContinued) || open.size() == kOggMaxStreams)
                break;
            if (h == 0 && read.Bytes(0, page->bytes).Matches(page->packet, "OpusHead")) extension = ".opus";
            open.push_back(page->serial);
            stream = open.end() - 1;
        } else {
            if (h == 0) return std::nullopt;
            if (stream == open.end()) break;
            data = true;
        }
        h += page->bytes;
        if (page->flags & kOggEnds) open.erase(stream);
        if (open.empty()) break;
    }
    if (h == 0) return std::nullopt;
    return Carved{h, SectorName(window.startSector(), extension)};
}

std::optional<Carved> CarveFlac(CarveWindow& window) {
    ByteView first = window.At(0, 64);
    if ((first.U8(4) & 0x7F) != 0 || (first.U32Be(4) & 0xFFFFFF) != kStreamInfoBytes) return std::nullopt;
    std::optional<StreamInfo> info = ReadStreamInfo(first.Sub(8, kStreamInfoBytes));
    if (!info) return std::nullopt;
    uint64_t h = kFlacMetadataStart;
    for (int block = 0;; ++block) {
        if (block == kFlacMaxBlocks) return std::nullopt;
        ByteView header = window.At(h, 4);
        const unsigned type = header.U8(0) & 0x7F;
        if ((block != 0 && type == 0) || type == 127) return std::nullopt;
        h += 4 + (header.U32Be(0) & 0xFFFFFF);
        if (h > kMaxFoundBytes) return std::nullopt;
        if (header.U8(0) & 0x80) break;  // the last block
    }

    AudioRead read(window);
    uint64_t frames = 0, samples = 0;
    bool variable = false;
    while (info->totalSamples == 0 || samples < info->totalSamples) {
        std::optional<FrameHeader> header = ReadFrameHeader(read.Bytes(h, h + 16), *info);
        if (!header) break;
        if (frames == 0) variable = header->variable;
        // Each frame follows on from the one before, from the stream's start.
        if (header->variable != variable || header->number != (variable ? samples : frames)) break;
        if (info->totalSamples != 0 && samples + header->blockSize > info->totalSamples) break;
        const uint64_t bound = FrameBound(*header, *info);
        ByteView bytes = read.Bytes(h, h + bound);
        std::optional<uint64_t> length = FrameLength(bytes.Sub(0, bound), *header, info->bits);
        if (!length || *length < info->minFrame) break;
        h += *length;
        ++frames;
        samples += header->blockSize;
    }
    if (frames == 0) return std::nullopt;
    return Carved{h, SectorName(window.startSector(), ".flac")};
}

}  // namespace velmora
