/*
 * Attaches an image and mounts a device by running the system tools, and undoes each step in a
 * destructor only if it succeeded. A Mount knows nothing of the LoopDevice under it, so declare it
 * after the device to have it unmounted before the detach.
 */
#include "support/loop_device.h"

#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// Checks 20 times, 100 ms apart, so it gives up after about two seconds. Partition() may wait
// twice, once before and once after partx.
bool WaitForBlockDevice(const std::string& path) {
    for (int i = 0; i < 20; ++i) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return true;
        ::usleep(100000);
    }
    return false;
}

}  // namespace

std::string LoopDevice::Partition(int number) const {
    if (path_.empty()) return "";
    std::string partition = path_ + "p" + std::to_string(number);
    if (WaitForBlockDevice(partition)) return partition;
    if (FindProgram("partx").empty() || RunCommand({FindProgram("partx"), "-a", path_}).exitStatus != 0) return "";
    return WaitForBlockDevice(partition) ? partition : "";
}

LoopDevice::~LoopDevice() {
    if (!path_.empty()) RunCommand({"losetup", "-d", path_});
}

Mount::Mount(const std::string& device, const std::string& type, const std::filesystem::path& folder,
             const std::string& options)
    : folder_(folder) {
    auto run = RunCommand({"mount", "-t", type, "-o", options, device, folder.string()});
    mounted_ = run.exitStatus == 0;
    if (!mounted_) error_ = run.err;
}

Mount::~Mount() {
    if (mounted_) RunCommand({"umount", folder_.string()});
}

}  // namespace velmora::test
