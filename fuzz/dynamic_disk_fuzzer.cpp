// A dynamic disk's database, read twice: the first member appends the group,
// the second finds it and only gives its members their path.
#include "disk/dynamic_disk.h"
#include "fuzz_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    auto device = fuzz::UnpackDisk({data, size}, uint64_t{1} << 32);
    DiskList disks;
    DiskEntry first = fuzz::MemoryDiskEntry(device);
    DiskEntry second = first;
    second.path = "fuzz-second.img";
    ReadDynamicDisk(disks, first, device);
    ReadDynamicDisk(disks, second, device);
    for (DiskEntry& group : disks) AssignMemberDevicePaths(group, first);
    return 0;
}
