// A byte source that counts what is read through it, so a test can bound the
// reads an operation makes on an image.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/device_handle.h"

namespace velmora::test {

// What was asked of a source. Shared, so the counts outlive the handle that
// owns the source; atomic, because engines may read from several threads.
struct ReadCounts {
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> requested{0};  // bytes asked for, past the end included
    std::atomic<uint64_t> bytes{0};      // bytes delivered
};

class CountingSource final : public platform::ByteSource {
public:
    // Over the bytes of an image.
    CountingSource(std::vector<uint8_t> bytes, std::shared_ptr<ReadCounts> counts);
    // Over another source.
    CountingSource(std::unique_ptr<platform::ByteSource> inner, std::shared_ptr<ReadCounts> counts);

    platform::SourceRead ReadAt(uint64_t offset, std::span<uint8_t> buffer) const override;
    platform::SourceRead ReadPiecesAt(uint64_t offset, std::span<const std::span<uint8_t>> pieces) const override;
    std::optional<uint64_t> Size() const override { return inner_->Size(); }
    std::optional<platform::DriveGeometry> Geometry() const override { return inner_->Geometry(); }

private:
    platform::SourceRead Count(uint64_t requested, platform::SourceRead delivered) const;

    std::unique_ptr<platform::ByteSource> inner_;
    std::shared_ptr<ReadCounts> counts_;
};

// A handle over the image bytes whose reads land in counts.
std::shared_ptr<const platform::DeviceHandle> CountingDevice(std::vector<uint8_t> bytes,
                                                             std::shared_ptr<ReadCounts> counts);

}  // namespace velmora::test
