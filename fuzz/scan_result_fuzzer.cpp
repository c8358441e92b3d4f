// A scan result file. Its first line is taken as the disk's key, so every
// input reaches the parser past the key test.
#include <string>

#include "fuzz_disk.h"
#include "scan/scan_result_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    DiskEntry disk;
    disk.vendorId = bytes.substr(0, bytes.find_first_of("\r\n"));
    DiskList disks(1);
    LoadScanResult(disk, disks, std::move(bytes));
    return 0;
}
