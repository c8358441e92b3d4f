// A velmora_faulty_fs mount for one test: its disk.img shows the bytes of a
// backing file, with reads that fail or stall at chosen sectors.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/cli_runner.h"

namespace velmora::test {

class FaultyMount {
public:
    // Reads covering a bad sector fail with EIO; reads covering a stall
    // sector first wait stallTime. Sectors are 512 bytes.
    FaultyMount(const std::filesystem::path& backing, const std::vector<uint64_t>& badSectors,
                const std::vector<uint64_t>& stallSectors = {}, std::chrono::milliseconds stallTime = {});
    // Unmounts and ends the daemon in every outcome.
    ~FaultyMount();
    FaultyMount(const FaultyMount&) = delete;
    FaultyMount& operator=(const FaultyMount&) = delete;

    bool Available() const { return whyUnavailable_.empty(); }
    // Why there is no mount (for GTEST_SKIP); empty when there is one.
    const std::string& WhyUnavailable() const { return whyUnavailable_; }
    const std::filesystem::path& MountPoint() const { return mountPoint_; }
    std::filesystem::path Image() const { return mountPoint_ / "disk.img"; }

private:
    std::string Start(const std::filesystem::path& backing, const std::vector<uint64_t>& badSectors,
                      const std::vector<uint64_t>& stallSectors, std::chrono::milliseconds stallTime);
    std::string DaemonLog() const;

    ScratchFolder scratch_;  // destroyed last: it holds the mount point
    std::filesystem::path mountPoint_;
    pid_t daemon_ = -1;
    std::string whyUnavailable_;
};

// Whether folder is a mount point in /proc/self/mountinfo.
bool IsMountPoint(const std::filesystem::path& folder);

// Writes size random bytes (from seed) to path and returns them.
std::vector<uint8_t> WriteRandomImage(const std::filesystem::path& path, size_t size, uint32_t seed);

}  // namespace velmora::test
