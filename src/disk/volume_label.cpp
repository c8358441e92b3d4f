/*
 * Reads a volume's label straight from its on-disk structures. ReadVolumeLabel picks a reader by
 * kind; each one works out from the boot sector, or for ext from a fixed place, where the label is
 * stored and reads just that part. Positions taken from disk go through checked arithmetic, and a
 * value that does not fit ends in an empty label. The FAT readers share FindFatLabel, which scans
 * the directory entries they fetch.
 */
#include "disk/volume_label.h"

#include <optional>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"
#include "platform/oem_code_page.h"

namespace velmora {
namespace {

// a + b × c without wrapping; nullopt when the sum leaves 64 bits.
std::optional<uint64_t> AddProduct(uint64_t a, uint64_t b, uint64_t c) {
    uint64_t product = 0, sum = 0;
    if (__builtin_mul_overflow(b, c, &product) || __builtin_add_overflow(a, product, &sum)) return std::nullopt;
    return sum;
}

// The FAT volume-label entry among 32-byte directory entries.
std::string FindFatLabel(ByteView entries) {
    for (uint64_t at = 0; entries.Holds(at, 32); at += 32) {
        bool empty = true;
        // Sixteen zero bytes mark the unused rest of the directory, so the scan ends there.
        for (uint64_t i = 0; i < 16 && empty; ++i) empty = entries.U8(at + i) == 0;
        if (empty) break;
        uint8_t attributes = entries.U8(at + 11);
        // 0x08 is the volume-label attribute and 0x28 the same with the archive bit. Long-name
        // entries carry 0x0F and so do not match. The label fills all 11 bytes of name and
        // extension.
        if (attributes == 0x08 || attributes == 0x28) return platform::OemToUtf8(entries.Sub(at, 11));
    }
    return "";
}

// The byte where the volume starting at 512-byte sector start has its own
// sector, of sectorBytes, numbered sector; nullopt past 64 bits.
std::optional<uint64_t> VolumeByte(uint64_t start, std::optional<uint64_t> sector, uint64_t sectorBytes) {
    if (!sector) return std::nullopt;
    // ReadVolumeLabel has already refused a start whose byte position would wrap.
    return AddProduct(start * kSectorSize, *sector, sectorBytes);
}

// FAT counts in its own sectors, of the size at 11.
std::string Fat32Label(const platform::DeviceHandle& device, uint64_t start, ByteView boot) {
    uint32_t rootCluster = boot.U32(44);
    // Data clusters are numbered from 2; a smaller number would wrap in the subtraction below.
    if (rootCluster < 2) return "";
    // Reserved sectors plus all FAT copies give the first data sector: 32 reserved and 2 FATs of
    // 1000 sectors make 2032, which is where root cluster 2 begins.
    auto fats = AddProduct(boot.U16(14), boot.U8(16), boot.U32(36));
    auto offset = VolumeByte(start, fats ? AddProduct(*fats, rootCluster - 2, boot.U8(13)) : std::nullopt, boot.U16(11));
    // Only the first 512 bytes of the root folder, 16 entries, are searched.
    return offset ? FindFatLabel(device.ReadBytes(*offset, kSectorSize)) : "";
}

std::string Fat16Label(const platform::DeviceHandle& device, uint64_t start, ByteView boot) {
    // The root folder follows the last FAT directly and has a fixed size: 512 entries take 16384
    // bytes.
    auto offset = VolumeByte(start, AddProduct(boot.U16(14), boot.U8(16), boot.U16(22)), boot.U16(11));
    return offset ? FindFatLabel(device.ReadBytes(*offset, size_t{boot.U16(17)} * 32)) : "";
}

std::string NtfsLabel(const platform::DeviceHandle& device, uint64_t start, std::span<const uint8_t> boot) {
    // Record 3 is $Volume.
    auto mft = MftSector(boot, start);
    uint32_t recordBytes = NtfsMftRecordBytes(boot);
    if (recordBytes == 0) recordBytes = kDefaultMftRecordBytes;
    auto offset = mft ? AddProduct(3 * uint64_t{recordBytes}, *mft, kSectorSize) : std::nullopt;
    if (!offset) return "";
    auto record = device.ReadBytes(*offset, recordBytes);
    if (!CheckMftRecord(record, recordBytes)) return "";
    ByteView r(record);
    // Offset 20 of the record names the first attribute. Each step adds that attribute's length.
    for (uint64_t at = r.U16(20); r.Holds(at, 16);) {
        uint32_t type = r.U32(at);
        uint32_t length = r.U32(at + 4);
        // A length below 16 cannot hold an attribute header, and a length of 0 would keep the loop
        // in place for ever.
        if (type == 0xFFFFFFFF || length < 16 || !r.Holds(at, length)) break;
        uint32_t valueLength = r.U32(at + 16);
        // 0x60 is the $VOLUME_NAME attribute. An empty value is passed over like any other
        // attribute.
        if (type == 0x60 && valueLength != 0) {
            uint64_t valueOffset = at + r.U16(at + 20);
            // The value must lie in the record and also end inside its own attribute, or bytes of
            // the next one would pass for the name.
            if (!r.Holds(valueOffset, valueLength) || valueOffset + valueLength > at + length) return "";
            return platform::Utf16LeToUtf8(r.Sub(valueOffset, valueLength));
        }
        at += length;
    }
    return "";
}

std::string ExtLabel(const platform::DeviceHandle& device, uint64_t start) {
    // The superblock lies 1024 bytes, two sectors, into the volume; the limit keeps (start + 2) *
    // kSectorSize within 64 bits.
    if (start > UINT64_MAX / kSectorSize - 2) return "";
    return ExtVolumeName(device.ReadBytes((start + 2) * kSectorSize, 1024));
}

std::string ExfatLabel(const platform::DeviceHandle& device, uint64_t start, ByteView boot) {
    unsigned sectorShift = boot.U8(108);
    unsigned clusterShift = boot.U8(109);
    uint32_t rootCluster = boot.U32(96);
    // exFAT allows sectors of 2^9 to 2^12 bytes and clusters up to 2^25 bytes, 32 MB. The check
    // also keeps the shifts below in range.
    if (sectorShift < 9 || sectorShift > 12 || sectorShift + clusterShift > 25 || rootCluster < 2) return "";
    // The cluster heap begins at the sector stored at 88, and cluster 2 is its first. With 8
    // sectors per cluster, root cluster 5 lies 24 sectors in.
    auto offset = VolumeByte(start, AddProduct(boot.U32(88), rootCluster - 2, uint64_t{1} << clusterShift),
                             uint64_t{1} << sectorShift);
    if (!offset) return "";
    auto entries = device.ReadBytes(*offset, size_t{1} << sectorShift);
    ByteView e(entries);
    for (uint64_t at = 0; e.Holds(at, 32); at += 32) {
        if (e.U8(at) != 0x83) continue;
        // The entry has room for 11 UTF-16 units, bytes 2 to 23, so a larger stored count is cut.
        unsigned count = std::min<unsigned>(e.U8(at + 1), 11);
        return platform::Utf16LeToUtf8(e.Sub(at + 2, count * 2));
    }
    return "";
}

}  // namespace

std::string ReadVolumeLabel(const platform::DeviceHandle& device, uint64_t startSector, FsKind kind) {
    if (startSector > UINT64_MAX / kSectorSize) return "";
    return ReadVolumeLabel(device, startSector, kind, device.ReadBytes(startSector * kSectorSize, kSectorSize));
}

std::string ReadVolumeLabel(const platform::DeviceHandle& device, uint64_t startSector, FsKind kind,
                            std::span<const uint8_t> bootSector) {
    // Callers may enter here directly, so the range is checked again before a reader multiplies
    // start.
    if (startSector > UINT64_MAX / kSectorSize) return "";
    ByteView boot(bootSector);
    if (IsFat32Kind(kind)) return Fat32Label(device, startSector, boot);
    if (IsRootRegionFatKind(kind)) return Fat16Label(device, startSector, boot);
    if (IsNtfsKind(kind)) return NtfsLabel(device, startSector, bootSector);
    if (kind == fs_kind::kLinux) return ExtLabel(device, startSector);
    if (kind == fs_kind::kExfat) return ExfatLabel(device, startSector, boot);
    return "";
}

}  // namespace velmora
