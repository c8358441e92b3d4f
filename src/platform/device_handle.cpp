#include "platform/device_handle.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace velmora::platform {
namespace {

class FileSource final : public ByteSource {
public:
    FileSource(int fd, bool blockDevice, uint64_t fileSize)
        : fd_(fd), blockDevice_(blockDevice), fileSize_(fileSize) {}
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    size_t ReadAt(uint64_t offset, std::span<uint8_t> buffer) const override {
        size_t done = 0;
        while (done < buffer.size()) {
            if (offset + done > static_cast<uint64_t>(INT64_MAX)) break;
            ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        return done;
    }

    size_t ReadPiecesAt(uint64_t offset, std::span<const std::span<uint8_t>> pieces) const override {
        std::vector<iovec> vectors;
        size_t total = 0;
        for (auto piece : pieces) {
            vectors.push_back({piece.data(), piece.size()});
            total += piece.size();
        }
        size_t done = 0, first = 0;
        while (done < total && first < vectors.size()) {
            if (offset + done > static_cast<uint64_t>(INT64_MAX)) break;
            int count = static_cast<int>(std::min<size_t>(vectors.size() - first, IOV_MAX));
            ssize_t n = ::preadv(fd_, vectors.data() + first, count, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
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
        return done;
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

private:
    int fd_;
    bool blockDevice_;
    uint64_t fileSize_;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    size_t ReadAt(uint64_t offset, std::span<uint8_t> buffer) const override {
        if (offset >= bytes_.size() || buffer.empty()) return 0;
        size_t n = std::min<uint64_t>(buffer.size(), bytes_.size() - offset);
        std::memcpy(buffer.data(), bytes_.data() + offset, n);
        return n;
    }
    std::optional<uint64_t> Size() const override { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

OpenError MakeError(int code, const std::string& what) {
    return OpenError{code, what + ": " + std::strerror(code)};
}

}  // namespace

size_t ByteSource::ReadPiecesAt(uint64_t offset, std::span<const std::span<uint8_t>> pieces) const {
    size_t done = 0;
    for (auto piece : pieces) {
        size_t n = ReadAt(offset + done, piece);
        done += n;
        if (n < piece.size()) break;
    }
    return done;
}

DeviceHandle::DeviceHandle(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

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
    return DeviceHandle(std::make_unique<FileSource>(fd, S_ISBLK(st.st_mode),
                                                     static_cast<uint64_t>(st.st_size)));
}

DeviceHandle DeviceHandle::FromBytes(std::vector<uint8_t> bytes) {
    return DeviceHandle(std::make_unique<MemorySource>(std::move(bytes)));
}

size_t DeviceHandle::ReadAt(uint64_t offset, std::span<uint8_t> buffer) const {
    size_t done = source_ ? std::min(source_->ReadAt(offset, buffer), buffer.size()) : 0;
    // Only what the read left unfilled is zeroed: a copy loop's buffer is not
    // written twice.
    std::fill(buffer.begin() + static_cast<ptrdiff_t>(done), buffer.end(), uint8_t{0});
    return done;
}

size_t DeviceHandle::ReadPiecesAt(uint64_t offset, std::span<const std::span<uint8_t>> pieces) const {
    size_t done = source_ ? source_->ReadPiecesAt(offset, pieces) : 0;
    size_t skip = done;
    for (auto piece : pieces) {
        size_t filled = std::min(skip, piece.size());
        std::fill(piece.begin() + static_cast<ptrdiff_t>(filled), piece.end(), uint8_t{0});
        skip -= filled;
    }
    return done;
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

}  // namespace velmora::platform
