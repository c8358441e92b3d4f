/*
 * Guesses from a sector's first bytes which kind of file starts there, has the matching carver
 * walk that file's structure for its length, and records the result under its start sector.
 * FindFileAt does the matching and builds the CarveWindow that the carver reads through.
 * RecordFoundFile is a separate step, so a caller can weigh or drop a find before it is stored;
 * CarveFileAt joins the two. A matching signature is no find yet, since the carver can still turn
 * the file down.
 */
#include "scan/carving.h"

#include <cstring>

#include "scan/carve_formats.h"

namespace velmora {
namespace {

// Picks the carver rather than the final type: kMp4 also covers MOV and HEIC, which CarveMp4 tells
// apart by brand.
enum class Format { kNone, kPdf, kMpeg, kAvi, kMp4, kZip, kRar, kCompoundDocument, kJpeg, kMp3,
                    kPng, kGif, kBmp, kTiff, kSevenZip, kGzip, kRar5, kWav, kOgg, kFlac };

// There is no bounds check, so bytes must reach past offset + text.size(). A plain literal ends at
// its first NUL, which is why signatures holding one are passed with an explicit length.
bool StartsWith(const uint8_t* bytes, size_t offset, std::string_view text) {
    return std::memcmp(bytes + offset, text.data(), text.size()) == 0;
}

// The caller has already tested s[0] for 0xFF. The identifier lies at 6, behind the two-byte start
// marker, the next marker and its two-byte length.
bool IsJpegStart(const uint8_t* s) {
    if (s[1] != 0xD8 || s[2] != 0xFF) return false;
    switch (s[3]) {
        case 0xC4: case 0xDB: case 0xE0: case 0xE1: case 0xEB: case 0xEE: case 0xFE: break;
        default: return false;
    }
    return StartsWith(s, 6, "JFIF") || StartsWith(s, 6, "Exif");
}

// The first row of the signature table that matches. Called for nearly every
// sector of a disk, so a sector that matches nothing mostly costs a table
// look-up and a few compares.
Format MatchSignature(const uint8_t* s) {
    // A new signature must also get past this filter: unless its first two bytes are in
    // SignaturePairs, its row below is never reached.
    if (!MayStartKnownFile(s)) return Format::kNone;
    switch (s[0]) {
        case '%':
            if (StartsWith(s, 0, "%PDF-1.")) return Format::kPdf;
            break;
        case 0x00:
            // A system header must follow the pack header directly: at 12 for MPEG-1, at 14 for
            // MPEG-2, so an MPEG-2 pack with stuffing bytes does not match.
            if (StartsWith(s, 0, std::string_view("\0\0\1\xBA", 4)) &&
                ((s[4] == 0x21 && StartsWith(s, 12, std::string_view("\0\0\1\xBB", 4))) ||
                 (s[4] == 0x44 && StartsWith(s, 14, std::string_view("\0\0\1\xBB", 4)))))
                return Format::kMpeg;
            break;
        case 'R':
            if (StartsWith(s, 0, "RIFF") && StartsWith(s, 8, "AVI LIST")) return Format::kAvi;
            if (StartsWith(s, 0, "RIFF") && StartsWith(s, 8, "WAVE")) return Format::kWav;
            break;
        default: break;
    }
    // The box size comes before "ftyp", so the first byte can have a case above: a box of 24 bytes
    // starts 00 00 00 18, fails the MPEG test and breaks out to here.
    if (StartsWith(s, 4, "ftyp")) return Format::kMp4;
    switch (s[0]) {
        case 'P':
            if (StartsWith(s, 0, "PK\x03\x04")) return Format::kZip;
            break;
        case 'R':
            if (StartsWith(s, 0, "Rar!\x1A\x07")) {
                if (s[6] == 0) return Format::kRar;
                if (s[6] == 1 && s[7] == 0) return Format::kRar5;
            }
            break;
        case '7':
            if (StartsWith(s, 0, "7z\xBC\xAF\x27\x1C") && s[6] == 0) return Format::kSevenZip;
            break;
        case 0x1F:
            // Deflate, no reserved flag bits.
            if (s[1] == 0x8B && s[2] == 0x08 && (s[3] & 0xE0) == 0) return Format::kGzip;
            break;
        case 0xD0:
            if (StartsWith(s, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return Format::kCompoundDocument;
            break;
        case 0xFF:
            if (IsJpegStart(s)) return Format::kJpeg;
            // Eleven set sync bits and a bitrate index other than 15: FF FB 90 passes, while a
            // sector filled with FF fails on its third byte.
            if (s[1] >= 0xE0 && s[2] < 0xF0) return Format::kMp3;
            break;
        case 'I':
            if (StartsWith(s, 0, "ID3")) return Format::kMp3;
            if (StartsWith(s, 0, std::string_view("II*\0", 4))) return Format::kTiff;
            break;
        case 0x89:
            if (StartsWith(s, 0, "\x89PNG\r\n\x1A\n")) return Format::kPng;
            break;
        case 'G':
            if (StartsWith(s, 0, "GIF87a") || StartsWith(s, 0, "GIF89a")) return Format::kGif;
            break;
        case 'B':
            // A BMP's reserved words are zero.
            if (s[1] == 'M' && StartsWith(s, 6, std::string_view("\0\0\0\0", 4))) return Format::kBmp;
            break;
        case 'M':
            if (StartsWith(s, 0, std::string_view("MM\0*", 4))) return Format::kTiff;
            break;
        case 'O':
            if (StartsWith(s, 0, std::string_view("OggS\0", 5))) return Format::kOgg;
            break;
        case 'f':
            if (StartsWith(s, 0, "fLaC")) return Format::kFlac;
            break;
        default: break;
    }
    return Format::kNone;
}

// A carver may return nullopt despite the signature, as CarveMpeg does for streams of 1 MiB or
// less.
std::optional<Carved> Carve(Format format, CarveWindow& window) {
    switch (format) {
        case Format::kPdf: return CarvePdf(window);
        case Format::kMpeg: return CarveMpeg(window);
        case Format::kAvi: return CarveAvi(window);
        case Format::kMp4: return CarveMp4(window);
        case Format::kZip: return CarveZip(window);
        case Format::kRar: return CarveRar(window);
        case Format::kCompoundDocument: return CarveCompoundDocument(window);
        case Format::kJpeg: return CarveJpeg(window);
        case Format::kMp3: return CarveMp3(window);
        case Format::kPng: return CarvePng(window);
        case Format::kGif: return CarveGif(window);
        case Format::kBmp: return CarveBmp(window);
        case Format::kTiff: return CarveTiff(window);
        case Format::kSevenZip: return CarveSevenZip(window);
        case Format::kGzip: return CarveGzip(window);
        case Format::kRar5: return CarveRar5(window);
        case Format::kWav: return CarveWav(window);
        case Format::kOgg: return CarveOgg(window);
        case Format::kFlac: return CarveFlac(window);
        case Format::kNone: break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Carved> FindFileAt(const VolumeReader& reader, std::span<const uint8_t, 1024> sectors,
                                 uint64_t startSector, CarveFormats formats) {
    Format format = MatchSignature(sectors.data());
    if (format == Format::kNone) return std::nullopt;
    // The deep scan asks for kChecked inside another find, where a hit ends that find; a chance
    // match on these short signatures would cut a movie short.
    if (formats == CarveFormats::kChecked && (format == Format::kMp3 || format == Format::kBmp))
        return std::nullopt;
    // The window holds a 64 KiB array on the stack, so it is made only once a format is known.
    CarveWindow window(reader, sectors, startSector);
    return Carve(format, window);
}

CarvedFile RecordFoundFile(DiskEntry& disk, uint64_t startSector, Carved file) {
    // A file of no bytes is nothing to save; one above 4 GiB cannot be recorded.
    if (file.length == 0 || file.length > kMaxFoundBytes) return {};
    // The check above keeps the cast exact: 0x100000000 would become 0. The name and pieces are
    // moved out even when an element exists already, and the unchecked ranges are not stored, so a
    // caller that needs those takes them beforehand.
    auto [it, added] = disk.FoundFileSectors.try_emplace(
        startSector, FoundFile{static_cast<uint32_t>(file.length), std::move(file.name), std::move(file.pieces)});
    return {file.length, added ? &it->second : nullptr};
}

CarvedFile CarveFileAt(DiskEntry& disk, const VolumeReader& reader, std::span<const uint8_t, 1024> sectors,
                       uint64_t startSector) {
    std::optional<Carved> file = FindFileAt(reader, sectors, startSector);
    return file ? RecordFoundFile(disk, startSector, std::move(*file)) : CarvedFile{};
}

}  // namespace velmora
