#include "support/loop_device.h"

#include "support/cli_runner.h"

namespace velmora::test {

LoopDevice::LoopDevice(const std::filesystem::path& image) {
    auto run = RunCommand({"losetup", "-f", "--show", "-P", image.string()});
    auto lines = SplitLines(run.out);
    if (run.exitStatus == 0 && lines.size() == 1 && lines[0].starts_with("/dev/loop"))
        path_ = lines[0];
    else
        error_ = run.err;
}

LoopDevice::~LoopDevice() {
    if (!path_.empty()) RunCommand({"losetup", "-d", path_});
}

Mount::Mount(const std::string& device, const std::string& type, const std::filesystem::path& folder)
    : folder_(folder) {
    auto run = RunCommand({"mount", "-t", type, "-o", "ro", device, folder.string()});
    mounted_ = run.exitStatus == 0;
    if (!mounted_) error_ = run.err;
}

Mount::~Mount() {
    if (mounted_) RunCommand({"umount", folder_.string()});
}

}  // namespace velmora::test
