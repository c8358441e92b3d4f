/*
 * Reads the Logical Disk Manager database that Windows keeps on dynamic disks. The work runs in
 * three steps, each needing the result of the one before: the private headers give the place of
 * the database, the database header gives the shape of its record slots, and the slots are then
 * decoded into one LdmRecords. Inside a slot most positions depend on the lengths of earlier
 * fields, so the decoders hand the end of one field on as the start of the next. A bad header ends
 * the reading with nullopt, while a bad slot costs just that record.
 */
#include "disk/ldm_database.h"

#include <charconv>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"
#include "platform/message_hook.h"

namespace velmora {
namespace {

constexpr uint64_t kPrivateHeaderSector = 6;
constexpr uint64_t kDatabaseHeaderSector = 17;  // after the database start
constexpr uint64_t kBackupHeaderDistance = 192;  // before the database end
// Caps the buffer ReadLdmRecords allocates at 64 MiB, since its size is computed from numbers read
// off the disk.
constexpr uint64_t kMaxRecordArea = 64ull << 20;

// Record types as found in the byte at offset 19 of a slot.
constexpr uint8_t kTypeComponent = 0x32;
constexpr uint8_t kTypePartition = 0x33;
constexpr uint8_t kTypeDisk = 0x34;
constexpr uint8_t kTypeGroup = 0x35;
constexpr uint8_t kTypeDiskV4 = 0x44;
constexpr uint8_t kTypeGroupV4 = 0x45;
constexpr uint8_t kTypeVolume = 0x51;

// Bits of the byte at offset 18, each telling that an optional field is present. An absent field
// takes no space, so a set bit also shifts whatever follows it.
constexpr uint8_t kFlagDriveHint = 0x02;
constexpr uint8_t kFlagVolumeField1 = 0x08;
constexpr uint8_t kFlagStripeSize = 0x10;
constexpr uint8_t kFlagVolumeField2 = 0x20;
constexpr uint8_t kFlagVolumeField3 = 0x80;

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string ZeroTerminated(std::span<const uint8_t> bytes) {
    std::string text;
    for (uint8_t c : bytes) {
        if (c == 0) break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// The variable-length fields of a record slot. A field that runs past the
// slot rejects the record.
class SlotReader {
public:
    explicit SlotReader(std::span<const uint8_t> slot) : slot_(slot) {}

    // A length byte and that many big-endian bytes; more than 8 reads as 0.
    bool Number(uint64_t at, uint64_t& value, uint64_t& end) const {
        // A number wider than 8 bytes still succeeds with value 0, and end lies past all of it, so
        // the fields behind it stay readable.
        if (!Field(at, end)) return false;
        uint64_t length = end - at - 1;
        value = length > 8 ? 0 : BigEndian(at + 1, static_cast<unsigned>(length));
        return true;
    }
    // A length byte and that many characters, of which at most keep are kept.
    bool Text(uint64_t at, size_t keep, std::string& text, uint64_t& end) const {
        // The end comes from the stored length, not from keep: cutting a long name short does not
        // move the next field.
        if (!Field(at, end)) return false;
        auto chars = slot_.Sub(at + 1, std::min<uint64_t>(end - at - 1, keep));
        text.assign(chars.begin(), chars.end());
        return true;
    }
    // A text field whose end may lie past the slot: the part inside is kept.
    void ClippedText(uint64_t at, size_t keep, std::string& text) const {
        auto chars = slot_.Sub(at + 1, std::min<uint64_t>(slot_.U8(at), keep));
        text.assign(chars.begin(), chars.end());
    }
    bool Skip(uint64_t at, uint64_t& end) const { return Field(at, end); }
    bool Byte(uint64_t at, uint8_t& value) const {
        if (!slot_.Holds(at, 1)) return false;
        value = slot_.U8(at);
        return true;
    }
    bool Bytes(uint64_t at, std::span<uint8_t> out) const {
        if (!slot_.Holds(at, out.size())) return false;
        auto in = slot_.Sub(at, out.size());
        std::copy(in.begin(), in.end(), out.begin());
        return true;
    }
    bool U64(uint64_t at, uint64_t& value) const {
        if (!slot_.Holds(at, 8)) return false;
        value = slot_.U64Be(at);
        return true;
    }
    std::span<const uint8_t> Sub(uint64_t at, uint64_t length) const { return slot_.Sub(at, length); }

private:
    bool Field(uint64_t at, uint64_t& end) const {
        // Takes the length byte at at and sets end just past the field: a length of 5 at 26 gives
        // 32. An end equal to the slot size is still accepted. Since at is a copy, callers may
        // pass one variable as both at and end.
        if (!slot_.Holds(at, 1)) return false;
        end = at + 1 + slot_.U8(at);
        return end <= slot_.size();
    }
    uint64_t BigEndian(uint64_t at, unsigned width) const {
        uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) value = value << 8 | slot_.U8(at + i);
        return value;
    }
    ByteView slot_;
};

struct RecordHead {
    uint8_t flags;
    uint8_t type;
    uint64_t objectId;
    std::string name;
    uint64_t namePosition;  // of the name's length byte
    uint64_t nameLength;
    uint64_t nameEnd;
};

constexpr uint64_t kObjectIdAt = 24;

// Decodes the part all record types share. With a one-byte object id, its length byte is at 24,
// the id at 25 and the name's length byte at 26; the name "Disk1" then ends at 32, where the
// fields of the particular type begin.
std::optional<RecordHead> ReadHead(const SlotReader& slot, size_t keepName) {
    RecordHead head{};
    uint64_t idEnd;
    if (!slot.Byte(18, head.flags) || !slot.Byte(19, head.type) ||
        !slot.Number(kObjectIdAt, head.objectId, idEnd) ||
        !slot.Text(idEnd, keepName, head.name, head.nameEnd)) {
        return std::nullopt;
    }
    head.namePosition = idEnd;
    // The length as stored, which can exceed head.name.size() when the name was cut to keepName.
    head.nameLength = head.nameEnd - idEnd - 1;
    return head;
}

// Walks the fields behind the name: the state text, the layout byte, the child count 5 bytes after
// that text, then 16 bytes passed over before the parent id. A field outside the slot rejects the
// whole component.
std::optional<LdmComponent> ReadComponent(const SlotReader& slot, const RecordHead& head) {
    LdmComponent c;
    c.objectId = head.objectId;
    c.name = head.name;
    uint64_t stateEnd, childrenEnd, parentEnd, stripeEnd, stripe = 0;
    if (!slot.Skip(head.nameEnd, stateEnd) || !slot.Byte(stateEnd, c.layout) ||
        !slot.Number(stateEnd + 5, c.childCount, childrenEnd) ||
        !slot.Number(childrenEnd + 16, c.parentId, parentEnd)) {
        return std::nullopt;
    }
    // The stripe size exists only under its flag; otherwise stripe keeps its 0. One byte lies
    // between the parent id and this field.
    if ((head.flags & kFlagStripeSize) && !slot.Number(parentEnd + 1, stripe, stripeEnd)) return std::nullopt;
    c.stripeSectors = static_cast<uint16_t>(stripe);
    return c;
}

std::optional<LdmPartition> ReadPartition(const SlotReader& slot, const RecordHead& head) {
    LdmPartition p;
    p.objectId = head.objectId;
    // The position of the name's last byte, one less than nameEnd, so the offsets below count from
    // there: base + 13 is nameEnd + 12. The start and volume offset are fixed 8-byte numbers, the
    // three after them carry length bytes.
    uint64_t base = head.namePosition + head.nameLength;
    uint64_t sizeEnd, parentEnd, diskEnd;
    if (!slot.U64(base + 13, p.start) || !slot.U64(base + 21, p.volumeOffset) ||
        !slot.Number(base + 29, p.size, sizeEnd) || !slot.Number(sizeEnd, p.parentId, parentEnd) ||
        !slot.Number(parentEnd, p.diskId, diskEnd)) {
        return std::nullopt;
    }
    return p;
}

// Only the volume type, the field after it, the child count and the size vary in length here. The
// child count is decoded merely to learn where it ends and is then dropped.
std::optional<LdmVolume> ReadVolumeRecord(const SlotReader& slot, const RecordHead& head) {
    LdmVolume v;
    v.objectId = head.objectId;
    v.name = head.name;
    uint64_t typeEnd, field1End, childrenEnd, sizeEnd, children;
    if (!slot.Text(head.nameEnd, 15, v.volumeType, typeEnd) || !slot.Skip(typeEnd, field1End) ||
        !slot.Bytes(typeEnd, v.state) || !slot.Number(field1End + 21, children, childrenEnd) ||
        !slot.Number(childrenEnd + 16, v.size, sizeEnd) || !slot.Byte(sizeEnd + 4, v.partitionType) ||
        !slot.Bytes(sizeEnd + 5, v.volumeId)) {
        return std::nullopt;
    }
    uint64_t at = sizeEnd + 5 + v.volumeId.size();
    // The optional fields are stored in this order, ahead of the drive hint, so each one present
    // must be stepped over to reach it. With flags 0x0A, the 0x08 field is skipped and the hint is
    // read right after it.
    for (uint8_t flag : {kFlagVolumeField1, kFlagVolumeField2, kFlagVolumeField3}) {
        if ((head.flags & flag) && !slot.Skip(at, at)) return std::nullopt;
    }
    if ((head.flags & kFlagDriveHint) && !slot.Text(at, 3, v.driveHint, at)) return std::nullopt;
    return v;
}

std::optional<LdmDisk> ReadDiskRecord(const SlotReader& slot, const RecordHead& head, bool withId) {
    LdmDisk d;
    d.objectId = head.objectId;
    d.name = head.name;
    // Version-4 disk records carry no text identifier that is read here; they yield the object id
    // and name, and diskId keeps its default.
    if (!withId) return d;
    uint64_t idEnd;
    if (!slot.Skip(head.nameEnd, idEnd)) return std::nullopt;
    // The text starts after its length byte, hence the + 1 and - 1. If it does not parse as an
    // identifier the record is still kept, with diskId unset.
    if (auto id = ParseLdmGuid(slot.Sub(head.nameEnd + 1, idEnd - head.nameEnd - 1))) d.diskId = *id;
    // Windows lets the alternative name run on into the next slot; the part
    // in this slot is kept, the identifier before it is whole.
    slot.ClippedText(idEnd, 127, d.alternativeName);
    return d;
}

// Disk records are keyed by the number in their name "Disk%d".
uint64_t DiskNumber(const std::string& name) {
    // "Disk12" gives 12. A name without the prefix, or with no digits after it, gives 0, because
    // from_chars leaves number untouched when it fails.
    uint64_t number = 0;
    if (name.rfind("Disk", 0) == 0) std::from_chars(name.data() + 4, name.data() + name.size(), number);
    return number;
}

// The version-4 record types a database held: each raises its message once
// per database read, however many records of it there are.
struct VersionFourSeen {
    bool disk = false;
    bool group = false;
};

// Decodes one slot and files the record by its type. Slots without a known signature, with
// implausible lengths or with an unknown type are passed over, and the walk goes on with the next.
void ReadSlot(std::span<const uint8_t> bytes, LdmRecords& records, VersionFourSeen& seen) {
    ByteView view(bytes);
    if (!view.Matches(0, "VBLK") && !view.Matches(0, "KLOG")) return;
    // The first test looks at the length byte of the object id, not at the id itself.
    if (view.U8(kObjectIdAt) >= 128 || view.U32Be(20) > 128) return;
    SlotReader slot(bytes);
    size_t keepName = 63;
    // The type is looked at before the head is decoded because it decides how much of the name to
    // keep. Seven characters hold "Disk" and three digits, so disk numbers end at 999.
    if (view.U8(19) == kTypeDisk || view.U8(19) == kTypeDiskV4) keepName = 7;
    auto head = ReadHead(slot, keepName);
    if (!head) return;
    switch (head->type) {
        case kTypeComponent:
            if (auto c = ReadComponent(slot, *head)) records.components.push_back(std::move(*c));
            break;
        case kTypePartition:
            if (auto p = ReadPartition(slot, *head)) records.partitions.push_back(*p);
            break;
        case kTypeVolume:
            if (auto v = ReadVolumeRecord(slot, *head)) records.volumes.push_back(std::move(*v));
            break;
        case kTypeDiskV4:
            seen.disk = true;
            [[fallthrough]];
        case kTypeDisk:
            if (auto d = ReadDiskRecord(slot, *head, head->type == kTypeDisk)) {
                uint64_t number = DiskNumber(d->name);
                // A later record with the same number replaces the earlier one, unlike the other
                // kinds, which are appended in slot order.
                records.disks.insert_or_assign(number, std::move(*d));
            }
            break;
        case kTypeGroupV4:
            seen.group = true;
            [[fallthrough]];
        case kTypeGroup: records.groups.push_back(head->name); break;
        default: break;
    }
}

// Group id and group name are not part of the comparison, so copies that differ only there still
// agree.
bool SameLayout(const LdmPrivateHeader& a, const LdmPrivateHeader& b) {
    return a.versionMajor == b.versionMajor && a.versionMinor == b.versionMinor &&
           a.logicalDiskStart == b.logicalDiskStart && a.logicalDiskSize == b.logicalDiskSize &&
           a.databaseStart == b.databaseStart && a.databaseSize == b.databaseSize && a.diskId == b.diskId;
}

std::optional<LdmPrivateHeader> ReadHeaderAt(const platform::DeviceHandle& device, uint64_t sector) {
    // Keeps the byte offset from wrapping around to a low, wrong position on the disk.
    if (sector > UINT64_MAX / kSectorSize) return std::nullopt;
    return ParsePrivateHeader(device.ReadBytes(sector * kSectorSize, kSectorSize));
}

}  // namespace

std::optional<LdmGuid> ParseLdmGuid(std::span<const uint8_t> text) {
    if (text.size() < 36) return std::nullopt;
    LdmGuid id{};
    size_t out = 0;
    // The dash-separated groups have 8, 4, 4, 4 and 12 digits, all even, so a pair never straddles
    // a dash and 32 digits fill the 16 bytes. Bytes are kept in text order, with no swapping of
    // the leading fields; characters after the 36th are ignored.
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int high = HexValue(text[i]), low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        id[out++] = static_cast<uint8_t>(high << 4 | low);
        i += 2;
    }
    return id;
}

std::string LdmGuidDigits(std::span<const uint8_t> id) {
    std::string text;
    // Decimal, without padding or separators: the bytes 0x0A 0xFF give "10255".
    for (uint8_t byte : id) text += std::to_string(byte);
    return text;
}

std::optional<LdmPrivateHeader> ParsePrivateHeader(std::span<const uint8_t> sector) {
    ByteView b(sector);
    if (!b.Matches(0, "PRIVHEAD")) return std::nullopt;
    LdmPrivateHeader h;
    h.versionMajor = b.U16Be(12);
    h.versionMinor = b.U16Be(14);
    h.logicalDiskStart = b.U64Be(283);
    h.logicalDiskSize = b.U64Be(291);
    h.databaseStart = b.U64Be(299);
    h.databaseSize = b.U64Be(307);
    auto diskId = ParseLdmGuid(b.Sub(48, 36));
    auto groupId = ParseLdmGuid(b.Sub(176, 36));
    // The group name field ends where the logical disk start begins.
    h.groupName = ZeroTerminated(b.Sub(240, 283 - 240));
    // Versions 2.11 and 2.12 are accepted. The database must begin at or after the end of the
    // logical disk area, and that end must not overflow.
    bool versionOk = h.versionMajor == 2 && (h.versionMinor == 11 || h.versionMinor == 12);
    uint64_t logicalEnd;
    bool layoutOk = h.logicalDiskSize != 0 &&
                    !__builtin_add_overflow(h.logicalDiskStart, h.logicalDiskSize, &logicalEnd) &&
                    h.databaseStart >= logicalEnd;
    if (!versionOk || !layoutOk || !diskId || !groupId) return std::nullopt;
    h.diskId = *diskId;
    h.groupId = *groupId;
    return h;
}

// The header at sector 6 serves only to find the database. The two copies near the database's end
// must both parse and agree, and the one in its last sector is returned. A database at 1000 with
// 2048 sectors ends at 3048, so the copies are read from 3047 and 2856.
std::optional<LdmPrivateHeader> ReadPrivateHeaders(const platform::DeviceHandle& device) {
    auto first = ReadHeaderAt(device, kPrivateHeaderSector);
    if (!first) return std::nullopt;
    uint64_t end;
    if (__builtin_add_overflow(first->databaseStart, first->databaseSize, &end) || end < kBackupHeaderDistance) {
        return std::nullopt;
    }
    auto primary = ReadHeaderAt(device, end - 1);
    auto secondary = ReadHeaderAt(device, end - kBackupHeaderDistance);
    if (!primary || !secondary || !SameLayout(*primary, *secondary)) return std::nullopt;
    return primary;
}

std::optional<LdmDatabaseHeader> ReadDatabaseHeader(const platform::DeviceHandle& device,
                                                    const LdmPrivateHeader& header) {
    uint64_t sector = header.databaseStart + kDatabaseHeaderSector;
    // The first test catches a sum that wrapped, the second a byte offset that would.
    if (sector < header.databaseStart || sector > UINT64_MAX / kSectorSize) return std::nullopt;
    auto bytes = device.ReadBytes(sector * kSectorSize, kSectorSize);
    ByteView b(bytes);
    if (!b.Matches(0, "VMDB") || b.U16Be(18) != 4 || b.U16Be(20) != 10) return std::nullopt;
    return LdmDatabaseHeader{b.U32Be(4), b.U32Be(8), b.U32Be(12)};
}

std::optional<LdmRecords> ReadLdmRecords(const platform::DeviceHandle& device, const LdmPrivateHeader& header,
                                         const LdmDatabaseHeader& database) {
    if (database.slotSize == 0 || database.slotSize > kSectorSize) return std::nullopt;
    uint64_t total = uint64_t{database.slotSize} * database.lastSequence;
    // Rounded down, and required to be smaller than the database: 1028 slots of 128 bytes make 257
    // sectors, so the database needs at least 258.
    uint64_t sectors = total / kSectorSize;
    if (total > kMaxRecordArea || sectors >= header.databaseSize) return std::nullopt;
    uint64_t at;
    // The byte position is (databaseStart + 17) x 512 + slotOffset, checked at each step because
    // all but the constants comes from the disk.
    if (__builtin_add_overflow(header.databaseStart, kDatabaseHeaderSector, &at) ||
        __builtin_mul_overflow(at, uint64_t{kSectorSize}, &at) ||
        __builtin_add_overflow(at, uint64_t{database.slotOffset}, &at)) {
        return std::nullopt;
    }
    // A database with no sequence numbers holds no records: nothing to read.
    if (total == 0) return LdmRecords{};
    std::vector<uint8_t> area(total);
    // Unreadable sectors read as empty slots; an area past the disk's end is no database.
    if (device.ReadAt(at, area).ReachedEnd(total) != total) return std::nullopt;
    LdmRecords records;
    if (total < 2 * kSectorSize) return records;
    // Slots are laid out per sector and do not cross into the next: 128-byte slots give 4, while
    // 200-byte slots give 2 and leave 112 bytes unused.
    uint32_t slotsPerSector = kSectorSize / database.slotSize;
    VersionFourSeen seen;
    for (uint64_t s = 0; s + 1 < sectors; ++s) {
        for (uint32_t i = 0; i < slotsPerSector; ++i) {
            ReadSlot(std::span<const uint8_t>(area).subspan(s * kSectorSize + i * database.slotSize,
                                                            database.slotSize),
                     records, seen);
        }
    }
    if (seen.disk) platform::ShowMessage("", "0x44");
    if (seen.group) platform::ShowMessage("", "0x45");
    return records;
}

}  // namespace velmora
