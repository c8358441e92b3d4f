/*
 * Wraps a byte source so that each read through it is added to shared counters. Image bytes are
 * first put behind an in-memory source, so both constructors end up with one inner source to
 * forward to. ReadAt and ReadPiecesAt let the inner source read first and then pass its result
 * through Count, which returns it unchanged.
 */
#include "support/counting_source.h"

#include <algorithm>
#include <cstring>

namespace velmora::test {
namespace {

class BytesSource final : public platform::ByteSource {
public:
    explicit BytesSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    platform::SourceRead ReadAt(uint64_t offset, std::span<uint8_t> buffer) const override {
        // Also keeps the subtraction below from wrapping around.
        if (offset >= bytes_.size()) return {};
        // A read across the end is cut short: 4 bytes asked at offset 8 of a 10-byte image deliver
        // 2.
        size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), bytes_.size() - offset));
        // An empty buffer may have a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (n != 0) std::memcpy(buffer.data(), bytes_.data() + offset, n);
        return {n, 0};
    }
    std::optional<uint64_t> Size() const override { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace

CountingSource::CountingSource(std::vector<uint8_t> bytes, std::shared_ptr<ReadCounts> counts)
    : CountingSource(std::make_unique<BytesSource>(std::move(bytes)), std::move(counts)) {}

CountingSource::CountingSource(std::unique_ptr<platform::ByteSource> inner, std::shared_ptr<ReadCounts> counts)
    : inner_(std::move(inner)), counts_(std::move(counts)) {}

// Relaxed order is enough, as the three totals are independent sums. A read of 4 bytes that
// delivers 2 adds 1 call, 4 requested and 2 bytes. counts_ must not be null.
platform::SourceRead CountingSource::Count(uint64_t requested, platform::SourceRead delivered) const {
    counts_->calls.fetch_add(1, std::memory_order_relaxed);
    counts_->requested.fetch_add(requested, std::memory_order_relaxed);
    counts_->bytes.fetch_add(delivered.bytes, std::memory_order_relaxed);
    return delivered;
}

platform::SourceRead CountingSource::ReadAt(uint64_t offset, std::span<uint8_t> buffer) const {
    return Count(buffer.size(), inner_->ReadAt(offset, buffer));
}

// Forwarded whole, so one request of many pieces counts as one call.
platform::SourceRead CountingSource::ReadPiecesAt(uint64_t offset, std::span<const std::span<uint8_t>> pieces) const {
    uint64_t requested = 0;
    for (auto piece : pieces) requested += piece.size();
    return Count(requested, inner_->ReadPiecesAt(offset, pieces));
}

std::shared_ptr<const platform::DeviceHandle> CountingDevice(std::vector<uint8_t> bytes,
                                                             std::shared_ptr<ReadCounts> counts) {
    return std::make_shared<const platform::DeviceHandle>(
        std::make_unique<CountingSource>(std::move(bytes), std::move(counts)));
}

}  // namespace velmora::test
