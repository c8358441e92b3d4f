// An Apple partition map and the HFS volumes it names, and a whole-disk HFS
// header.
#include "disk/apple_map.h"
#include "fuzz_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    auto device = fuzz::UnpackDisk({data, size}, uint64_t{1} << 32);
    DiskEntry disk = fuzz::MemoryDiskEntry(device);
    auto sectorZero = device.ReadBytes(0, 512);
    ReadAppleMap(sectorZero, disk, device);
    DiskEntry whole = fuzz::MemoryDiskEntry(device);
    ReadWholeDiskHfs(device.ReadBytes(1024, 512), whole);
    return 0;
}
