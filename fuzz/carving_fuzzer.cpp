// A file recognised by content at the disk's first sector, with the length
// walk its type asks for.
#include <array>

#include "fuzz_disk.h"
#include "scan/carving.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    auto device = fuzz::UnpackDisk({data, size}, uint64_t{1} << 16);
    DiskEntry disk = fuzz::MemoryDiskEntry(device);
    std::array<uint8_t, 1024> sectors{};
    device.ReadAt(0, sectors);
    auto reader = fuzz::DirectReader(std::move(device));
    CarveFileAt(disk, reader, std::span<const uint8_t, 1024>(sectors), 0);
    return 0;
}
