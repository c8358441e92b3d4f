/*
 * Answers reads from an image held in memory, cutting a read short at the first sector listed as
 * bad or stalled and returning an error code with the bytes before it. The image and both sector
 * sets are not changed by reads; only the atomic request counter is.
 */
#include "support/faulty_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace velmora::test {

FaultySource::FaultySource(std::vector<uint8_t> bytes, std::set<uint64_t> badSectors,
                           std::set<uint64_t> stalledSectors)
    : bytes_(std::move(bytes)), bad_(std::move(badSectors)), stalled_(std::move(stalledSectors)) {}

platform::SourceRead FaultySource::ReadAt(uint64_t offset, std::span<uint8_t> buffer) const {
    ++requests_;
    if (offset >= bytes_.size()) return {0, 0};
    uint64_t end = std::min<uint64_t>(offset + buffer.size(), bytes_.size());
    // The bytes before the first failing sector of the range are delivered.
    auto firstIn = [&](const std::set<uint64_t>& sectors) {
        auto it = sectors.lower_bound(offset / 512);
        return it != sectors.end() && *it * 512 < end ? std::optional<uint64_t>(*it) : std::nullopt;
    };
    auto bad = firstIn(bad_), stalled = firstIn(stalled_);
    int error = 0;
    if (bad && (!stalled || *bad <= *stalled)) {
        // The max keeps the count at zero when offset lies inside the failing sector: offset 700
        // with sector 1 bad gives max(700, 512), so no bytes.
        end = std::max(offset, *bad * 512);
        error = EIO;
    } else if (stalled) {
        end = std::max(offset, *stalled * 512);
        error = ETIMEDOUT;
    }
    size_t done = static_cast<size_t>(end - offset);
    std::memcpy(buffer.data(), bytes_.data() + offset, done);
    return {done, error};
}

}  // namespace velmora::test
