/*
 * Turns fuzzer input into an in-memory disk that the engines read like a device. Unpacking
 * collects the placed sectors in a map keyed by sector number, then hands the map to a byte source
 * that answers reads from it and gives zeros for the gaps. Memory therefore grows with the input,
 * not with the disk size it claims.
 */
#include "fuzz_disk.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "disk/byte_view.h"

namespace velmora::fuzz {
namespace {

constexpr uint64_t kSectorBytes = 512;

class PlacedSectors final : public platform::ByteSource {
public:
    PlacedSectors(std::map<uint64_t, std::vector<uint8_t>> sectors, uint64_t sectorCount)
        : sectors_(std::move(sectors)), sizeBytes_(sectorCount * kSectorBytes) {}

    platform::SourceRead ReadAt(uint64_t offset, std::span<uint8_t> buffer) const override {
        // An empty buffer may have no storage at all: memcpy must not see it.
        if (buffer.empty() || offset >= sizeBytes_) return {};
        size_t length = static_cast<size_t>(std::min<uint64_t>(buffer.size(), sizeBytes_ - offset));
        std::fill_n(buffer.begin(), length, uint8_t{0});
        uint64_t end = offset + length;
        // Starts at the sector holding offset, which may begin before it. A read of 1000 bytes at
        // 700 takes 324 bytes from sector 1, starting at its byte 188, then goes on with sector 2.
        for (auto it = sectors_.lower_bound(offset / kSectorBytes);
             it != sectors_.end() && it->first * kSectorBytes < end; ++it) {
            uint64_t from = std::max(it->first * kSectorBytes, offset);
            uint64_t to = std::min(it->first * kSectorBytes + kSectorBytes, end);
            std::memcpy(buffer.data() + (from - offset), it->second.data() + (from - it->first * kSectorBytes),
                        static_cast<size_t>(to - from));
        }
        return {length, 0};
    }

    std::optional<uint64_t> Size() const override { return sizeBytes_; }

private:
    std::map<uint64_t, std::vector<uint8_t>> sectors_;
    uint64_t sizeBytes_;
};

}  // namespace

platform::DeviceHandle UnpackDisk(std::span<const uint8_t> input, uint64_t maxSectors,
                                  std::vector<uint64_t>* placed) {
    ByteView view(input);
    uint64_t sectorCount = view.U32(0);
    std::map<uint64_t, std::vector<uint8_t>> sectors;
    size_t at = 4;
    while (at + 6 <= input.size()) {
        uint64_t first = view.U32(at);
        uint32_t count = view.U16(at + 4);
        at += 6;
        for (uint32_t i = 0; i < count && at < input.size(); ++i, at += kSectorBytes) {
            uint64_t sector = first + i;
            // A dropped sector still moves at forward by 512, so the next run header is found in
            // the right place.
            if (sector >= maxSectors) continue;
            std::vector<uint8_t> bytes(kSectorBytes, 0);
            size_t available = std::min<size_t>(kSectorBytes, input.size() - at);
            std::memcpy(bytes.data(), input.data() + at, available);
            sectors[sector] = std::move(bytes);
            sectorCount = std::max(sectorCount, sector + 1);
        }
    }
    // Cannot cut off a placed sector, since each one kept is below maxSectors.
    sectorCount = std::min(sectorCount, maxSectors);
    // Has to run before sectors is moved away. The map yields ascending numbers, with a sector
    // placed twice listed once.
    if (placed)
        for (const auto& [sector, bytes] : sectors) placed->push_back(sector);
    return platform::DeviceHandle(std::make_unique<PlacedSectors>(std::move(sectors), sectorCount));
}

VolumeReader DirectReader(platform::DeviceHandle device) {
    return VolumeReader(std::make_shared<const platform::DeviceHandle>(std::move(device)));
}

DiskEntry MemoryDiskEntry(const platform::DeviceHandle& device) {
    DiskEntry disk;
    disk.path = "fuzz.img";
    disk.vendorId = "fuzz.img";
    disk.sizeBytes = device.Size().value_or(0);
    disk.tracksPerCylinder = 255;
    disk.sectorsPerTrack = 63;
    // Rounds down: 131072 sectors give 8 cylinders, and fewer than 16065 give 0.
    disk.cylinders = static_cast<uint32_t>(disk.sizeBytes / 512 / 255 / 63);
    return disk;
}

}  // namespace velmora::fuzz
