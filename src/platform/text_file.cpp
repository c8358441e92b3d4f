#include "platform/text_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/output_target.h"

namespace velmora::platform {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // False when the close reported an error (a delayed write error among them).
    bool Close() {
        if (fd_ < 0) return true;
        int result = ::close(fd_);
        fd_ = -1;
        return result == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string TemporaryName(const std::filesystem::path& folder) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return (folder / (std::string(".velmora-") + suffix + ".tmp")).string();
}

// Makes the rename itself durable; the new contents are already synced, so a
// failure here does not make the replacement fail.
void SyncFolder(const std::filesystem::path& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.IsOpen()) ::fsync(dir.get());
}

}  // namespace

namespace {

// ReadWholeFile with the cause of a failure in cause, set once the file is
// closed so that the close cannot change it.
std::optional<std::string> ReadWholeFile(const std::string& path, uint64_t maxBytes, int& cause) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is
    // refused below and does not matter for regular files.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    auto failed = [&cause](int code) {
        cause = code;
        return std::nullopt;
    };
    if (!file.IsOpen()) return failed(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return failed(errno);
    if (!S_ISREG(info.st_mode)) return failed(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > maxBytes) return failed(EFBIG);

    std::string bytes;
    bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(errno);
        if (n == 0) break;
        // The file may grow while it is read.
        if (static_cast<uint64_t>(n) > maxBytes - bytes.size()) return failed(EFBIG);
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path, uint64_t maxBytes) {
    int cause = 0;
    auto bytes = ReadWholeFile(path, maxBytes, cause);
    if (!bytes) errno = cause;
    return bytes;
}

bool ReplaceFile(const std::string& path, std::string_view bytes) {
    // Through a symbolic link the file it names is replaced, and the link stays.
    OutputTarget target = InspectOutput(path, {});
    std::filesystem::path resolved(target.resolved);
    if (!target.TakesAFile() || resolved.filename().empty()) {
        errno = target.kind == OutputKind::kFolder ? EISDIR : EINVAL;
        return false;
    }
    std::filesystem::path folder = resolved.parent_path();
    if (folder.empty()) folder = ".";

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryName(folder);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) return false;
    }
    FileDescriptor file(fd);
    if (!file.IsOpen()) return false;

    bool written = WriteAll(file.get(), bytes) && ::fsync(file.get()) == 0;
    int cause = errno;
    if (!file.Close() && written) {
        written = false;
        cause = errno;
    }
    // What took the name while the file was written is not renamed over
    // either, unless it is a regular file.
    if (written && !InspectOutput(target.resolved, {}).TakesAFile()) {
        written = false;
        cause = EEXIST;
    }
    if (written && ::rename(temporary.c_str(), target.resolved.c_str()) != 0) {
        written = false;
        cause = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        errno = cause;
        return false;
    }
    SyncFolder(folder);
    return true;
}

}  // namespace velmora::platform
