// Read-only access to the bytes of a disk: a block device, an image file, or a
// block of memory (for tests and fuzzers). Every engine read goes through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora::platform {

struct DriveGeometry {
    uint32_t heads = 0;
    uint32_t sectorsPerTrack = 0;
};

// What a handle reads from. Tests derive their own to inject faults.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to buffer.size() bytes at offset; returns the count read
    // (short at the end or on error, never negative).
    virtual size_t ReadAt(uint64_t offset, std::span<uint8_t> buffer) const = 0;
    // Reads consecutive bytes from offset into the pieces in turn; the count
    // read over all of them.
    virtual size_t ReadPiecesAt(uint64_t offset, std::span<const std::span<uint8_t>> pieces) const;
    // Size in bytes, or nullopt when the source cannot tell.
    virtual std::optional<uint64_t> Size() const = 0;
    virtual std::optional<DriveGeometry> Geometry() const { return std::nullopt; }
};

struct OpenError {
    int code = 0;           // errno value
    std::string message;    // one line for the user
};

class DeviceHandle {
public:
    explicit DeviceHandle(std::unique_ptr<ByteSource> source);

    // Opens a regular file or a block device read-only; anything else (a folder,
    // a FIFO, a socket, a character device) is refused without blocking.
    static DeviceHandle OpenReadOnly(const std::string& path, OpenError* error);
    static DeviceHandle FromBytes(std::vector<uint8_t> bytes);

    bool IsOpen() const { return source_ != nullptr; }

    // Whatever could not be read is zero in the buffer, at its own offset;
    // returns the count actually read.
    size_t ReadAt(uint64_t offset, std::span<uint8_t> buffer) const;
    std::vector<uint8_t> ReadBytes(uint64_t offset, size_t length) const;
    // The bytes from offset on, spread over the pieces in turn (one request
    // where the device allows); what could not be read is zero.
    size_t ReadPiecesAt(uint64_t offset, std::span<const std::span<uint8_t>> pieces) const;

    std::optional<uint64_t> Size() const;
    std::optional<DriveGeometry> Geometry() const;

private:
    std::unique_ptr<ByteSource> source_;
};

}  // namespace velmora::platform
