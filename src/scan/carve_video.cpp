// MPEG program streams, AVI and the ISO media files (MP4, MOV, 3GP, M4A,
// HEIC): containers whose length is walked through their packets or boxes,
// or read from the RIFF header.
#include "scan/carve_formats.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace velmora {
namespace {

// A walk that reaches this far is given up: no such video is carved.
constexpr uint64_t kWalkLimit = uint64_t{1} << 31;
// Media data boxes told apart; a fragmented movie has one per fragment.
constexpr size_t kMaxMediaRanges = 4096;

// Start codes followed by a 16-bit length of what comes after it.
bool IsMpegPacketWithLength(uint8_t code) {
    if (code <= 0x06) return true;
    switch (code) {
        case 0xB3: case 0xB5: case 0xB8: case 0xBB: case 0xBD: case 0xBE: case 0xBF: case 0xC0: case 0xE0:
            return true;
        default: return false;
    }
}

struct Pack {
    uint64_t bytes;  // the pack header's length
    uint64_t clock;  // its system clock reference
};

// The MPEG-1 or MPEG-2 pack header at the start of at; nullopt when it is of
// the other version.
std::optional<Pack> ReadPack(ByteView at, bool mpeg2) {
    const uint64_t b4 = at.U8(4), b5 = at.U8(5), b6 = at.U8(6), b7 = at.U8(7), b8 = at.U8(8);
    if (!mpeg2) {
        if ((b4 & 0xF0) != 0x20) return std::nullopt;
        return Pack{12, ((b4 >> 1) & 7) << 30 | b5 << 22 | (b6 >> 1) << 15 | b7 << 7 | b8 >> 1};
    }
    if ((b4 & 0xC0) != 0x40) return std::nullopt;
    const uint64_t clock = ((b4 >> 3) & 7) << 30 | (b4 & 3) << 28 | b5 << 20 | (b6 >> 3) << 15 | (b6 & 3) << 13 |
                           b7 << 5 | b8 >> 3;
    return Pack{14 + uint64_t{at.U8(13) & 7u}, clock};  // the header and its stuffing bytes
}

// The top-level boxes of a movie file, fragmented ones included, and of an
// image file (meta).
bool IsMp4WalkedBox(ByteView box) {
    static constexpr std::string_view kTypes[] = {"ftyp", "free", "skip", "wide", "mdat", "moov", "uuid",
                                                  "moof", "mfra", "sidx", "styp", "meta", "pdin", "meco"};
    for (std::string_view type : kTypes)
        if (box.Matches(4, type)) return true;
    return false;
}

// The extension a brand names; "" for the generic ones (isom, mp41…) and
// those it does not know.
std::string_view BrandExtension(ByteView brand) {
    static constexpr std::pair<std::string_view, std::string_view> kBrands[] = {
        {"qt  ", ".mov"},  {"heic", ".heic"}, {"heix", ".heic"}, {"heim", ".heic"}, {"heis", ".heic"},
        {"hevc", ".heic"}, {"hevx", ".heic"}, {"avif", ".avif"}, {"M4A ", ".m4a"},  {"M4B ", ".m4a"},
        {"M4P ", ".m4a"},
    };
    for (const auto& [type, extension] : kBrands)
        if (brand.Matches(0, type)) return extension;
    if (brand.Matches(0, "3gp") || brand.Matches(0, "3g2")) return ".3gp";
    return "";
}

// The extension from the ftyp box at the start of ftyp: its major brand's,
// else the first compatible brand that names one. The image brands mif1 and
// msf1 only say an image file is HEIF, so a more telling brand comes first.
std::string_view FtypExtension(ByteView ftyp) {
    const uint64_t size = std::min<uint64_t>(ftyp.U32Be(0), ftyp.size());
    bool image = false;
    for (uint64_t at = 8; at + 4 <= size; at += at == 8 ? 8 : 4) {  // the minor version is no brand
        ByteView brand(ftyp.Sub(at, 4));
        std::string_view extension = BrandExtension(brand);
        if (!extension.empty()) return extension;
        image = image || brand.Matches(0, "mif1") || brand.Matches(0, "msf1");
    }
    return image ? ".heic" : ".mp4";
}

}  // namespace

std::optional<Carved> CarveMpeg(CarveWindow& window) {
    const bool mpeg2 = (window.At(0, 16).U8(4) & 0xC0) == 0x40;
    uint64_t h = 0;
    uint64_t length = 0;
    uint64_t clock = 0;
    for (;;) {
        ByteView at = window.At(h, 16);
        if (at.U32Be(0) >> 8 != 1) {
            length = h;
            break;
        }
        uint8_t code = at.U8(3);
        if (code == 0xB9) {  // program end
            length = h + 4;
            break;
        }
        if (code == 0xBA) {
            // A pack of the other version, or whose clock goes back, starts
            // another file: streams often end without their end code.
            std::optional<Pack> pack = ReadPack(at, mpeg2);
            if (!pack || pack->clock < clock) {
                length = h;
                break;
            }
            clock = pack->clock;
            h += pack->bytes;
        } else if (IsMpegPacketWithLength(code)) {
            h += 6 + uint64_t{at.U16Be(4)};
        } else {
            length = h;
            break;
        }
        if (h >= kWalkLimit) return std::nullopt;
    }
    if (length <= kMiB) return std::nullopt;
    return Carved{length, SectorName(window.startSector(), ".mpeg")};
}

std::optional<Carved> CarveAvi(CarveWindow& window) {
    uint32_t riffSize = window.At(0, 8).U32(4);
    if (riffSize <= 0x100000 || riffSize > 0x7FFFFFFF) return std::nullopt;
    // A RIFF chunk is its size after the 8 header bytes, padded to even; an
    // AVI past 1 GiB goes on in further "AVIX" RIFF chunks.
    uint64_t length = 0;
    for (uint32_t size = riffSize;;) {
        length += 8 + uint64_t{size} + (size & 1);
        if (length > kMaxFoundBytes) return std::nullopt;
        ByteView next = window.At(length, 12);
        if (!next.Matches(0, "RIFF") || !next.Matches(8, "AVIX")) break;
        size = next.U32(4);
    }
    Carved file{length, SectorName(window.startSector(), ".avi")};
    file.unchecked.push_back({12, length});  // only the sizes of the chunks are read
    return file;
}

std::optional<Carved> CarveMp4(CarveWindow& window) {
    const std::string_view extension = FtypExtension(window.At(0, 512));
    const bool image = extension == ".heic" || extension == ".avif";
    bool index = false, data = false;
    std::vector<ByteRange> media;  // what the media data boxes hold: their samples are not walked
    uint64_t h = 0;
    for (;;) {
        ByteView box = window.At(h, 16);
        if (!IsMp4WalkedBox(box)) break;
        uint64_t size = box.U32Be(0), header = 8;
        if (size == 0) break;  // runs to the end of the container: no end is known
        if (size == 1) {  // a 64-bit size follows the type
            size = box.U64Be(8);
            header = 16;
        }
        if (size < header) break;
        std::optional<uint64_t> next = CheckedAdd(h, size);
        if (!next || *next >= kWalkLimit) return std::nullopt;
        index = index || box.Matches(4, "moov") || box.Matches(4, "moof") || (image && box.Matches(4, "meta"));
        if (box.Matches(4, "mdat")) {
            data = true;
            // Past as many, the last one takes in the boxes after it.
            if (media.size() < kMaxMediaRanges)
                media.push_back({h + header, *next});
            else
                media.back().to = *next;
        }
        h = *next;
    }
    // Random data gives no such walk, so a photo or voice note of a few KiB
    // is kept once it holds its index and its data; other walks only when long.
    if (!(index && data) && h <= kMiB) return std::nullopt;
    Carved file{h, SectorName(window.startSector(), extension)};
    file.unchecked = std::move(media);
    return file;
}

}  // namespace velmora
