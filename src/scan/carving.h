// Recognising files by their content: whether a file of a known type (PDF,
// MPEG program stream, AVI, MP4 and the other ISO media files, ZIP with Office
// Open XML and OpenDocument, RAR 4 and 5, 7z, gzip, compound documents, JPEG,
// MP3, WAV, Ogg, FLAC, PNG, GIF, BMP, TIFF and camera raw) starts at a sector,
// and its length, walked through the file's own structure. Files are taken to
// be stored contiguously.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "disk/disk_model.h"
#include "disk/volume_reader.h"

namespace velmora {

struct CarvedFile {
    // The file's length in bytes, so the caller can skip the sectors it
    // covers, also when it was known already; 0 when no file of a known type
    // starts here, or its length does not fit the element's 32-bit size.
    uint64_t length = 0;
    // The element added to disk.FoundFileSectors; null when there was one.
    const FoundFile* added = nullptr;
};

// The first bytes a signature starts with, but MP4's, whose "ftyp" is at 4.
inline constexpr std::array<bool, 256> kSignatureStarts = [] {
    std::array<bool, 256> starts{};
    constexpr uint8_t kFirst[] = {'%', 0x00, 'R', 'P', '7', 0x1F, 0xD0, 0xFF, 'I', 0x89, 'G', 'B', 'M', 'O', 'f'};
    for (uint8_t first : kFirst) starts[first] = true;
    return starts;
}();

// Whether a file of a known type may start with the sector s: false for
// nearly every sector of a disk, told by a table look-up and one compare.
inline bool MayStartKnownFile(const uint8_t* s) {
    return kSignatureStarts[s[0]] || (s[4] == 'f' && s[5] == 't' && s[6] == 'y' && s[7] == 'p');
}

// sectors holds the sector at startSector and the one after it. Further
// reads go through reader at absolute byte positions (startSector × 512 + h).
// A file found is added to disk.FoundFileSectors under startSector (an
// element already there is kept). A sector that matches no signature costs a
// few byte compares and no read.
CarvedFile CarveFileAt(DiskEntry& disk, const VolumeReader& reader, std::span<const uint8_t, 1024> sectors,
                       uint64_t startSector);

}  // namespace velmora
