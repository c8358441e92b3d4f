#include "scan/carve_reads.h"

#include <algorithm>
#include <cstring>
#include <memory>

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
    if (h < base_ || h - base_ + need > bytes_.size()) {
        base_ = h - h % kCarveSectorBytes;
        if (auto position = Position(base_))
            reader_.ReadVolume(*position, bytes_);  // zero where it could not read
        else
            bytes_.fill(0);
    }
    return ByteView(std::span<const uint8_t>(bytes_)).Sub(h - base_, bytes_.size());
}

namespace {

uint8_t* ThreadLongBuffer() {
    thread_local std::unique_ptr<uint8_t[]> buffer;
    if (!buffer) buffer = std::make_unique_for_overwrite<uint8_t[]>(LongRead::kBytes);
    return buffer.get();
}

constexpr size_t kLongPiece = kMiB;

}  // namespace

LongRead::LongRead(const VolumeReader& reader, std::optional<uint64_t> position)
    : reader_(reader), position_(position), data_(ThreadLongBuffer()) {}

bool LongRead::Grow() {
    if (filled_ == kBytes) return false;
    std::span<uint8_t> piece(data_ + filled_, kLongPiece);
    auto at = position_ ? CheckedAdd(*position_, filled_) : std::nullopt;
    if (at)
        reader_.ReadVolume(*at, piece);  // zero where it could not read
    else
        std::memset(piece.data(), 0, piece.size());
    filled_ += kLongPiece;
    return true;
}

bool LongRead::Holds(size_t bytes) {
    while (filled_ < bytes)
        if (!Grow()) return false;
    return true;
}

std::optional<size_t> LongRead::Find(size_t from, std::string_view text) {
    for (;;) {
        if (from + text.size() <= filled_) {
            const void* hit = memmem(data_ + from, filled_ - from, text.data(), text.size());
            if (hit) return static_cast<const uint8_t*>(hit) - data_;
            from = filled_ - text.size() + 1;  // a hit may still start in the last bytes
        }
        if (!Grow()) return std::nullopt;
    }
}

}  // namespace velmora
