#include "support/faulty_source.h"

#include <cerrno>

namespace velmora::test {

FaultySource::FaultySource(std::vector<uint8_t> bytes, std::set<uint64_t> badSectors,
                           std::set<uint64_t> stalledSectors)
    : bytes_(std::move(bytes)), bad_(std::move(badSectors)), stalled_(std::move(stalledSectors)) {}

platform::SourceRead FaultySource::ReadAt(uint64_t offset, std::span<uint8_t> buffer) const {
    ++requests_;
    size_t done = 0;
    for (; done < buffer.size() && offset + done < bytes_.size(); ++done) {
        uint64_t sector = (offset + done) / 512;
        if (bad_.count(sector)) return {done, EIO};
        if (stalled_.count(sector)) return {done, ETIMEDOUT};
        buffer[done] = bytes_[offset + done];
    }
    return {done, 0};
}

}  // namespace velmora::test
