#include "scan/carve_reads.h"

#include <algorithm>
#include <cstring>

#include "disk/page_buffer.h"

namespace velmora {

std::string SectorName(uint64_t startSector, std::string_view extension) {
    std::string name = std::to_string(startSector);
    name += extension;
    return name;
}

CarveWindow::CarveWindow(const VolumeReader& reader, std::span<const uint8_t, 1024> first, uint64_t startSector)
    : reader_(reader), startSector_(startSector) {
    std::copy(first.begin(), first.end(), bytes_.begin());
}

std::optional<uint64_t> CarveWindow::Position(uint64_t h) const {
    uint64_t start;
    if (__builtin_mul_overflow(startSector_, kCarveSectorBytes, &start)) return std::nullopt;
    return CheckedAdd(start, h);
}

ByteView CarveWindow::At(uint64_t h, size_t need) {
    if (h < base_ || h - base_ + need > held_) {
        base_ = h - h % kCarveSectorBytes;
        held_ = bytes_.size();
        if (auto position = Position(base_))
            reader_.ReadVolume(*position, bytes_);  // zero where it could not read
        else
            bytes_.fill(0);
    }
    return ByteView(std::span<const uint8_t>(bytes_.data(), held_)).Sub(h - base_, held_);
}

namespace {

uint8_t* ThreadLongBuffer() {
    thread_local PageBuffer buffer;
    if (!buffer) buffer = MakePageBuffer(LongRead::kBytes);
    return buffer.get();
}

constexpr size_t kLongPiece = kMiB;

}  // namespace

LongRead::LongRead(const VolumeReader& reader, std::optional<uint64_t> position)
    : reader_(reader), position_(position), data_(ThreadLongBuffer()) {}

bool LongRead::Holds(uint64_t keep, uint64_t end) {
    if (end > kLimit || keep > end) return false;
    while (start_ + filled_ < end) {
        // Let go of whole pieces before keep: all when keep lies past what is
        // held (what lies between is never read), else as many as make room.
        if (keep >= start_ + filled_) {
            start_ += (keep - start_) / kLongPiece * kLongPiece;
            filled_ = 0;
        } else if (filled_ == kBytes) {
            size_t drop = (keep - start_) / kLongPiece * kLongPiece;
            if (drop == 0) return false;
            std::memmove(data_, data_ + drop, filled_ - drop);
            start_ += drop;
            filled_ -= drop;
        }
        std::span<uint8_t> piece(data_ + filled_, kLongPiece);
        std::optional<uint64_t> at = position_ ? CheckedAdd(*position_, start_ + filled_) : std::nullopt;
        if (at)
            reader_.ReadVolume(*at, piece);  // zero where it could not read
        else
            std::memset(piece.data(), 0, piece.size());
        filled_ += kLongPiece;
    }
    return true;
}

ByteView LongRead::From(uint64_t p) const {
    if (p < start_ || p - start_ >= filled_) return ByteView(std::span<const uint8_t>());
    return ByteView(std::span<const uint8_t>(data_ + (p - start_), filled_ - (p - start_)));
}

std::optional<uint64_t> LongRead::Find(uint64_t from, std::string_view text) {
    while (Holds(from, from + text.size())) {
        std::span<const uint8_t> held = From(from).Sub(0, SIZE_MAX);
        if (const void* hit = memmem(held.data(), held.size(), text.data(), text.size()))
            return from + (static_cast<const uint8_t*>(hit) - held.data());
        from += held.size() - text.size() + 1;  // a hit may still start in the last bytes
    }
    return std::nullopt;
}

}  // namespace velmora
