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

#include "platform/cached_bytes.h"
#include "platform/read_faults.h"

namespace velmora::platform {

struct DriveGeometry {
    uint32_t heads = 0;
    uint32_t sectorsPerTrack = 0;
};

// One attempt of a source at a range: the bytes filled from its start, and
// why it stopped short: an errno value (ETIMEDOUT when the device did not
// answer in time), or 0 when the data ends there.
struct SourceRead {
    size_t bytes = 0;
    int error = 0;
};

// What a handle reads from. Tests derive their own to inject faults.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual SourceRead ReadAt(uint64_t offset, std::span<uint8_t> buffer) const = 0;
    // Reads consecutive bytes from offset into the pieces in turn.
    virtual SourceRead ReadPiecesAt(uint64_t offset, std::span<const std::span<uint8_t>> pieces) const;
    // Size in bytes, or nullopt when the source cannot tell.
    virtual std::optional<uint64_t> Size() const = 0;
    virtual std::optional<DriveGeometry> Geometry() const { return std::nullopt; }
    // The logical sector size a block device reports; nullopt for an image
    // file, which carries none.
    virtual std::optional<uint32_t> SectorSize() const { return std::nullopt; }
    // The bytes at offset in place, when the source holds all of them in
    // memory now; nullopt when they must be read.
    virtual std::optional<CachedBytes> MapCached(uint64_t, size_t) const { return std::nullopt; }
};

// A range of a request that holds zeros in place of the device's bytes.
struct ReadGap {
    uint64_t offset = 0;  // from the request's start
    uint64_t length = 0;
    ReadFaultCause cause = ReadFaultCause::kUnreadable;
};

// The outcome of a read: the device's bytes everywhere but in the gaps.
struct ReadResult {
    uint64_t bytes = 0;          // delivered from the device
    std::vector<ReadGap> gaps;   // in order, apart from each other

    bool Complete() const { return gaps.empty(); }
    // Where the request first ran past the end of the data or met a missing
    // member (its length when it did not).
    uint64_t ReachedEnd(uint64_t length) const;
    // Adds a gap at offset, joining it to the last one when they touch.
    void AddGap(uint64_t offset, uint64_t length, ReadFaultCause cause);
    // Puts gaps added out of order in order, joining those that overlap.
    void Normalize();
    uint64_t MissingBytes() const;
};

struct OpenError {
    int code = 0;           // errno value
    std::string message;    // one line for the user
};

class DeviceHandle {
public:
    // name is how read faults name the device.
    explicit DeviceHandle(std::unique_ptr<ByteSource> source, std::string name = "memory");

    // Opens a regular file or a block device read-only; anything else (a folder,
    // a FIFO, a socket, a character device) is refused without blocking. No
    // read through it waits on the device longer than its bound.
    static DeviceHandle OpenReadOnly(const std::string& path, OpenError* error);
    static DeviceHandle FromBytes(std::vector<uint8_t> bytes);

    bool IsOpen() const { return source_ != nullptr; }

    // A read that fails is tried again sector by sector, so only the sectors
    // that cannot be read are missing; they are zero in the buffer, at their
    // own offsets, and named in the result's gaps. Unreadable and stalled
    // sectors are also recorded as read faults.
    ReadResult ReadAt(uint64_t offset, std::span<uint8_t> buffer) const;
    std::vector<uint8_t> ReadBytes(uint64_t offset, size_t length) const;
    // The bytes from offset on, spread over the pieces in turn (one request
    // where the device allows); gaps count from the first piece's start.
    ReadResult ReadPiecesAt(uint64_t offset, std::span<const std::span<uint8_t>> pieces) const;

    std::optional<uint64_t> Size() const;
    std::optional<DriveGeometry> Geometry() const;
    std::optional<uint32_t> SectorSize() const;
    // length bytes from offset in place, without a read: only what an image
    // file has in the page cache now (never a block device's, whose reads
    // keep their bounds), or bytes in memory.
    std::optional<CachedBytes> MapCached(uint64_t offset, size_t length) const;

private:
    void Retry(uint64_t offset, std::span<uint8_t> rest, uint64_t restOffset, ReadResult& result) const;

    std::unique_ptr<ByteSource> source_;
    std::string name_;
};

}  // namespace velmora::platform
