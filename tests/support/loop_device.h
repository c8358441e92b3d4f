// A loop device over an image file, attached for one test and detached in
// every outcome, and a mount of it.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::test {

class LoopDevice {
public:
    // Attached with -P, so the kernel scans its partition table.
    explicit LoopDevice(const std::filesystem::path& image);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    // Empty when attaching failed; error() says why.
    const std::string& path() const { return path_; }
    // The block device of partition number (from 1), once the kernel made it:
    // when its scan at attaching did not, it is asked again with partx.
    // Empty when there is none.
    std::string Partition(int number) const;
    const std::string& error() const { return error_; }

private:
    std::string path_;
    std::string error_;
};

// A mount of a device (read-only unless options say otherwise), unmounted in
// every outcome.
class Mount {
public:
    Mount(const std::string& device, const std::string& type, const std::filesystem::path& folder,
          const std::string& options = "ro");
    ~Mount();
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace velmora::test
