// An LVM2 label in the disk's second sector and the metadata it points at.
#include "disk/lvm_label.h"
#include "fuzz_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    auto device = fuzz::UnpackDisk({data, size}, uint64_t{1} << 32);
    DiskEntry disk = fuzz::MemoryDiskEntry(device);
    auto label = device.ReadBytes(512, 512);
    ReadLvmLabel(label, device, disk);
    return 0;
}
