/*
 * Assembles MFT records in memory, attribute by attribute, and converts run lists and names to
 * their stored bytes. The constructor writes the header, then each attribute method reserves room
 * through Append and fills in the bytes at the offset it gets back, so attributes lie in call
 * order. End has to follow the last attribute and precede Build, because it alone writes the end
 * marker and the count of bytes in use. Build then returns a protected copy, which FixedUp turns
 * back into what a parser works on.
 */
#include "support/mft_builder.h"

#include <stdexcept>

#include "disk/boot_sectors.h"

namespace velmora::test {
namespace {

constexpr uint32_t kRecordBytes = 1024;

// Next multiple of 8, the alignment attributes need: 74 gives 80, and 80 stays 80.
uint32_t RoundUp8(uint64_t n) { return static_cast<uint32_t>((n + 7) & ~uint64_t{7}); }

// Fewest bytes that hold value unsigned: 255 takes 1, 256 takes 2, and 0 still takes 1. Testing
// width first keeps the shift below 64 bits.
unsigned UnsignedWidth(uint64_t value) {
    unsigned width = 1;
    while (width < 8 && (value >> (8 * width)) != 0) ++width;
    return width;
}

// Fewest bytes that hold value in two's complement, sign bit included: 127 and -128 take 1, but
// 128 takes 2, since a single byte 80 would read back as -128.
unsigned SignedWidth(int64_t value) {
    unsigned width = 1;
    while (width < 8 && (value < -(int64_t{1} << (8 * width - 1)) || value >= (int64_t{1} << (8 * width - 1)))) {
        ++width;
    }
    return width;
}

// Low byte first. A negative number cast to uint64_t keeps its sign when cut to its SignedWidth:
// -10 in one byte is F6.
void AppendLe(std::vector<uint8_t>& out, uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

MftRecordBuilder::MftRecordBuilder(const MftRecordHeader& header) : header_(header) {
    record_.PutText(0, header.signature);
    record_.Put16(4, header.sequenceOffset);
    record_.Put16(6, 3);  // the number and one original word per sector
    record_.Put16(0x10, header.recordSequence);
    record_.Put16(0x12, 1);
    // The array takes 6 bytes, so attributes start at 0x38 in the 0x30 layout (0x36 rounded up)
    // and at 0x30 in the 0x2A layout.
    next_ = header.firstAttribute != 0 ? header.firstAttribute : RoundUp8(header.sequenceOffset + 6u);
    record_.Put16(0x14, static_cast<uint16_t>(next_));
    record_.Put16(0x16, header.flags);
    record_.Put32(0x1C, kRecordBytes);
    record_.Put64(0x20, header.baseReference);
    // In the 0x2A layout these bytes belong to the update-sequence array, so no number may be
    // written there.
    if (header.sequenceOffset == 0x30) record_.Put32(0x2C, header.recordNumber);
}

// next_ is compared first because a header's firstAttribute may lie beyond the record, and the
// subtraction would then wrap. Callers read attributes_ after this call, so the first attribute
// gets id 1.
uint32_t MftRecordBuilder::Append(uint32_t length) {
    if (next_ > kRecordBytes || length > kRecordBytes - next_) throw std::length_error("MFT record full");
    uint32_t at = next_;
    next_ += length;
    record_.Put16(0x28, ++attributes_);  // next attribute id
    return at;
}

// Lays out a 24-byte header, the name, then the value on an 8-byte boundary. With a 4-unit name
// and a 5-byte value, the value starts at 32 and the length is 37 rounded up to 40.
MftRecordBuilder& MftRecordBuilder::Resident(uint32_t type, std::span<const uint8_t> value, std::string_view name) {
    std::u16string units = Utf16(name);
    uint32_t valueOffset = RoundUp8(24 + 2 * units.size());
    uint32_t length = RoundUp8(valueOffset + value.size());
    uint32_t at = Append(length);
    record_.Put32(at, type);
    record_.Put32(at + 4, length);
    record_.Put8(at + 9, static_cast<uint8_t>(units.size()));
    record_.Put16(at + 0x0A, 0x18);
    record_.Put16(at + 0x0E, attributes_);
    record_.Put32(at + 0x10, static_cast<uint32_t>(value.size()));
    record_.Put16(at + 0x14, static_cast<uint16_t>(valueOffset));
    record_.PutUtf16(at + 0x18, units);
    record_.PutBytes(at + valueOffset, value);
    return *this;
}

MftRecordBuilder& MftRecordBuilder::StandardInformation(const MftTimes& times) {
    DiskImage value(1);
    value.Put64(0, times.created);
    value.Put64(8, times.modified);
    value.Put64(16, times.mftChanged);
    value.Put64(24, times.accessed);
    return Resident(0x10, std::span(value.bytes()).first(48));
}

// The value is 66 fixed bytes followed by the name. It is built in two sectors because a name of
// 255 units needs 66 + 510 = 576 bytes.
MftRecordBuilder& MftRecordBuilder::FileName(const FileNameAttribute& fileName) {
    std::u16string name = Utf16(fileName.name);
    DiskImage value(2);
    value.Put64(0, fileName.parentReference);
    value.Put64(8, fileName.times.created);
    value.Put64(16, fileName.times.modified);
    value.Put64(24, fileName.times.mftChanged);
    value.Put64(32, fileName.times.accessed);
    value.Put64(40, fileName.allocatedSize);
    value.Put64(48, fileName.realSize);
    value.Put32(56, fileName.flags);
    value.Put32(60, fileName.reparseValue);
    value.Put8(64, static_cast<uint8_t>(name.size()));
    value.Put8(65, fileName.nameNamespace);
    value.PutUtf16(66, name);
    // Taken before Resident moves next_, since Resident returns the builder and not the
    // attribute's offset.
    uint32_t at = next_;
    Resident(0x30, std::span(value.bytes()).first(66 + 2 * name.size()));
    record_.Put8(at + 0x16, 1);  // indexed
    return *this;
}

MftRecordBuilder& MftRecordBuilder::ResidentData(std::span<const uint8_t> bytes, std::string_view name) {
    return Resident(0x80, bytes, name);
}

// Only describes clusters; their contents have to be placed separately. Without a name or
// compression the runs start at 0x40, so 4 run bytes make a length of 68 rounded up to 72.
MftRecordBuilder& MftRecordBuilder::NonResident(const NonResidentData& data) {
    std::u16string name = Utf16(data.name);
    bool compressed = (data.flags & 0x0001) != 0;
    uint32_t nameOffset = compressed ? 0x48 : 0x40;  // a compressed header adds its total allocated size
    uint32_t runOffset = RoundUp8(nameOffset + 2 * name.size());
    uint32_t length = RoundUp8(runOffset + data.runs.size());
    uint32_t at = Append(length);
    record_.Put32(at, data.type);
    record_.Put32(at + 4, length);
    record_.Put8(at + 8, 1);
    record_.Put8(at + 9, static_cast<uint8_t>(name.size()));
    record_.Put16(at + 0x0A, static_cast<uint16_t>(nameOffset));
    record_.Put16(at + 0x0C, data.flags);
    record_.Put16(at + 0x0E, attributes_);
    record_.Put64(at + 0x10, data.lowestVcn);
    record_.Put16(at + 0x20, data.runOffset.value_or(static_cast<uint16_t>(runOffset)));
    record_.Put16(at + 0x22, compressed ? 4 : 0);  // compression unit of 2^4 clusters
    record_.Put64(at + 0x28, data.realSize);
    record_.Put64(at + 0x30, data.realSize);
    record_.Put64(at + 0x38, data.initializedSize.value_or(data.realSize));
    record_.PutUtf16(at + nameOffset, name);
    record_.PutBytes(at + runOffset, data.runs);
    return *this;
}

MftRecordBuilder& MftRecordBuilder::AttributeList(const std::vector<AttributeListEntry>& entries) {
    constexpr uint32_t kEntryBytes = 32;
    // Rounds down and adds one, so an empty list still has a buffer to take a span of; first()
    // below cuts off the excess.
    DiskImage list(entries.size() * kEntryBytes / kSector + 1);
    for (size_t i = 0; i < entries.size(); ++i) {
        uint64_t at = i * kEntryBytes;
        list.Put32(at, entries[i].type);
        list.Put16(at + 4, kEntryBytes);
        list.Put8(at + 7, 0x1A);  // name offset
        list.Put64(at + 8, entries[i].lowestVcn);
        list.Put32(at + 16, entries[i].recordNumber);
    }
    return Resident(0x20, std::span(list.bytes()).first(entries.size() * kEntryBytes));
}

// The length is not rounded, so a body of 16 bytes keeps the next attribute aligned, while one of
// 5 puts it 13 bytes on. This allows malformed attributes that the other methods cannot produce.
MftRecordBuilder& MftRecordBuilder::Raw(uint32_t type, std::span<const uint8_t> body) {
    uint32_t length = static_cast<uint32_t>(8 + body.size());
    uint32_t at = Append(length);
    record_.Put32(at, type);
    record_.Put32(at + 4, length);
    record_.PutBytes(at + 8, body);
    return *this;
}

// Reserves 8 bytes although the marker fills 4, and counts them all as in use: a record with no
// attributes starting at 0x38 uses 0x40 bytes. Anything appended later would lie behind the
// marker.
MftRecordBuilder& MftRecordBuilder::End() {
    uint32_t at = Append(8);
    record_.Put32(at, 0xFFFFFFFF);
    record_.Put32(0x18, next_);  // bytes in use
    return *this;
}

std::vector<uint8_t> MftRecordBuilder::Build() const {
    std::vector<uint8_t> r = DiskImage(record_).bytes();
    // The last two bytes of each sector move into the update-sequence array
    // and the sequence number takes their place.
    size_t s = header_.sequenceOffset;
    // The originals must be saved before the loop below overwrites them. at() throws when
    // sequenceOffset leaves no room for the array in the record.
    r.at(s + 2) = r[510];
    r.at(s + 3) = r[511];
    r.at(s + 4) = r[1022];
    r.at(s + 5) = r[1023];
    // The number goes at the head of the array and at both sector ends, where a reader compares
    // them: 0x0102 is stored as 02 01.
    for (size_t at : {s, size_t{510}, size_t{1022}}) {
        r.at(at) = static_cast<uint8_t>(header_.sequenceNumber);
        r.at(at + 1) = static_cast<uint8_t>(header_.sequenceNumber >> 8);
    }
    return r;
}

// Takes its own copy, so the caller's stored form stays as it was. Throws on a wrong size or a
// record that fails the check, so a badly built record stops the test early.
std::vector<uint8_t> FixedUp(std::vector<uint8_t> record) {
    if (record.size() != kRecordBytes || !CheckMftRecord(record, kRecordBytes)) throw std::invalid_argument("not an MFT record");
    return record;
}

// Each run is a header byte (offset width in the high half, length width in the low), the length,
// then the offset. Two clusters at 100 followed by three at 90 give 11 02 64, 11 03 F6, 00.
std::vector<uint8_t> EncodeRuns(const RunList& runs) {
    std::vector<uint8_t> out;
    int64_t previous = 0;
    for (const DataRun& run : runs) {
        unsigned lengthWidth = UnsignedWidth(run.length);
        // A sparse run has no offset field and leaves previous alone, so the next offset counts
        // from the last run with clusters. Start 0 is taken by this meaning, so a real run at
        // cluster 0 cannot be expressed.
        if (run.startCluster == 0) {
            out.push_back(static_cast<uint8_t>(lengthWidth));
            AppendLe(out, run.length, lengthWidth);
            continue;
        }
        int64_t delta = static_cast<int64_t>(run.startCluster) - previous;
        previous = static_cast<int64_t>(run.startCluster);
        unsigned offsetWidth = SignedWidth(delta);
        out.push_back(static_cast<uint8_t>(offsetWidth << 4 | lengthWidth));
        AppendLe(out, run.length, lengthWidth);
        AppendLe(out, static_cast<uint64_t>(delta), offsetWidth);
    }
    out.push_back(0);
    return out;
}

// The lead byte selects a sequence of 1 to 4 bytes: C3 A9 becomes 00E9. at() throws when the text
// ends inside a sequence.
std::u16string Utf16(std::string_view utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(utf8.at(i + k))); };
        uint32_t lead = byte(0);
        uint32_t code;
        size_t count;
        if (lead < 0x80) {
            code = lead, count = 1;
        } else if (lead >> 5 == 0x6) {
            code = (lead & 0x1F) << 6 | (byte(1) & 0x3F), count = 2;
        } else if (lead >> 4 == 0xE) {
            code = (lead & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F), count = 3;
        } else {
            code = (lead & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F), count = 4;
        }
        // Code points beyond 16 bits become a surrogate pair: 1F600 gives D83D DE00. Such a
        // character counts as two units in the name lengths stored above.
        if (code >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += count;
    }
    return out;
}

std::vector<uint8_t> Utf16Le(std::u16string_view text) {
    std::vector<uint8_t> out;
    for (char16_t unit : text) AppendLe(out, unit, 2);
    return out;
}

}  // namespace velmora::test
