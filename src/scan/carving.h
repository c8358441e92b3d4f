// Recognising files by their content: whether a file of a known type (PDF,
// MPEG program stream, AVI, MP4 and the other ISO media files, ZIP with Office
// Open XML and OpenDocument, RAR 4 and 5, 7z, gzip, compound documents, JPEG,
// MP3, WAV, Ogg, FLAC, PNG, GIF, BMP, TIFF and camera raw) starts at a sector,
// and its length, walked through the file's own structure. Files are taken to
// be stored contiguously.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "disk/disk_model.h"
#include "disk/volume_reader.h"
#include "scan/carve_reads.h"

namespace velmora {

struct CarvedFile {
    // The file's length in bytes, so the caller can skip the sectors it
    // covers, also when it was known already; 0 when no file of a known type
    // starts here, or its length does not fit the element's 32-bit size.
    uint64_t length = 0;
    // The element added to disk.FoundFileSectors; null when there was one.
    const FoundFile* added = nullptr;
};

// The first two bytes of the signatures but MPEG's, whose first two are
// zero like those of most sectors of a disk, and MP4's, whose "ftyp" is at 4:
// one bit for each pair, the first byte in the low half of its index.
class SignaturePairs {
public:
    constexpr SignaturePairs() {
        constexpr const char* kPairs[] = {"%P", "RI", "Ra", "PK", "7z", "\x1F\x8B", "\xD0\xCF", "\xFF\xD8", "ID", "II",
                                          "\x89P", "GI", "BM", "MM", "Og", "fL"};
        for (const char* pair : kPairs) Add(static_cast<uint8_t>(pair[0]), static_cast<uint8_t>(pair[1]));
        for (int second = 0xE0; second <= 0xFF; ++second) Add(0xFF, static_cast<uint8_t>(second));  // MP3 frames
    }
    constexpr bool Has(const uint8_t* s) const {
        unsigned pair = s[0] | unsigned{s[1]} << 8;
        return (bits_[pair >> 6] >> (pair & 63) & 1) != 0;
    }

private:
    constexpr void Add(uint8_t first, uint8_t second) {
        unsigned pair = first | unsigned{second} << 8;
        bits_[pair >> 6] |= uint64_t{1} << (pair & 63);
    }
    std::array<uint64_t, 1024> bits_{};
};

inline constexpr SignaturePairs kSignaturePairs;

// Whether a file of a known type may start with the sector s: false for
// nearly every sector of a disk, told by a table look-up and a few compares.
inline bool MayStartKnownFile(const uint8_t* s) {
    return kSignaturePairs.Has(s) || (s[0] == 0 && s[1] == 0 && s[2] == 1) ||
           (s[4] == 'f' && s[5] == 't' && s[6] == 'y' && s[7] == 'p');
}

// kChecked: only the formats whose start is told by more than a few bits
// and whose own structure is checked as it is walked (JPEG markers to the end
// marker, PNG chunks and their CRCs, RIFF sizes, ISO boxes, MPEG packs,
// archive and document directories): all but MP3 frames and BMP headers.
enum class CarveFormats { kAll, kChecked };

// sectors holds the sector at startSector and the one after it. Further
// reads go through reader at absolute byte positions (startSector × 512 + h).
// The file of a known type that starts there, or nullopt. A sector that matches no signature costs a
// few byte compares and no read.
std::optional<Carved> FindFileAt(const VolumeReader& reader, std::span<const uint8_t, 1024> sectors,
                                 uint64_t startSector, CarveFormats formats = CarveFormats::kAll);

// Adds file to disk.FoundFileSectors under startSector (an element already
// there is kept); nothing when it has no bytes or its length does not fit
// the element's 32-bit size.
CarvedFile RecordFoundFile(DiskEntry& disk, uint64_t startSector, Carved file);

// FindFileAt and RecordFoundFile.
CarvedFile CarveFileAt(DiskEntry& disk, const VolumeReader& reader, std::span<const uint8_t, 1024> sectors,
                       uint64_t startSector);

}  // namespace velmora
