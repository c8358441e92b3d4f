// A byte source over an image held in memory whose chosen sectors fail (EIO)
// or stall (ETIMEDOUT, as a bounded read reports a device that does not
// answer), for tests of the read path without a file system.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/device_handle.h"

namespace velmora::test {

class FaultySource final : public platform::ByteSource {
public:
    FaultySource(std::vector<uint8_t> bytes, std::set<uint64_t> badSectors, std::set<uint64_t> stalledSectors = {});
    platform::SourceRead ReadAt(uint64_t offset, std::span<uint8_t> buffer) const override;
    std::optional<uint64_t> Size() const override { return bytes_.size(); }
    // Requests made of it so far.
    int Requests() const { return requests_; }

private:
    std::vector<uint8_t> bytes_;
    std::set<uint64_t> bad_, stalled_;
    mutable std::atomic<int> requests_{0};
};

}  // namespace velmora::test
