/*
 * Owns the descriptor of one newly created file from Create until Close, Discard or destruction.
 * An fd_ of -1 marks an object without a file: writes and changes then return false, while Close
 * succeeds and Discard does nothing. Moving hands the descriptor over and leaves -1 behind, so
 * that it is closed once.
 */
#include "platform/output_file.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>  // UTIME_OMIT
#include <unistd.h>

namespace velmora::platform {

OutputFile::~OutputFile() { Close(); }

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

std::optional<OutputFile> OutputFile::Create(const std::string& path, int* errorCode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errorCode) *errorCode = errno;
        return std::nullopt;
    }
    if (errorCode) *errorCode = 0;
    return OutputFile(fd, path);
}

bool OutputFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    if (fd_ < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // Compared by subtraction because offset + done could wrap; the position must fit the
        // signed off_t.
        if (offset > static_cast<uint64_t>(INT64_MAX) - done) return false;
        // pwrite may take fewer bytes than asked, so the loop goes on from done. A result of 0
        // counts as failure, or the loop might never end.
        ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::SetLength(uint64_t length) {
    if (fd_ < 0 || length > static_cast<uint64_t>(INT64_MAX)) return false;
    int result;
    do result = ::ftruncate(fd_, static_cast<off_t>(length));
    while (result < 0 && errno == EINTR);
    return result == 0;
}

bool OutputFile::SetTimes(std::optional<std::time_t> modified, std::optional<std::time_t> accessed) {
    if (fd_ < 0) return false;
    timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (accessed) times[0] = {*accessed, 0};
    if (modified) times[1] = {*modified, 0};
    return ::futimens(fd_, times) == 0;
}

bool OutputFile::Close() {
    if (fd_ < 0) return true;
    int result = ::close(fd_);
    // Cleared even when close fails: Linux has released the number by then, and closing it again
    // could hit another file.
    fd_ = -1;
    return result == 0;
}

void OutputFile::Discard() {
    // A file already closed stays on disk, so Discard has to come before Close to remove it.
    if (fd_ < 0) return;
    Close();
    ::unlink(path_.c_str());
}

}  // namespace velmora::platform
