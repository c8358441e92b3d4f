// A file created for recovered data: always a new file (never an existing one,
// never through a symbolic link at the last component), written at explicit
// offsets so that an unreadable piece leaves zeros in its own place.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>

namespace velmora::platform {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates path exclusively; errorCode receives errno on failure (EEXIST
    // when something of that name exists, a dangling link included).
    static std::optional<OutputFile> Create(const std::string& path, int* errorCode);

    bool IsOpen() const { return fd_ >= 0; }
    // The path it was created at.
    const std::string& Path() const { return path_; }
    // Writes all of bytes at offset; false on any error.
    bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
    // Gives the file its length at once: the file system allocates it in one
    // go, and ranges never written (sparse data) read as zeros.
    bool SetLength(uint64_t length);
    // Sets the modification and access times; a missing one stays as it is.
    bool SetTimes(std::optional<std::time_t> modified, std::optional<std::time_t> accessed);
    // False when the close reported a write error.
    bool Close();
    // Closes the file and removes it: what it holds must not pass for a copy.
    void Discard();

private:
    OutputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::string path_;
};

}  // namespace velmora::platform
