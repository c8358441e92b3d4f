// MP3 streams: an optional ID3v2 tag, then MPEG audio frames walked by the
// lengths their headers give, then an optional ID3v1 tag. A stream of any
// length is kept once a few frames of one version, layer and sample rate
// follow each other, which random data does not give.
#include "scan/carve_formats.h"

namespace velmora {
namespace {

constexpr uint64_t kMinFrames = 8;
constexpr uint64_t kId3v1Bytes = 128;

// Bit rates in kbit/s by index (0 free format, 15 invalid), from the MPEG
// audio standards.
constexpr uint16_t kBitratesV1[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // layer III
};
constexpr uint16_t kBitratesV2[3][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},  // layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // layer II
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // layer III
};
constexpr uint32_t kSampleRates[3][3] = {
    {44100, 48000, 32000},  // MPEG-1
    {22050, 24000, 16000},  // MPEG-2
    {11025, 12000, 8000},   // MPEG-2.5
};

// The length of the frame whose header is at the start of frame, or 0 when
// no frame that can be walked starts there.
uint64_t FrameLength(ByteView frame) {
    uint8_t b1 = frame.U8(1), b2 = frame.U8(2);
    if (frame.U8(0) != 0xFF || b1 < 0xE0) return 0;
    unsigned version = (b1 >> 3) & 3;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    unsigned layerBits = (b1 >> 1) & 3;  // 1 layer III, 2 layer II, 3 layer I
    unsigned bitrateIndex = b2 >> 4;
    unsigned rateIndex = (b2 >> 2) & 3;
    if (version == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
    unsigned layer = 4 - layerBits;  // 1, 2 or 3
    bool mpeg1 = version == 3;
    uint64_t bitrate = uint64_t{(mpeg1 ? kBitratesV1 : kBitratesV2)[layer - 1][bitrateIndex]} * 1000;
    if (bitrate == 0) return 0;  // free format: no length in the header
    uint64_t sampleRate = kSampleRates[mpeg1 ? 0 : version == 2 ? 1 : 2][rateIndex];
    uint64_t padding = (b2 >> 1) & 1;
    if (layer == 1) return (12 * bitrate / sampleRate + padding) * 4;
    uint64_t factor = layer == 3 && !mpeg1 ? 72 : 144;
    return factor * bitrate / sampleRate + padding;
}

}  // namespace

std::optional<Carved> CarveMp3(CarveWindow& window) {
    uint64_t h = 0;
    ByteView first = window.At(0, 10);
    if (first.Matches(0, "ID3")) {
        uint64_t tagSize = 0;
        for (int i = 6; i < 10; ++i) tagSize = tagSize << 7 | (first.U8(i) & 0x7F);
        h = tagSize + 10;
        if (first.U8(5) & 0x10) h += 10;  // a footer repeats the header after the tag
    }
    uint64_t frames = 0;
    uint16_t stream = 0;  // the first frame's version, layer and sample rate bits
    while (h <= kMaxFoundBytes) {
        ByteView header = window.At(h, 4);
        uint64_t frame = FrameLength(header);
        if (frame == 0) break;
        const uint16_t kind = static_cast<uint16_t>((header.U8(1) & 0x1E) << 8 | (header.U8(2) & 0x0C));
        if (frames == 0) stream = kind;
        if (kind != stream) break;
        ++frames;
        h += frame;
    }
    if (frames < kMinFrames || h > kMaxFoundBytes) return std::nullopt;
    uint64_t length = window.At(h, 3).Matches(0, "TAG") ? h + kId3v1Bytes : h;
    return Carved{length, SectorName(window.startSector(), ".mp3")};
}

}  // namespace velmora
