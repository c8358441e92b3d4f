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

}  // namespace velmora::test
