/*
 * Builds database records by appending fields behind a 24-byte header, then lays the finished
 * slots into a member disk image. The record helpers fix the field order of each record kind and
 * return an LdmRecord, whose Slot() pads it to 128 bytes and fills in its size. Those slots are
 * collected in an LdmGroupImage before Member() is called, which writes them after the database
 * header. Calls on one group differ only in the disk identifier put into the private headers.
 */
#include "support/ldm_builder.h"

#include <algorithm>
#include <stdexcept>

namespace velmora::test {
namespace {

constexpr size_t kSlotSize = 128;
// Sector 6144 + 17 = 6161.
constexpr uint64_t kVmdbSector = kLdmDatabaseStart + 17;

}  // namespace

LdmRecord::LdmRecord(uint8_t type, uint8_t flags, uint64_t objectId, const std::string& name) {
    // The size field in bytes 20 to 23 stays zero here, because the length is known only once
    // Slot() is called.
    bytes_.assign(24, 0);
    std::copy_n("VBLK", 4, bytes_.begin());
    bytes_[15] = 1;  // one slot holds the whole record
    bytes_[18] = flags;
    bytes_[19] = type;
    Number(objectId);
    Text(name);
}

LdmRecord& LdmRecord::Number(uint64_t value) {
    // Digits are stored most significant first after a count byte: 0x1234 becomes 02 12 34. Zero
    // becomes 01 00, since the loop alone would give it no digit.
    std::vector<uint8_t> digits;
    for (uint64_t v = value; v != 0; v >>= 8) digits.insert(digits.begin(), static_cast<uint8_t>(v));
    if (digits.empty()) digits.push_back(0);
    bytes_.push_back(static_cast<uint8_t>(digits.size()));
    bytes_.insert(bytes_.end(), digits.begin(), digits.end());
    return *this;
}

LdmRecord& LdmRecord::Text(const std::string& text) {
    // The count is a single byte. Text too long for it is also too long for a slot, so Slot()
    // throws on such a record.
    bytes_.push_back(static_cast<uint8_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

LdmRecord& LdmRecord::Byte(uint8_t value) {
    bytes_.push_back(value);
    return *this;
}

LdmRecord& LdmRecord::Zeros(size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
    return *this;
}

LdmRecord& LdmRecord::BigEndian64(uint64_t value) {
    for (int i = 7; i >= 0; --i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
}

std::vector<uint8_t> LdmRecord::Slot() const {
    if (bytes_.size() > kSlotSize) throw std::length_error("record does not fit its slot");
    std::vector<uint8_t> slot = bytes_;
    slot.resize(kSlotSize, 0);
    // The stored size covers the fields after the 24-byte header, without the zero padding, in
    // big-endian order.
    uint32_t size = static_cast<uint32_t>(bytes_.size() - 24);
    for (int i = 0; i < 4; ++i) slot[20 + i] = static_cast<uint8_t>(size >> (8 * (3 - i)));
    return slot;
}

LdmRecord LdmComponentRecord(uint64_t id, const std::string& name, uint8_t layout, uint64_t volumeId,
                             uint64_t children, uint16_t stripeSectors) {
    // Flag 0x10 goes with the stripe fields appended below, so both depend on the same test.
    LdmRecord record(0x32, stripeSectors != 0 ? 0x10 : 0x00, id, name);
    // State, layout, 4 bytes, children, a log id and 8 bytes, parent.
    record.Text("ACTIVE").Byte(layout).Zeros(4).Number(children).Zeros(16).Number(volumeId);
    if (stripeSectors != 0) record.Zeros(1).Number(stripeSectors).Number(children);
    return record;
}

LdmRecord LdmPartitionRecord(uint64_t id, const std::string& name, uint64_t start, uint64_t sectors,
                             uint64_t componentId, uint64_t diskObjectId) {
    LdmRecord record(0x33, 0x00, id, name);
    // 4 bytes and a log id, then start and volume offset.
    record.Zeros(12).BigEndian64(start).BigEndian64(0).Number(sectors).Number(componentId).Number(diskObjectId);
    return record;
}

LdmRecord LdmVolumeRecord(uint64_t id, const std::string& name, uint64_t sectors, uint8_t partitionType,
                          const std::string& driveHint) {
    // Flag 0x02 goes with the drive hint, which must stay the last field.
    LdmRecord record(0x51, driveHint.empty() ? 0x00 : 0x02, id, name);
    // Type, an empty counted field opening the 16-byte state, children, a
    // log id and 8 bytes, size, 4 bytes, the partition type and the volume id.
    record.Text("gen").Text("").Zeros(21).Number(1).Zeros(16).Number(sectors).Zeros(4).Byte(partitionType);
    // The volume id is the bytes A0 to AF, the same for every volume.
    for (uint8_t i = 0; i < 16; ++i) record.Byte(static_cast<uint8_t>(0xA0 + i));
    if (!driveHint.empty()) record.Text(driveHint);
    return record;
}

LdmRecord LdmDiskRecord(uint64_t id, const std::string& name, const std::string& guidText) {
    LdmRecord record(0x34, 0x00, id, name);
    record.Text(guidText).Text("");
    return record;
}

void PutPrivateHeader(DiskImage& image, uint64_t sector, const std::string& diskGuid, const std::string& groupGuid,
                      const std::string& groupName) {
    uint64_t at = sector * kSector;
    image.PutText(at, "PRIVHEAD");
    image.PutBe(at + 12, 2, 2);
    image.PutBe(at + 14, 12, 2);
    image.PutText(at + 48, diskGuid);
    image.PutText(at + 176, groupGuid);
    image.PutText(at + 240, groupName);
    image.PutBe(at + 283, kLdmLogicalStart, 8);
    image.PutBe(at + 291, kLdmLogicalSectors, 8);
    image.PutBe(at + 299, kLdmDatabaseStart, 8);
    image.PutBe(at + 307, kLdmDatabaseSectors, 8);
}

DiskImage LdmGroupImage::Member(const std::string& diskGuid) const {
    DiskImage image(kLdmDiskSectors);
    PutSlot(image, 0, 0, MbrSlot{0x42, 63, static_cast<uint32_t>(kLdmDiskSectors - 63)});
    image.Sign(0);
    // The database ends at 6144 + 2048 = 8192, the end of the disk, so the two header copies go to
    // sectors 8191 and 8000.
    const uint64_t end = kLdmDatabaseStart + kLdmDatabaseSectors;
    for (uint64_t sector : {uint64_t{6}, end - 1, end - 192}) {
        PutPrivateHeader(image, sector, diskGuid, groupGuid, groupName);
    }
    // The slots after the header: the header's own four, the records, and one
    // sector more, which is not read.
    uint64_t vmdb = kVmdbSector * kSector;
    // Four slots fill a sector: 5 records need (5 + 3) / 4 = 2 sectors, which makes the last
    // sequence 4 * (2 + 1) = 12.
    uint64_t recordSectors = (slots.size() + 3) / 4;
    uint32_t lastSequence = static_cast<uint32_t>(4 * (recordSectors + 1));
    image.PutText(vmdb, "VMDB");
    image.PutBe(vmdb + 4, lastSequence, 4);
    image.PutBe(vmdb + 8, kSlotSize, 4);
    image.PutBe(vmdb + 12, kSector, 4);
    image.PutBe(vmdb + 18, 4, 2);
    image.PutBe(vmdb + 20, 10, 2);
    // Slots are packed without gaps from the next sector on, so each entry must be exactly 128
    // bytes, as Slot() returns it.
    for (size_t i = 0; i < slots.size(); ++i) image.PutBytes(vmdb + kSector + i * kSlotSize, slots[i]);
    return image;
}

}  // namespace velmora::test
