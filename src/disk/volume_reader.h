// Reading a partition's bytes wherever they live: on the disk that holds it,
// or spread over member extents on other drives (striped, spanned, striped
// with rotating parity). Engines read partitions only through a VolumeReader
// made by OpenVolume, so a volume across drives is never read from its group's
// path and an ordinary partition never from its members.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disk/device_opener.h"
#include "disk/disk_model.h"
#include "platform/device_handle.h"

namespace velmora {

namespace source_kind {
constexpr uint8_t kDirect = 0;
constexpr uint8_t kStriped = 1;
constexpr uint8_t kSpanned = 2;
constexpr uint8_t kStripedParity = 3;
}  // namespace source_kind

// bytes counts what was delivered; each piece keeps its place, and the gaps
// (zero in the buffer) say what could not be read and why.
struct VolumeRead : platform::ReadResult {
    bool ok = false;  // false: a member is missing, unopenable or passed its extent end
};

class VolumeReader {
public:
    // An ordinary partition: positions are absolute on the holding disk.
    explicit VolumeReader(SharedDevice disk);
    // A volume across drives: positions are offsets inside the volume. Each
    // member device is opened once through open and kept for the reader's
    // lifetime.
    VolumeReader(const VolumeSource& source, uint32_t bytesPerSector, const DeviceOpener& open = OpenSharedDevice);

    // Bytes that could not be read are zero in the buffer. Thread-safe: reads
    // are positioned.
    VolumeRead ReadVolume(uint64_t position, std::span<uint8_t> buffer) const;
    // The bytes at position in place, when the disk holds them in memory now
    // (an ordinary partition only; see DeviceHandle::MapCached).
    std::optional<platform::CachedBytes> MapCached(uint64_t position, size_t length) const {
        if (sourceKind_ != source_kind::kDirect || !disk_) return std::nullopt;
        return disk_->MapCached(position, length);
    }
    // Where an ordinary partition's disk ends, as a byte position: what lies
    // beyond can never be read, whatever the tables claim. No limit for a
    // volume across drives, whose members bound their own reads.
    uint64_t End() const { return diskEnd_; }

private:
    struct Member {
        uint64_t startByte = 0;
        uint64_t lengthBytes = 0;
        bool present = false;  // the member has a device path
        SharedDevice device;   // null when absent or the open failed
    };

    // One piece of a striped read: where it lies on its member and where it
    // goes in the buffer; rebuilt from the other members when rebuild is set.
    struct PlannedPiece {
        size_t member;
        uint64_t offset;
        std::span<uint8_t> out;
        bool rebuild;
    };

    // The bytes from done on were not reached: zero, and a gap.
    static VolumeRead Unfinished(std::span<uint8_t> buffer, size_t done, VolumeRead result);
    bool Readable(size_t m, uint64_t offset) const;
    // Adds a piece to the plan; false when it cannot be read (missing member,
    // past the extent end). What lies past the extent is zeroed and added to
    // gaps at its place in buffer.
    bool Plan(std::vector<PlannedPiece>& plan, size_t m, uint64_t offset, std::span<uint8_t> out, bool rebuild,
              std::span<uint8_t> buffer, platform::ReadResult& gaps) const;
    // Reads the plan into its places in buffer, adding what could not be read
    // to result.
    void ReadPlanned(const std::vector<PlannedPiece>& plan, std::span<uint8_t> buffer, VolumeRead& result) const;
    VolumeRead ReadStriped(uint64_t position, std::span<uint8_t> buffer) const;
    VolumeRead ReadSpanned(uint64_t position, std::span<uint8_t> buffer) const;
    VolumeRead ReadStripedParity(uint64_t position, std::span<uint8_t> buffer) const;
    // One piece at offset inside member m's extent, clamped to the extent;
    // nullopt when the member cannot be read there.
    std::optional<platform::ReadResult> ReadPiece(size_t m, uint64_t offset, std::span<uint8_t> piece) const;
    std::optional<platform::ReadResult> RebuildPiece(size_t missing, uint64_t offset, std::span<uint8_t> piece) const;

    uint8_t sourceKind_ = source_kind::kDirect;
    uint64_t stripeBytes_ = 0;
    uint32_t bytesPerSector_ = 512;
    SharedDevice disk_;
    uint64_t diskEnd_ = UINT64_MAX;
    std::vector<Member> members_;  // in key order
};

// bytes from 512-byte sector on, zero where they could not be read;
// outcome, when given, receives what the read met.
std::vector<uint8_t> ReadVolumeSectors(const VolumeReader& reader, uint64_t sector, uint64_t bytes,
                                       VolumeRead* outcome = nullptr);
// The same into buffer, made bytes long: a buffer kept across the reads of a
// loop is then neither allocated nor zeroed again, the read fills it whole.
void ReadVolumeSectors(const VolumeReader& reader, uint64_t sector, uint64_t bytes, std::vector<uint8_t>& buffer,
                       VolumeRead* outcome = nullptr);

// Sectors of 512 bytes that OpenVolume's reader for partition (the whole disk
// when partition is null) can deliver: the disk's size, or for a volume
// across drives its sectorCount; never so many that a byte position leaves
// 64 bits.
uint64_t ReadableSectors(const DiskEntry& disk, const PartitionEntry* partition);

// The reader for a partition of disk (or the whole disk when partition is
// null), its devices opened through open. A group entry has no device of its
// own: its partitions are read only through their members, and opening it as
// a disk fails.
std::optional<VolumeReader> OpenVolume(const DiskEntry& disk, const PartitionEntry* partition,
                                       platform::OpenError* error, const DeviceOpener& open = OpenSharedDevice);

}  // namespace velmora
