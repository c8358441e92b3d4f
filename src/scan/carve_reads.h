// How the carvers read a file's bytes: positions are offsets h from the
// file's first sector, so a walk follows the file's own structure and no
// read position is shared with the caller.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disk/byte_view.h"
#include "disk/disk_model.h"
#include "disk/volume_reader.h"

namespace velmora {

inline constexpr uint64_t kCarveSectorBytes = 512;
inline constexpr uint64_t kMiB = 1024 * 1024;
// A found file's size is recorded in 32 bits.
inline constexpr uint64_t kMaxFoundBytes = 0xFFFFFFFF;

// a + b, or nullopt when it does not fit 64 bits.
inline std::optional<uint64_t> CheckedAdd(uint64_t a, uint64_t b) {
    uint64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

// A byte range [from, to) of a file.
struct ByteRange {
    uint64_t from = 0;
    uint64_t to = 0;
};

// A file found: its length from the first sector on and its name.
struct Carved {
    Carved() = default;
    Carved(uint64_t length, std::string name) : length(length), name(std::move(name)) {}

    uint64_t length = 0;
    std::string name;
    // Where its bytes lie when they do not follow one another from its first
    // sector (a fragmented file put back together), in file order.
    std::vector<FoundPiece> pieces;
    // Ranges of the file whose bytes its structure does not vouch for (a
    // movie's media data, a sound's samples, a bitmap's pixels): a file of a
    // format that checks itself found starting in one is another file, which
    // ends this one.
    std::vector<ByteRange> unchecked;
};

// The name of a file known only by its start: the sector number, then the
// extension ("2048.pdf").
std::string SectorName(uint64_t startSector, std::string_view extension);

// The file's bytes a block at a time, starting with the two sectors the scan
// holds. The window moves only when a field the walk asks for lies outside
// it, so a walk through small records reads each block once, in one request.
class CarveWindow {
public:
    CarveWindow(const VolumeReader& reader, std::span<const uint8_t, 1024> first, uint64_t startSector);

    // The bytes from h on; the first need of them (need <= 512, or up to 1024
    // when h is on a sector boundary) are the file's. Unreadable bytes are zero.
    ByteView At(uint64_t h, size_t need);
    // Absolute byte position of offset h; nullopt when it does not fit.
    std::optional<uint64_t> Position(uint64_t h) const;

    const VolumeReader& reader() const { return reader_; }
    uint64_t startSector() const { return startSector_; }

private:
    const VolumeReader& reader_;
    uint64_t startSector_;
    static constexpr size_t kBlockBytes = 64 * 1024;

    uint64_t base_ = 0;   // offset of bytes_[0]
    size_t held_ = 1024;  // bytes of bytes_ that are the file's from base_ on
    std::array<uint8_t, kBlockBytes> bytes_;
};

// The bytes from a position on, for the walks that look at every byte, read
// 1 MiB at a time so a small file costs only what it spans. At most 10 MiB
// are held: a walk says from where on it still needs them and what lies
// before is let go, so it can go on up to kLimit. Offsets count from the
// position. The buffer is one per thread and kept between calls.
class LongRead {
public:
    static constexpr size_t kBytes = 10 * kMiB;
    // Past this a file whose end is searched for byte by byte is given up.
    static constexpr uint64_t kLimit = 256 * kMiB;

    LongRead(const VolumeReader& reader, std::optional<uint64_t> position);

    // Reads on until the bytes before end are in, letting go of those before
    // keep (keep <= end); false when end lies past kLimit or more than the
    // buffer holds lies between keep and end.
    bool Holds(uint64_t keep, uint64_t end);
    // The bytes held from offset p on; empty when p is not held.
    ByteView From(uint64_t p) const;

    // The offset of the first text at or after from, reading on as far as
    // it takes; nullopt when none starts before kLimit.
    std::optional<uint64_t> Find(uint64_t from, std::string_view text);

private:
    const VolumeReader& reader_;
    std::optional<uint64_t> position_;
    uint8_t* data_;
    uint64_t start_ = 0;  // offset of data_[0]
    size_t filled_ = 0;
};

}  // namespace velmora
