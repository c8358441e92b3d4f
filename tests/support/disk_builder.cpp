/*
 * Writes partition tables and file system headers into a disk image held in memory, field by field
 * at their on-disk offsets. The Put functions take a start sector, turn it into a byte offset and
 * go through the DiskImage writers, which reject positions past the end. Only the structures named
 * by the fields are filled in; allocation tables and file data are left as they were. GPT is the
 * one layout here with checksums, so PutGpt calls SealGpt after the header and entries are in
 * place, and a later edit to either needs another SealGpt.
 */
#include "support/disk_builder.h"

#include <algorithm>
#include <stdexcept>

#include "support/crc32.h"
#include "support/mft_builder.h"

namespace velmora::test {

// Lowest byte first: 0x1234 with width 2 is stored as 34 12. at() throws when a byte falls outside
// the image, by which time earlier bytes may already be written.
void DiskImage::PutLe(uint64_t at, uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) bytes_.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

void DiskImage::PutBytes(uint64_t at, std::span<const uint8_t> data) {
    // Compares against the room left instead of adding at and the size, which could overflow.
    // Nothing is written when this throws.
    if (at > bytes_.size() || data.size() > bytes_.size() - at) throw std::out_of_range("DiskImage::PutBytes");
    std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
}

void DiskImage::PutText(uint64_t at, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) bytes_.at(at + i) = static_cast<uint8_t>(text[i]);
}

// Takes two bytes for each UTF-16 unit, so a surrogate pair fills four; no terminator is added.
void DiskImage::PutUtf16(uint64_t at, std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) Put16(at + 2 * i, text[i]);
}

// The four 16-byte slots begin at byte 446 of the record, so index 2 lands at 446 + 32 = 478. Only
// type, start and count are written; the boot flag and the cylinder-head-sector bytes keep their
// values, and signing the sector is left to the caller.
void PutSlot(DiskImage& image, uint64_t recordSector, int index, const MbrSlot& slot) {
    uint64_t at = recordSector * kSector + 446 + 16 * static_cast<uint64_t>(index);
    image.Put8(at + 4, slot.type);
    image.Put32(at + 8, slot.start);
    image.Put32(at + 12, slot.count);
}

Guid GuidFromText(std::string_view text) {
    Guid guid{};
    size_t n = 0;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw std::invalid_argument("not a GUID");
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-') continue;
        // Stops a 33rd digit before it would be written past the 16 bytes.
        if (n >= 32) throw std::invalid_argument("not a GUID");
        // Two digits make a byte: the first is stored low and moves up four bits when the second
        // arrives, so "C1" goes from 0x0C to 0xC1.
        guid[n / 2] = static_cast<uint8_t>(guid[n / 2] << 4 | digit(text[i]));
        ++n;
    }
    if (n != 32) throw std::invalid_argument("not a GUID");
    // On disk the first three groups are little-endian and the last two stay in text order:
    // C12A7328-F81F-11D2-BA4B-... becomes 28 73 2A C1 1F F8 D2 11 BA 4B and so on.
    std::reverse(guid.begin(), guid.begin() + 4);
    std::reverse(guid.begin() + 4, guid.begin() + 6);
    std::reverse(guid.begin() + 6, guid.begin() + 8);
    return guid;
}

namespace {

uint64_t GetLe(const std::vector<uint8_t>& bytes, uint64_t at, unsigned width) {
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= uint64_t{bytes.at(at + i)} << (8 * i);
    return value;
}

// Leaves both checksum fields alone; SealGpt fills them once the entries are written.
void PutGptHeader(DiskImage& image, uint64_t sector, uint64_t alternate, uint64_t arraySector, uint32_t count,
                  uint32_t entrySize) {
    uint64_t header = sector * kSector;
    image.PutText(header, "EFI PART");
    image.Put32(header + 8, 0x00010000);
    image.Put32(header + 12, 92);
    image.Put64(header + 24, sector);
    image.Put64(header + 32, alternate);
    image.Put64(header + 72, arraySector);
    image.Put32(header + 80, count);
    image.Put32(header + 84, entrySize);
}

}  // namespace

// Takes the array position, entry count and sizes from the header bytes in the image, so it can be
// run again after a test has changed them. The array checksum is stored first because the header
// checksum covers that field.
void SealGpt(DiskImage& image, uint64_t headerSector) {
    const std::vector<uint8_t>& bytes = image.bytes();
    uint64_t header = headerSector * kSector;
    uint64_t array = GetLe(bytes, header + 72, 8) * kSector;
    uint64_t arrayBytes = GetLe(bytes, header + 80, 4) * GetLe(bytes, header + 84, 4);
    if (array < bytes.size()) {
        // An array said to run past the image is summed up to the image's end; one that starts
        // beyond the end keeps its old checksum.
        arrayBytes = std::min<uint64_t>(arrayBytes, bytes.size() - array);
        image.Put32(header + 88, Crc32(std::span(bytes).subspan(array, arrayBytes)));
    }
    uint64_t headerSize = std::min<uint64_t>(GetLe(bytes, header + 12, 4), kSector);
    // The header checksum is defined over a header whose own checksum field is zero.
    image.Put32(header + 16, 0);
    image.Put32(header + 16, Crc32(std::span(bytes).subspan(header, headerSize)));
}

void PutGpt(DiskImage& image, const GptLayout& layout, const std::vector<GptEntry>& entries) {
    // A nonzero entryCount is only what the header claims; all of entries are written whatever it
    // says.
    uint32_t count = layout.entryCount != 0 ? layout.entryCount : static_cast<uint32_t>(entries.size());
    uint64_t lastSector = image.sizeBytes() / kSector - 1;
    PutGptHeader(image, layout.headerSector, lastSector, layout.arraySector, count, layout.entrySize);
    auto putEntries = [&](uint64_t arraySector) {
        for (size_t i = 0; i < entries.size(); ++i) {
            const GptEntry& e = entries[i];
            uint64_t at = arraySector * kSector + i * layout.entrySize;
            image.PutBytes(at, e.type);
            image.Put8(at + 16, static_cast<uint8_t>(i + 1));  // unique identifier, only non-zero
            image.Put64(at + 32, e.first);
            image.Put64(at + 40, e.last);
            // 36 units fill the 72 name bytes from 56 to the end of a 128-byte entry, so a longer
            // name would spill into the next one.
            image.PutUtf16(at + 56, std::u16string_view(e.name).substr(0, 36));
        }
    };
    putEntries(layout.arraySector);
    SealGpt(image, layout.headerSector);
    if (!layout.backup) return;
    // Rounded up to whole sectors, so the backup array ends right before the backup header. With
    // 512-byte sectors, 128 entries of 128 bytes take 32 sectors; in an image of 2048 sectors the
    // header is at 2047 and the array at 2015 to 2046.
    uint64_t arraySectors = (uint64_t{count} * layout.entrySize + kSector - 1) / kSector;
    uint64_t backupArray = lastSector - arraySectors;
    PutGptHeader(image, lastSector, layout.headerSector, backupArray, count, layout.entrySize);
    putEntries(backupArray);
    SealGpt(image, lastSector);
}

namespace {

void PutDirEntries(DiskImage& image, uint64_t rootSector, const std::vector<FatDirEntry>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
        uint64_t at = rootSector * kSector + 32 * i;
        std::string name = entries[i].name11;
        // Pads a short name with spaces and cuts a long one to 11 bytes, so it cannot reach the
        // attribute byte.
        name.resize(11, ' ');
        image.PutText(at, name);
        image.Put8(at + 11, entries[i].attributes);
    }
}

}  // namespace

// Writes the boot sector and the root directory entries and returns the sector where the root
// directory starts. Both total-sector fields are stored as given, so the caller decides which one
// carries the size.
uint64_t PutFat16(DiskImage& image, uint64_t start, const Fat16Volume& volume) {
    uint64_t b = start * kSector;
    image.PutBytes(b, std::to_array<uint8_t>({0xEB, 0x3C, 0x90}));
    image.PutText(b + 3, "MSDOS5.0");
    image.Put16(b + 11, 512);
    image.Put8(b + 13, 4);
    image.Put16(b + 14, volume.reservedSectors);
    image.Put8(b + 16, 2);
    image.Put16(b + 17, volume.rootEntries);
    image.Put16(b + 19, volume.totalSectors16);
    image.Put8(b + 21, 0xF8);
    image.Put16(b + 22, volume.sectorsPerFat);
    image.Put32(b + 32, volume.totalSectors32);
    image.PutText(b + 54, "FAT16   ");
    image.Sign(start);
    // The root directory follows the reserved sectors and two table copies, matching the 2 stored
    // at byte 16: with 1 reserved sector and 32 per table it is at start + 65.
    uint64_t root = start + volume.reservedSectors + 2ull * volume.sectorsPerFat;
    PutDirEntries(image, root, volume.root);
    return root;
}

uint64_t PutFat32(DiskImage& image, uint64_t start, const Fat32Volume& volume) {
    uint64_t b = start * kSector;
    image.PutBytes(b, std::to_array<uint8_t>({0xEB, 0x58, 0x90}));
    image.PutText(b + 3, "MSWIN4.1");
    image.Put16(b + 11, 512);
    image.Put8(b + 13, volume.sectorsPerCluster);
    image.Put16(b + 14, volume.reservedSectors);
    image.Put8(b + 16, 2);
    image.Put8(b + 21, 0xF8);
    image.Put32(b + 32, volume.totalSectors);
    image.Put32(b + 36, volume.sectorsPerFat);
    image.Put32(b + 44, volume.rootCluster);
    image.Put16(b + 48, 1);
    image.Put16(b + 50, 6);
    image.PutText(b + 82, "FAT32   ");
    image.Sign(start);
    // Clusters are numbered from 2, so rootCluster must be at least 2. With 32 reserved sectors,
    // 100 per table, 8 per cluster and root cluster 3, the root is at start + 32 + 200 + 8 = start
    // + 240.
    uint64_t root = start + volume.reservedSectors + 2ull * volume.sectorsPerFat +
                    uint64_t{volume.rootCluster - 2} * volume.sectorsPerCluster;
    PutDirEntries(image, root, volume.root);
    return root;
}

std::vector<uint8_t> MakeVolumeRecord(const NtfsVolume& volume) {
    MftRecordBuilder record({.recordNumber = 3});
    if (volume.paddingAttribute != 0) {
        // paddingAttribute counts the 24-byte attribute header too, so 200 gives a value of 176
        // bytes; a nonzero setting must be at least 24. The padding pushes the label attribute
        // further into the record.
        record.Resident(0x10, std::vector<uint8_t>(volume.paddingAttribute - 24, 0));
    }
    record.Resident(0x60, Utf16Le(volume.label)).End();
    return record.Build();
}

uint64_t NtfsVolumeRecordOffset(uint64_t start, const NtfsVolume& volume) {
    // The volume record is number 3 and each record takes two sectors, hence the 6. With 8 sectors
    // per cluster and table cluster 4 it is at sector start + 38.
    return (start + uint64_t{volume.sectorsPerCluster} * volume.mftCluster + 6) * kSector;
}

void PutNtfsBoot(DiskImage& image, uint64_t start, const NtfsVolume& volume) {
    uint64_t b = start * kSector;
    image.PutBytes(b, std::to_array<uint8_t>({0xEB, 0x52, 0x90}));
    image.PutText(b + 3, "NTFS    ");
    image.Put16(b + 11, 512);
    image.Put8(b + 13, volume.sectorsPerCluster);
    image.Put8(b + 21, 0xF8);
    image.Put64(b + 40, volume.totalSectors);
    image.Put64(b + 48, volume.mftCluster);
    image.Put64(b + 56, 16);
    // As a signed byte this is -10, the exponent. It has to agree with the two sectors per record
    // that NtfsVolumeRecordOffset assumes.
    image.Put8(b + 64, 0xF6);  // records of 2^10 bytes
    image.Sign(start);
}

// Of the file table only record 3 is written, enough to read the label from.
void PutNtfs(DiskImage& image, uint64_t start, const NtfsVolume& volume) {
    PutNtfsBoot(image, start, volume);
    image.PutBytes(NtfsVolumeRecordOffset(start, volume), MakeVolumeRecord(volume));
}

void PutExfat(DiskImage& image, uint64_t start, const ExfatVolume& volume) {
    uint64_t b = start * kSector;
    image.PutBytes(b, std::to_array<uint8_t>({0xEB, 0x76, 0x90}));
    image.PutText(b + 3, "EXFAT   ");
    image.Put64(b + 64, start);
    image.Put64(b + 72, volume.totalSectors);
    image.Put32(b + 80, 24);
    image.Put32(b + 84, 8);
    image.Put32(b + 88, volume.heapOffset);
    image.Put32(b + 92, 100);
    image.Put32(b + 96, volume.rootCluster);
    image.Put16(b + 104, 0x0100);
    image.Put8(b + 108, volume.sectorShift);
    image.Put8(b + 109, volume.clusterShift);
    image.Put8(b + 110, 1);
    image.Sign(start);
    // Cluster 2 is the first of the heap, so rootCluster must be at least 2. With start 0, heap
    // offset 128, root cluster 4 and cluster shift 3 the root is at sector 128 + (2 << 3) = 144.
    uint64_t rootSector = start + volume.heapOffset + (uint64_t{volume.rootCluster - 2} << volume.clusterShift);
    uint64_t root = rootSector << volume.sectorShift;
    image.Put8(root, 0x81);       // allocation bitmap
    image.Put8(root + 32, 0x82);  // up-case table
    // An empty label gets no entry at all. The length byte counts UTF-16 units, and more than 15
    // would run past the 32-byte entry.
    if (!volume.label.empty()) {
        image.Put8(root + 64, 0x83);
        image.Put8(root + 65, static_cast<uint8_t>(volume.label.size()));
        image.PutUtf16(root + 66, volume.label);
    }
}

// Offsets are relative to the superblock, which PutExt places 1024 bytes into the volume. The
// magic is written as given, so a wrong one can be built too.
std::vector<uint8_t> MakeExtSuperblock(const ExtSuperblock& f) {
    DiskImage s(2);
    s.Put32(0, f.inodes);
    s.Put32(4, f.blocksLo);
    s.Put32(12, f.freeBlocksLo);
    s.Put32(16, f.freeInodes);
    s.Put32(20, f.firstDataBlock);
    s.Put32(24, f.logBlockSize);
    s.Put32(32, f.blocksPerGroup);
    s.Put32(40, f.inodesPerGroup);
    s.Put32(44, f.mountTime);
    s.Put32(48, f.writeTime);
    s.Put16(56, f.magic);
    s.Put32(72, f.creatorOs);
    s.Put16(88, f.inodeSize);
    s.Put32(92, f.compatFeatures);
    s.Put32(96, f.incompatFeatures);
    // A name of 16 bytes fills the field and has no terminator.
    s.PutText(120, f.volumeName.substr(0, 16));
    // Upper 32 bits of the counts whose lower halves are at 4 and 12: blocksHi 1 with blocksLo 0
    // means 2^32 blocks.
    s.Put32(336, f.blocksHi);
    s.Put32(344, f.freeBlocksHi);
    return s.bytes();
}

void PutExt(DiskImage& image, uint64_t start, const ExtSuperblock& fields) {
    image.PutBytes(start * kSector + 1024, MakeExtSuperblock(fields));
}

// The name is stored with its length in front, at byte 36. The embedded signature at 124 marks an
// HFS+ volume inside an HFS wrapper; empty text leaves those bytes zero.
std::vector<uint8_t> MakeHfsHeader(std::string_view signature, std::string_view embedded, std::string_view hfsName) {
    DiskImage h(2);
    h.PutText(0, signature);
    h.Put8(36, static_cast<uint8_t>(hfsName.size()));
    h.PutText(37, hfsName);
    h.PutText(124, embedded);
    return h.bytes();
}

void PutHfs(DiskImage& image, uint64_t start, std::string_view signature, std::string_view embedded,
            std::string_view hfsName) {
    image.PutBytes(start * kSector + 1024, MakeHfsHeader(signature, embedded, hfsName));
}

// Apple's partition structures are big-endian, hence PutBe: a block size of 2048 is stored as 08
// 00.
void PutAppleDescriptor(DiskImage& image, uint32_t blockSize, uint32_t blockCount) {
    image.PutText(0, "ER");
    image.PutBe(2, blockSize, 2);
    image.PutBe(4, blockCount, 4);
}

void PutAppleMap(DiskImage& image, uint32_t blockSize, uint32_t mapCount, const std::vector<AppleMapEntry>& entries,
                 uint64_t firstEntryBlock) {
    for (size_t i = 0; i < entries.size(); ++i) {
        // Entries are one blockSize apart, not one sector: with 2048-byte blocks and the first
        // entry in block 1, the second is at byte 4096.
        uint64_t at = (firstEntryBlock + i) * blockSize;
        image.PutText(at, "PM");
        // Each entry repeats the size of the whole map. It comes from the caller, so it may differ
        // from the number of entries written.
        image.PutBe(at + 4, mapCount, 4);
        image.PutBe(at + 8, entries[i].first, 4);
        image.PutBe(at + 12, entries[i].blocks, 4);
        image.PutText(at + 16, entries[i].name);
        image.PutText(at + 48, entries[i].type);
    }
}

}  // namespace velmora::test
