#include "platform/device_handle.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/timed_device.h"

namespace velmora::platform {
namespace {

constexpr uint64_t kSectorBytes = 512;
// A failed read is retried sector by sector up to the end of the block of
// this size that holds the failure, then in one request again: bad sectors
// come in clusters, and a healthy rest is not read a sector at a time.
constexpr uint64_t kRetryBlockBytes = 64 << 10;
// The bounds of the imaging job: 2 s for up to 1 MiB, 1 s for one sector.
constexpr size_t kTimedChunkBytes = 1 << 20;
constexpr auto kChunkBound = std::chrono::milliseconds(2000);
constexpr auto kSectorBound = std::chrono::milliseconds(1000);

class FileSource final : public ByteSource {
public:
    FileSource(int fd, bool blockDevice, uint64_t fileSize)
        : fd_(fd), blockDevice_(blockDevice), fileSize_(fileSize) {}
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // What the page cache holds is taken at once; the rest is read with a
    // bounded wait, so a disk that stops answering cannot hang the caller.
    SourceRead ReadAt(uint64_t offset, std::span<uint8_t> buffer) const override {
        iovec vector{buffer.data(), buffer.size()};
        size_t done = 0;
        if (int error = Cached(offset, std::span(&vector, 1), done); error >= 0) return {done, error};
        return Add(done, TimedRead(offset + done, buffer.subspan(done)));
    }

    SourceRead ReadPiecesAt(uint64_t offset, std::span<const std::span<uint8_t>> pieces) const override {
        std::vector<iovec> vectors;
        for (auto piece : pieces) vectors.push_back({piece.data(), piece.size()});
        size_t done = 0;
        if (int error = Cached(offset, vectors, done); error >= 0) return {done, error};
        // The rest piece by piece, from where the cached part ended.
        size_t skip = done;
        for (auto piece : pieces) {
            size_t filled = std::min(skip, piece.size());
            skip -= filled;
            if (filled == piece.size()) continue;
            SourceRead read = ReadAt(offset + done, piece.subspan(filled));
            done += read.bytes;
            if (read.bytes < piece.size() - filled) return {done, read.error};
        }
        return {done, 0};
    }

    std::optional<uint64_t> Size() const override {
        if (!blockDevice_) return fileSize_;
        uint64_t bytes = 0;
        if (::ioctl(fd_, BLKGETSIZE64, &bytes) != 0) return std::nullopt;
        return bytes;
    }

    std::optional<DriveGeometry> Geometry() const override {
        if (!blockDevice_) return std::nullopt;
        hd_geometry geo{};
        if (::ioctl(fd_, HDIO_GETGEO, &geo) != 0) return std::nullopt;
        if (geo.heads == 0 || geo.sectors == 0) return std::nullopt;
        return DriveGeometry{geo.heads, geo.sectors};
    }

    std::optional<uint32_t> SectorSize() const override {
        int bytes = 0;
        if (!blockDevice_ || ::ioctl(fd_, BLKSSZGET, &bytes) != 0 || bytes <= 0) return std::nullopt;
        return static_cast<uint32_t>(bytes);
    }

    std::optional<CachedBytes> MapCached(uint64_t offset, size_t length) const override {
        if (blockDevice_ || offset > fileSize_ || length > fileSize_ - offset) return std::nullopt;
        return CachedBytes::MapResident(fd_, offset, length);
    }

private:
    static SourceRead Add(size_t done, SourceRead rest) { return {done + rest.bytes, rest.error}; }

    // Reads what the page cache holds without waiting on the device; done
    // counts the bytes filled. Returns the read's outcome when it is final
    // (0 when all was read or the data ended), -1 when the rest must be read
    // from the device.
    int Cached(uint64_t offset, std::span<iovec> vectors, size_t& done) const {
        size_t total = 0;
        for (const auto& v : vectors) total += v.iov_len;
        size_t first = 0;
        while (done < total) {
            if (offset + done > static_cast<uint64_t>(INT64_MAX)) return EINVAL;
            if (!noWait_) return -1;
            int count = static_cast<int>(std::min<size_t>(vectors.size() - first, IOV_MAX));
            ssize_t n = ::preadv2(fd_, vectors.data() + first, count, static_cast<off_t>(offset + done), RWF_NOWAIT);
            if (n == 0) return 0;
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EOPNOTSUPP || errno == EINVAL) noWait_ = false;
                return -1;  // not cached, or an error the bounded read reports
            }
            done += static_cast<size_t>(n);
            // Step over what was filled, shortening a piece filled in part.
            for (size_t left = static_cast<size_t>(n); left > 0 && first < vectors.size();) {
                size_t take = std::min(left, vectors[first].iov_len);
                vectors[first].iov_base = static_cast<uint8_t*>(vectors[first].iov_base) + take;
                vectors[first].iov_len -= take;
                left -= take;
                if (vectors[first].iov_len == 0) ++first;
            }
        }
        return 0;
    }

    // The device's answer lands in a buffer of our own, never in the
    // caller's: a request given up may still complete after the caller went on.
    SourceRead TimedRead(uint64_t offset, std::span<uint8_t> buffer) const {
        std::lock_guard lock(mutex_);
        if (!timed_) {
            int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
            if (copy < 0) return {0, errno};
            timed_ = AdoptTimedDevice(copy, blockDevice_);
            if (!timed_) return {0, EIO};
        }
        size_t done = 0;
        while (done < buffer.size()) {
            size_t length = std::min(buffer.size() - done, kTimedChunkBytes);
            if (!bounce_ || bounce_.use_count() > 1) bounce_ = std::make_shared<std::vector<uint8_t>>(kTimedChunkBytes);
            TimedIo io = timed_->ReadAt(offset + done, bounce_, length, length <= kSectorBytes ? kSectorBound : kChunkBound);
            size_t got = static_cast<size_t>(std::min<uint64_t>(io.bytes, length));
            std::memcpy(buffer.data() + done, bounce_->data(), got);
            done += got;
            if (io.error != 0) return {done, io.error};
            if (got == 0) break;  // the data ends here
        }
        return {done, 0};
    }

    int fd_;
    bool blockDevice_;
    uint64_t fileSize_;
    mutable std::atomic<bool> noWait_{true};
    mutable std::mutex mutex_;
    mutable std::unique_ptr<TimedDevice> timed_;
    mutable IoBuffer bounce_;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    SourceRead ReadAt(uint64_t offset, std::span<uint8_t> buffer) const override {
        if (offset >= bytes_.size() || buffer.empty()) return {};
        size_t n = std::min<uint64_t>(buffer.size(), bytes_.size() - offset);
        std::memcpy(buffer.data(), bytes_.data() + offset, n);
        return {n, 0};
    }
    std::optional<uint64_t> Size() const override { return bytes_.size(); }
    std::optional<CachedBytes> MapCached(uint64_t offset, size_t length) const override {
        if (offset > bytes_.size() || length > bytes_.size() - offset) return std::nullopt;
        return CachedBytes::InMemory(std::span(bytes_).subspan(offset, length));
    }

private:
    std::vector<uint8_t> bytes_;
};

OpenError MakeError(int code, const std::string& what) {
    return OpenError{code, what + ": " + std::strerror(code)};
}

}  // namespace

SourceRead ByteSource::ReadPiecesAt(uint64_t offset, std::span<const std::span<uint8_t>> pieces) const {
    size_t done = 0;
    for (auto piece : pieces) {
        SourceRead read = ReadAt(offset + done, piece);
        done += std::min(read.bytes, piece.size());
        if (read.bytes < piece.size()) return {done, read.error};
    }
    return {done, 0};
}

uint64_t ReadResult::ReachedEnd(uint64_t length) const {
    for (const auto& gap : gaps)
        if (gap.cause == ReadFaultCause::kPastEnd || gap.cause == ReadFaultCause::kMissing) return gap.offset;
    return length;
}

void ReadResult::AddGap(uint64_t offset, uint64_t length, ReadFaultCause cause) {
    if (length == 0) return;
    if (!gaps.empty() && gaps.back().cause == cause && gaps.back().offset + gaps.back().length == offset) {
        gaps.back().length += length;
        return;
    }
    gaps.push_back({offset, length, cause});
}

void ReadResult::Normalize() {
    std::sort(gaps.begin(), gaps.end(), [](const ReadGap& a, const ReadGap& b) { return a.offset < b.offset; });
    std::vector<ReadGap> joined;
    for (const auto& gap : gaps) {
        if (!joined.empty()) {
            ReadGap& last = joined.back();
            uint64_t lastEnd = last.offset + last.length;
            if (gap.offset < lastEnd || (gap.offset == lastEnd && gap.cause == last.cause)) {
                last.length = std::max(lastEnd, gap.offset + gap.length) - last.offset;
                continue;
            }
        }
        joined.push_back(gap);
    }
    gaps = std::move(joined);
}

uint64_t ReadResult::MissingBytes() const {
    uint64_t missing = 0;
    for (const auto& gap : gaps) missing += gap.length;
    return missing;
}

DeviceHandle::DeviceHandle(std::unique_ptr<ByteSource> source, std::string name)
    : source_(std::move(source)), name_(std::move(name)) {}

DeviceHandle DeviceHandle::OpenReadOnly(const std::string& path, OpenError* error) {
    // O_NONBLOCK keeps a FIFO from hanging the open; it is refused just below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (error) *error = MakeError(errno, path);
        return DeviceHandle(nullptr);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int code = errno;
        ::close(fd);
        if (error) *error = MakeError(code, path);
        return DeviceHandle(nullptr);
    }
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        ::close(fd);
        if (error) {
            int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            *error = OpenError{code, path + ": " +
                                         (S_ISDIR(st.st_mode)
                                              ? std::string("is a folder, not a disk image")
                                              : std::string("not a regular file or block device"))};
        }
        return DeviceHandle(nullptr);
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return DeviceHandle(std::make_unique<FileSource>(fd, S_ISBLK(st.st_mode), static_cast<uint64_t>(st.st_size)),
                        path);
}

DeviceHandle DeviceHandle::FromBytes(std::vector<uint8_t> bytes) {
    return DeviceHandle(std::make_unique<MemorySource>(std::move(bytes)));
}

ReadResult DeviceHandle::ReadAt(uint64_t offset, std::span<uint8_t> buffer) const {
    std::span<uint8_t> pieces[] = {buffer};
    return ReadPiecesAt(offset, pieces);
}

ReadResult DeviceHandle::ReadPiecesAt(uint64_t offset, std::span<const std::span<uint8_t>> pieces) const {
    ReadResult result;
    uint64_t total = 0;
    for (auto piece : pieces) total += piece.size();
    if (total == 0) return result;
    // One piece needs no vector of pieces: the common read stays free of allocations.
    SourceRead read = !source_            ? SourceRead{0, ENODEV}
                      : pieces.size() == 1 ? source_->ReadAt(offset, pieces[0])
                                           : source_->ReadPiecesAt(offset, pieces);
    uint64_t done = std::min<uint64_t>(read.bytes, total);
    result.bytes = done;
    if (done == total) return result;
    uint64_t at = 0;
    for (auto piece : pieces) {
        uint64_t end = at + piece.size();
        if (end > done) {
            uint64_t filled = done > at ? done - at : 0;
            auto rest = piece.subspan(static_cast<size_t>(filled));
            if (!source_) {
                std::fill(rest.begin(), rest.end(), uint8_t{0});
                result.AddGap(at + filled, rest.size(), ReadFaultCause::kMissing);
            } else if (read.error == 0 || (!result.gaps.empty() && result.gaps.back().cause == ReadFaultCause::kStalled)) {
                // The data ends, or the device stopped answering: nothing
                // after it is tried.
                ReadFaultCause cause = read.error == 0 ? ReadFaultCause::kPastEnd : ReadFaultCause::kStalled;
                std::fill(rest.begin(), rest.end(), uint8_t{0});
                result.AddGap(at + filled, rest.size(), cause);
                if (cause == ReadFaultCause::kStalled) RecordReadFault(name_, offset + at + filled, rest.size(), cause);
            } else {
                Retry(offset + at + filled, rest, at + filled, result);
            }
        }
        at = end;
    }
    return result;
}

// rest begins where a read failed, at position on the device and at
// restOffset in the request.
void DeviceHandle::Retry(uint64_t position, std::span<uint8_t> rest, uint64_t restOffset, ReadResult& result) const {
    auto giveUp = [&](size_t from, ReadFaultCause cause) {
        std::fill(rest.begin() + static_cast<ptrdiff_t>(from), rest.end(), uint8_t{0});
        result.AddGap(restOffset + from, rest.size() - from, cause);
        if (cause != ReadFaultCause::kPastEnd) RecordReadFault(name_, position + from, rest.size() - from, cause);
    };
    // In the device's own sectors: a 4096-byte sector read in eighths would
    // fail, and wait out its bound, eight times.
    const uint64_t sector = std::clamp<uint64_t>(source_->SectorSize().value_or(kSectorBytes), kSectorBytes, kRetryBlockBytes);
    size_t i = 0;
    while (i < rest.size()) {
        // Sector by sector to the end of the block that holds the failure.
        uint64_t blockEnd = std::min<uint64_t>(position + rest.size(), (position + i) / kRetryBlockBytes * kRetryBlockBytes + kRetryBlockBytes);
        while (position + i < blockEnd) {
            size_t unit = static_cast<size_t>(std::min<uint64_t>(blockEnd - (position + i), sector - (position + i) % sector));
            auto piece = rest.subspan(i, unit);
            SourceRead read = source_->ReadAt(position + i, piece);
            size_t got = std::min(read.bytes, unit);
            result.bytes += got;
            if (got < unit) {
                ReadFaultCause cause = ReadFaultCauseOf(read.error);
                // A device that stopped answering would cost a bound per
                // sector: the rest of the request is given up at once.
                if (cause != ReadFaultCause::kUnreadable) return giveUp(i + got, cause);
                std::fill(piece.begin() + static_cast<ptrdiff_t>(got), piece.end(), uint8_t{0});
                result.AddGap(restOffset + i + got, unit - got, cause);
                RecordReadFault(name_, position + i + got, unit - got, cause);
            }
            i += unit;
        }
        if (i == rest.size()) return;
        // The rest in one request again, until the next failure.
        SourceRead read = source_->ReadAt(position + i, rest.subspan(i));
        size_t got = std::min(read.bytes, rest.size() - i);
        result.bytes += got;
        i += got;
        if (i < rest.size() && read.error == 0) return giveUp(i, ReadFaultCause::kPastEnd);
    }
}

std::vector<uint8_t> DeviceHandle::ReadBytes(uint64_t offset, size_t length) const {
    std::vector<uint8_t> bytes(length);
    ReadAt(offset, bytes);
    return bytes;
}

std::optional<uint64_t> DeviceHandle::Size() const {
    return source_ ? source_->Size() : std::nullopt;
}

std::optional<DriveGeometry> DeviceHandle::Geometry() const {
    return source_ ? source_->Geometry() : std::nullopt;
}

std::optional<uint32_t> DeviceHandle::SectorSize() const { return source_ ? source_->SectorSize() : std::nullopt; }

std::optional<CachedBytes> DeviceHandle::MapCached(uint64_t offset, size_t length) const {
    return source_ ? source_->MapCached(offset, length) : std::nullopt;
}

}  // namespace velmora::platform
