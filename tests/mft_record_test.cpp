/*
 * Checks how the bytes of an MFT record become attributes, names, sizes, cluster runs and streams,
 * using records built in memory. The usual path chains attributes onto a builder, closes the
 * record with Finish and reads the resulting fields back through Parse. Where a file's data is
 * spread over several records, each record is taken into one MftRecordInfo first and the pieces
 * are assembled once afterwards. Damaged input comes from overwriting bytes of a finished record,
 * shortening it, giving the builder odd header values or leaving out the end marker. An
 * attribute's offset has to be asked from the builder before that attribute is added. The tests
 * share only constant case tables.
 */
#include "fs/ntfs/mft_record.h"

#include <functional>

#include <gtest/gtest.h>

#include "support/mft_builder.h"

namespace velmora {
namespace {

using Bytes = std::vector<uint8_t>;
using test::AttributeListEntry;
using test::EncodeRuns;
using test::FileNameAttribute;
using test::MftRecordBuilder;
using test::NonResidentData;

// Any number but 5 would do, since record 5 gets the root's name whatever its $FILE_NAME says. The
// attribute list tests also use it for entries that point back to the record itself.
constexpr uint32_t kNumber = 40;

// Adds the end marker before the fix-up is applied, so the marker is part of the protected bytes.
// Some tests call this several times on one builder and rely on each result parsing alike. Records
// that must lack the marker call FixedUp on Build directly instead.
Bytes Finish(MftRecordBuilder& builder) { return test::FixedUp(builder.End().Build()); }

// The record number comes from the caller, not from the record's bytes. The null last argument
// means no attribute list references are collected; tests that need them call ParseMftAttributes
// themselves.
MftRecordInfo Parse(const Bytes& record, RecordParse mode = RecordParse::kData, uint32_t number = kNumber) {
    MftRecordInfo info;
    info.recordNumber = number;
    ParseMftAttributes(record, mode, info, nullptr);
    return info;
}

// Stores the value lowest byte first, as NTFS does: 904 (0x388) becomes 88 03 00 00. An offset
// outside the record throws through at() instead of writing past the buffer.
void Put32(Bytes& record, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) record.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

// --- the attribute walk -------------------------------------------------------------

TEST(ListAttributes, ListsTypesAndOffsetsUpToTheEndMarker) {
    MftRecordBuilder builder;
    builder.StandardInformation({}).FileName({.name = "a.txt"});
    // Must be read before the attribute is added; afterwards it would give the offset behind it.
    uint32_t dataAt = builder.NextOffset();
    builder.ResidentData(Bytes{1, 2, 3});
    AttributeWalk walk = ListAttributes(Finish(builder));
    EXPECT_TRUE(walk.endMet);
    ASSERT_EQ(walk.attributes.size(), 3u);
    EXPECT_EQ(walk.attributes[0].type, 0x10u);
    // The builder's default place for the first attribute, on which the fixed offsets in the cases
    // below rest.
    EXPECT_EQ(walk.attributes[0].offset, 0x38u);
    EXPECT_EQ(walk.attributes[1].type, 0x30u);
    EXPECT_EQ(walk.attributes[2].type, 0x80u);
    EXPECT_EQ(walk.attributes[2].offset, dataAt);
}

// The record is a function so that it is built when its test runs, not while the table is
// initialized. The count says how many attributes must still be listed before the walk gives up.
struct WalkCase {
    const char* what;
    std::function<Bytes()> record;
    size_t attributes;
};

class ListAttributesTest : public ::testing::TestWithParam<WalkCase> {};

// A broken attribute ends the walk but does not discard the ones before it; endMet alone tells a
// caller that the list is not known to be whole.
TEST_P(ListAttributesTest, StopsWithoutTheEndMarker) {
    AttributeWalk walk = ListAttributes(GetParam().record());
    EXPECT_FALSE(walk.endMet) << GetParam().what;
    EXPECT_EQ(walk.attributes.size(), GetParam().attributes) << GetParam().what;
}

// A $STANDARD_INFORMATION at 0x38 (72 bytes), then a raw attribute at 0x80
// whose length is then replaced.
Bytes WithSecondLength(uint32_t length) {
    MftRecordBuilder builder;
    builder.StandardInformation({}).Raw(0x40, Bytes(24, 0));
    Bytes record = Finish(builder);
    // 0x38 + 72 = 0x80 is where the second attribute starts, and its length field follows the
    // 4-byte type. The patch comes after the fix-up, so it has to stay clear of the last two bytes
    // of each 512-byte sector.
    Put32(record, 0x80 + 4, length);
    return record;
}

// In the first case the length is 1024 - 128 + 8 = 904, so the attribute would end at 1032, 8
// bytes past the record. A length of 0 must end the walk too, or it would stay at the same offset
// forever. In both cases only the $STANDARD_INFORMATION counts.
const WalkCase kWalkCases[] = {
    {"attribute running past 1024", [] { return WithSecondLength(1024 - 0x80 + 8); }, 1},
    {"length 0", [] { return WithSecondLength(0); }, 1},
    {"length below 16", [] {
         MftRecordBuilder builder;
         // The 8 bytes of type and length plus 4 of content make 12, less than the 16 bytes an
         // attribute needs at least.
         builder.StandardInformation({}).Raw(0x40, Bytes(4, 0));
         return Finish(builder);
     }, 1},
    {"first attribute past the record", [] {
         // Only two bytes remain after offset 1022, too few for a 4-byte type, so nothing may be
         // read there.
         MftRecordBuilder builder({.firstAttribute = 1022});
         return test::FixedUp(builder.Build());
     }, 0},
    {"record full without an end marker", [] {
         MftRecordBuilder builder;
         // The content is 1024 - 56 - 8 = 960 bytes, and with its 8-byte head the attribute ends
         // exactly at 1024. It fits and is counted, but no room is left for a marker.
         builder.Raw(0x40, Bytes(1024 - 0x38 - 8, 0));
         return test::FixedUp(builder.Build());
     }, 1},
    // Only the first sector given: the attribute crossing it does not count.
    {"span shorter than a record", [] {
         MftRecordBuilder builder;
         builder.StandardInformation({}).Raw(0x40, Bytes(500, 0));
         Bytes record = Finish(builder);
         // Cut after the fix-up, which works on the whole record. The second attribute runs from
         // 128 to 128 + 8 + 500 = 636, beyond the 512 bytes kept.
         record.resize(512);
         return record;
     }, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, ListAttributesTest, ::testing::ValuesIn(kWalkCases));

TEST(RecordFlagsKind, MapsTheFiveKnownValues) {
    EXPECT_EQ(RecordFlagsKind(0), NodeKind::kDeletedFile);
    EXPECT_EQ(RecordFlagsKind(1), NodeKind::kFile);
    EXPECT_EQ(RecordFlagsKind(2), NodeKind::kDeletedDirectory);
    EXPECT_EQ(RecordFlagsKind(3), NodeKind::kDirectory);
    // Bit 0 is in use and bit 1 is directory, yet the mapping is not a plain test of those bits: 7
    // is accepted, while 5 and 6, which add the same bit 2 to a file or a deleted directory, give
    // no kind.
    EXPECT_EQ(RecordFlagsKind(7), NodeKind::kDirectory);
    for (uint16_t other : {4, 5, 6, 8, 9, 0x0101}) EXPECT_EQ(RecordFlagsKind(other), std::nullopt) << other;
}

// --- names and times ------------------------------------------------------------------

TEST(ParseMftAttributes, TakesTimesAndTheFileNameFields) {
    // Every time has a different value, so a swap of two fields, or of the two attributes' times,
    // shows up.
    MftRecordBuilder builder;
    builder.StandardInformation({.created = 11, .modified = 12, .mftChanged = 13, .accessed = 14})
        .FileName({.parentReference = 0x0003000000000022,
                   .name = "数据.txt",
                   .realSize = 300,
                   .allocatedSize = 4096,
                   .times = {.created = 21, .modified = 22, .mftChanged = 23, .accessed = 24},
                   .flags = 0x20,
                   .reparseValue = 0xA000000C});
    MftRecordInfo info = Parse(Finish(builder));
    EXPECT_EQ(info.siCreated, 11u);
    EXPECT_EQ(info.siModified, 12u);
    EXPECT_EQ(info.siMftChanged, 13u);
    EXPECT_EQ(info.siAccessed, 14u);
    EXPECT_EQ(info.parentReference, 0x0003000000000022u);
    // The low 48 bits of a file reference are the record number and the top 16 a sequence number:
    // 0x0003000000000022 is record 0x22 with sequence 3.
    EXPECT_EQ(info.ParentRecord(), 0x22u);
    EXPECT_EQ(info.fnCreated, 21u);
    EXPECT_EQ(info.fnModified, 22u);
    EXPECT_EQ(info.fnMftChanged, 23u);
    EXPECT_EQ(info.fnAccessed, 24u);
    EXPECT_EQ(info.allocatedSize, 4096u);
    // With no $DATA in the record, the real size given in $FILE_NAME stands.
    EXPECT_EQ(info.fileSize, 300u);
    EXPECT_EQ(info.fileNameFlags, 0x20u);
    EXPECT_EQ(info.reparseValue, 0xA000000Cu);
    // Counted in UTF-16 units: two for the Chinese characters and four for ".txt". The UTF-8
    // string in name is 10 bytes long.
    EXPECT_EQ(info.nameLength, 6u);
    EXPECT_EQ(info.nameNamespace, 1u);
    EXPECT_EQ(info.name, "数据.txt");
}

// The names are added in the order listed, because the order decides between equals.
struct NameCase {
    const char* what;
    std::vector<FileNameAttribute> names;
    std::string expected;
    uint64_t parent;
};

class FileNameChoiceTest : public ::testing::TestWithParam<NameCase> {};

// The parent is checked with the name because both must come from the same $FILE_NAME; the
// differing parents 7 and 8 tell which attribute was used.
TEST_P(FileNameChoiceTest, PrefersWin32Names) {
    MftRecordBuilder builder;
    for (const FileNameAttribute& name : GetParam().names) builder.FileName(name);
    MftRecordInfo info = Parse(Finish(builder));
    EXPECT_EQ(info.name, GetParam().expected) << GetParam().what;
    EXPECT_EQ(info.parentReference, GetParam().parent) << GetParam().what;
}

FileNameAttribute Name(std::string name, uint8_t nameNamespace, uint64_t parent) {
    return {.parentReference = parent, .name = std::move(name), .nameNamespace = nameNamespace};
}

// Namespace 0 is POSIX, 1 Win32, 2 DOS and 3 Win32 and DOS in one. A name of namespace 1 or 3
// replaces whatever was taken before, while a DOS or POSIX name does not displace a Win32 one. The
// short "a.b" after a longer DOS name makes sure nothing of the old name is left behind it.
const NameCase kNameCases[] = {
    {"DOS then Win32", {Name("LONGNA~1.TXT", 2, 7), Name("long name.txt", 1, 8)}, "long name.txt", 8},
    {"Win32 then DOS", {Name("long name.txt", 1, 8), Name("LONGNA~1.TXT", 2, 7)}, "long name.txt", 8},
    {"DOS only", {Name("LONGNA~1.TXT", 2, 7)}, "LONGNA~1.TXT", 7},
    {"shorter Win32 after a longer DOS", {Name("ABCDEF~1.TXT", 2, 7), Name("a.b", 1, 8)}, "a.b", 8},
    {"POSIX then Win32", {Name("Posix", 0, 7), Name("win32", 1, 8)}, "win32", 8},
    {"Win32 then POSIX", {Name("win32", 1, 8), Name("Posix", 0, 7)}, "win32", 8},
    {"Win32 and DOS in one", {Name("LONGNA~1.TXT", 2, 7), Name("SHORT.TXT", 3, 8)}, "SHORT.TXT", 8},
    {"two Win32, the last wins", {Name("first", 1, 7), Name("second", 1, 8)}, "second", 8},
};

INSTANTIATE_TEST_SUITE_P(Cases, FileNameChoiceTest, ::testing::ValuesIn(kNameCases));

TEST(ParseMftAttributes, RecordFiveIsTheRoot) {
    MftRecordBuilder builder({.flags = 3, .recordNumber = 5});
    builder.FileName({.name = ".", .nameNamespace = 3});
    EXPECT_EQ(Parse(Finish(builder), RecordParse::kData, 5).name, "根目录");
    // The same bytes, built as record 5, keep their own name when the caller says 6: the number in
    // MftRecordInfo decides, not the one in the header.
    EXPECT_EQ(Parse(Finish(builder), RecordParse::kData, 6).name, ".");
}

// A name length above what the value holds reads only the value.
TEST(ParseMftAttributes, NameIsBoundedByItsValue) {
    MftRecordBuilder builder;
    uint32_t at = builder.NextOffset();
    builder.FileName({.name = "abc"}).Raw(0x40, Bytes{'x', 0, 'y', 0, 'z', 0, 'w', 0});
    Bytes record = Finish(builder);
    // The name's length byte is at offset 64 of the value, which follows the 24-byte resident
    // header. 200 characters would take 400 bytes and still end inside the record, so a check
    // against the record's end alone would let the letters of the next attribute into the name.
    record.at(at + 24 + 64) = 200;
    EXPECT_EQ(Parse(record).name, "abc");
}

// --- run lists --------------------------------------------------------------------------

struct RunCase {
    const char* what;
    Bytes bytes;
    RunList expected;
};

class DecodeRunListTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(DecodeRunListTest, DecodesRuns) {
    // Exactly the bytes given: a read past them shows under the sanitizer.
    Bytes bytes = GetParam().bytes;
    // A run already in the list must survive: the decoder appends and does not clear.
    RunList runs{{9, 9}};
    DecodeRunList(bytes, runs);
    RunList expected{{9, 9}};
    expected.insert(expected.end(), GetParam().expected.begin(), GetParam().expected.end());
    EXPECT_EQ(runs, expected) << GetParam().what;
}

// The low half of a header byte is the size of the length field, the high half that of the offset
// field. Offsets are signed and relative to the last run that had one: after the sparse run, 0x20
// + 0x10 gives 0x30. Lengths are unsigned, so 0x80000000 must not turn negative. In the negative
// case 5 - 16 = -11 ends decoding, and the run behind it is not read. A run cut short is dropped
// whole, while those before it stay.
const RunCase kRunCases[] = {
    {"offset size 0 is sparse", {0x11, 0x04, 0x20, 0x01, 0x08, 0x11, 0x02, 0x10, 0x00},
     {{0x20, 4}, {0, 8}, {0x30, 2}}},
    {"3-byte offset 0xFFFFFF moves back by 1", {0x11, 0x01, 0x30, 0x31, 0x02, 0xFF, 0xFF, 0xFF, 0x00},
     {{0x30, 1}, {0x2F, 2}}},
    {"4-byte length is a full 32-bit value", {0x14, 0x00, 0x00, 0x00, 0x80, 0x10, 0x00}, {{0x10, 0x80000000}}},
    {"8-byte fields", {0x88, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x00},
     {{uint64_t{2} << 32, uint64_t{1} << 40}}},
    {"negative running cluster ends", {0x11, 0x01, 0x05, 0x11, 0x01, 0xF0, 0x11, 0x01, 0x01, 0x00}, {{5, 1}}},
    {"no terminating byte", {0x11, 0x04, 0x20, 0x11, 0x02, 0x10}, {{0x20, 4}, {0x30, 2}}},
    {"run cut short by the end", {0x11, 0x04, 0x20, 0x21, 0x02, 0x10}, {{0x20, 4}}},
    {"no length field ends", {0x10, 0x05, 0x11, 0x02, 0x10, 0x00}, {}},
    {"field of 9 bytes ends", {0x19, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x00}, {}},
    {"empty", {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecodeRunListTest, ::testing::ValuesIn(kRunCases));

TEST(EncodeRuns, RoundTripsThroughTheDecoder) {
    // Covers a step backwards (0x1000 to 0x20) across a sparse run, lengths of one to five bytes
    // and an offset too large for 32 bits.
    RunList runs{{0x1000, 16}, {0, 300}, {0x20, 70000}, {0x123456789, 1}, {5, uint64_t{1} << 33}};
    RunList decoded;
    DecodeRunList(EncodeRuns(runs), decoded);
    EXPECT_EQ(decoded, runs);
}

// --- $DATA ---------------------------------------------------------------------------------

TEST(ParseMftAttributes, NamedStreamsContributeNothing) {
    MftRecordBuilder builder;
    builder.NonResident({.runs = EncodeRuns({{100, 4}}), .realSize = 16000})
        .NonResident({.runs = EncodeRuns({{900, 50}}), .realSize = 200000, .flags = 0x0001, .name = "Zone"})
        .ResidentData(Bytes(40, 7), "Other");
    // The named streams are larger and flagged, so a size of 200000 or a flag of 1 would show that
    // one had leaked into the file's own fields, in either mode.
    for (RecordParse mode : {RecordParse::kData, RecordParse::kSweep}) {
        MftRecordInfo info = Parse(Finish(builder), mode);
        EXPECT_EQ(info.fileSize, 16000u);
        EXPECT_EQ(info.dataFlags, 0u);
        EXPECT_EQ(info.nonResident, 1u);
        EXPECT_FALSE(info.residentData.has_value());
    }
    EXPECT_EQ(Parse(Finish(builder)).runs, (RunList{{100, 4}}));
}

TEST(ParseMftAttributes, CopiesDataFlagsAndTheNonResidentFlag) {
    MftRecordBuilder builder;
    builder.NonResident({.runs = EncodeRuns({{100, 16}}), .realSize = 5000, .flags = 0x0001});
    for (RecordParse mode : {RecordParse::kData, RecordParse::kSweep, RecordParse::kScanned}) {
        MftRecordInfo info = Parse(Finish(builder), mode);
        EXPECT_EQ(info.dataFlags, 0x0001u);
        EXPECT_EQ(info.nonResident, 1u);
        EXPECT_EQ(info.fileSize, 5000u);
        // Flags and size are wanted in each of the three modes, but the run list is kept only in
        // kData.
        EXPECT_EQ(info.runs.empty(), mode != RecordParse::kData);
    }
}

// The function returns the record and sets at to the offset of the $DATA attribute to decode.
struct PlaceholderCase {
    const char* what;
    std::function<Bytes(uint32_t& at)> record;
};

class RunListPlaceholderTest : public ::testing::TestWithParam<PlaceholderCase> {};

// A header that stores no run list adds {0, 0} and leaves the size.
TEST_P(RunListPlaceholderTest, AddsOneEmptyRun) {
    uint32_t at = 0;
    Bytes record = GetParam().record(at);
    MftRecordInfo info;
    // An arbitrary nonzero value, so that a size overwritten with 0 would be noticed.
    info.fileSize = 7;
    DecodeDataAttribute(std::span(record).subspan(at), record.size() - at, info);
    EXPECT_EQ(info.runs, (RunList{{0, 0}})) << GetParam().what;
    EXPECT_EQ(info.fileSize, 7u) << GetParam().what;
}

Bytes WithRunOffset(uint32_t& at, uint16_t runOffset) {
    MftRecordBuilder builder;
    at = builder.NextOffset();
    builder.NonResident({.runs = EncodeRuns({{100, 4}}), .realSize = 16000, .runOffset = runOffset});
    return Finish(builder);
}

const PlaceholderCase kPlaceholderCases[] = {
    {"run offset 0", [](uint32_t& at) { return WithRunOffset(at, 0); }},
    {"run offset 0xFFFF", [](uint32_t& at) { return WithRunOffset(at, 0xFFFF); }},
    {"attribute of 24 bytes", [](uint32_t& at) {
         Bytes record = WithRunOffset(at, 0x40);
         // The run offset 0x40 is good in itself, but an attribute of 24 bytes ends before it, so
         // there is no run list to read.
         Put32(record, at + 4, 24);
         return record;
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunListPlaceholderTest, ::testing::ValuesIn(kPlaceholderCases));

TEST(DecodeDataAttribute, RunListNotReadPastTheAttributeOrLimit) {
    // Eight run-list bytes without the 0 byte fill the attribute to its end;
    // the next attribute's type (0x21) would read as another run.
    MftRecordBuilder builder;
    uint32_t at = builder.NextOffset();
    // 31 04 00 10 00 is 4 clusters at 0x1000, and 11 02 10 is 2 clusters 0x10 further on, at
    // 0x1010.
    builder.NonResident({.runs = {0x31, 0x04, 0x00, 0x10, 0x00, 0x11, 0x02, 0x10}, .realSize = 24576})
        .Raw(0x21, Bytes(8, 0));
    Bytes record = Finish(builder);
    std::span<const uint8_t> rest = std::span(record).subspan(at);
    MftRecordInfo info;
    DecodeDataAttribute(rest, record.size() - at, info);
    EXPECT_EQ(info.runs, (RunList{{0x1000, 4}, {0x1010, 2}}));
    EXPECT_EQ(info.fileSize, 24576u);
    // The limit cuts the second run off.
    MftRecordInfo limited;
    // The run list starts at 0x40 and its first run takes 5 bytes, so a limit of 0x45 falls
    // exactly between the two runs.
    DecodeDataAttribute(rest, 0x45, limited);
    EXPECT_EQ(limited.runs, (RunList{{0x1000, 4}}));
    // A run list at or past the limit is not read at all.
    MftRecordInfo outside;
    // Unlike the placeholder cases, where {0, 0} is added, a limit that ends before the run list
    // leaves both runs and size untouched.
    DecodeDataAttribute(rest, 0x40, outside);
    EXPECT_TRUE(outside.runs.empty());
    EXPECT_EQ(outside.fileSize, 0u);
}

TEST(DecodeDataAttribute, ResidentBytesAreClippedToTheAttributeAndLimit) {
    MftRecordBuilder builder;
    uint32_t at = builder.NextOffset();
    Bytes data(16);
    // Rising values show a shifted copy, and the 0xCC bytes of the next attribute would show a
    // read past the end.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
    builder.ResidentData(data).Raw(0x40, Bytes(64, 0xCC));
    Bytes record = Finish(builder);
    Put32(record, at + 0x10, 500);  // value length beyond the attribute's 40 bytes
    MftRecordInfo info;
    DecodeDataAttribute(std::span(record).subspan(at), record.size() - at, info);
    EXPECT_EQ(info.residentData, data);
    // The size is the length the header states, even though only 16 bytes could be taken; the two
    // may differ.
    EXPECT_EQ(info.fileSize, 500u);
    EXPECT_EQ(info.nonResident, 0u);

    MftRecordInfo limited;
    // The limit counts from the attribute's start: the 24-byte header and 5 bytes of the value.
    DecodeDataAttribute(std::span(record).subspan(at), 24 + 5, limited);
    EXPECT_EQ(limited.residentData, Bytes(data.begin(), data.begin() + 5));
}

// A long file's $DATA continues in extension records, each piece starting
// at its lowest VCN; the records may be met in any order.
TEST(AssembleDataStreams, PiecesInVcnOrderWithGapsAndOverlapsNamed) {
    // The size is 0 unless given, because only the piece at VCN 0 has one that counts.
    auto piece = [](uint64_t lowestVcn, const RunList& runs, uint64_t size = 0) {
        MftRecordBuilder builder;
        builder.NonResident({.runs = EncodeRuns(runs), .realSize = size, .lowestVcn = lowestVcn});
        return Finish(builder);
    };
    auto assemble = [](std::initializer_list<Bytes> records) {
        MftRecordInfo info;
        // Each record only adds its pieces to the same info. Putting them in order has to wait
        // until all are in, so AssembleDataStreams runs once, after the loop.
        for (const Bytes& record : records) TakeMftAttributes(record, RecordParse::kData, info, nullptr);
        AssembleDataStreams(RecordParse::kData, info);
        return info;
    };
    // The later piece is met first on purpose; the result must follow the VCNs, not the order of
    // the records.
    MftRecordInfo whole = assemble({piece(10, {{200, 5}}), piece(0, {{100, 10}}, 409600)});
    EXPECT_EQ(whole.runs, (RunList{{100, 10}, {200, 5}}));
    EXPECT_EQ(whole.fileSize, 409600u);
    EXPECT_TRUE(whole.dataGap.empty());
    // Clusters 15 to 24 were in a record that is gone: zeros, and named.
    MftRecordInfo gap = assemble({piece(0, {{100, 10}}, 409600), piece(10, {{200, 5}}), piece(25, {{300, 3}})});
    EXPECT_EQ(gap.runs, (RunList{{100, 10}, {200, 5}, {0, 10}, {300, 3}}));
    // The first two pieces reach VCN 15 and the next starts at 25, so 10 clusters are missing. The
    // {0, 10} run keeps the last piece at its right place in the file.
    EXPECT_EQ(gap.gapClusters, 10u);
    EXPECT_FALSE(gap.dataGap.empty());
    // Overlapping pieces cannot both be right: the data ends before the second.
    MftRecordInfo overlap = assemble({piece(0, {{100, 10}}, 409600), piece(5, {{200, 5}})});
    // The first piece covers VCN 0 to 9 and the second claims to start at 5, so none of its runs
    // are kept.
    EXPECT_EQ(overlap.runs, (RunList{{100, 10}}));
    EXPECT_FALSE(overlap.dataGap.empty());
    // Without the piece at VCN 0 the start is unknown.
    MftRecordInfo headless = assemble({piece(10, {{200, 5}})});
    // Clusters 0 to 9 become a zero run, so that the piece found still starts at VCN 10.
    EXPECT_EQ(headless.runs, (RunList{{0, 10}, {200, 5}}));
    EXPECT_FALSE(headless.dataGap.empty());
}

// Sizes come from the piece at VCN 0 only, also when a stale $FILE_NAME or a
// later piece says more; bytes past the initialized size read as zeros.
TEST(AssembleDataStreams, SizesFromThePieceAtVcnZero) {
    MftRecordBuilder builder;
    builder.FileName({.name = "f", .realSize = 900000})
        .NonResident({.runs = EncodeRuns({{100, 2}}), .realSize = 8000, .initializedSize = 3000});
    for (RecordParse mode : {RecordParse::kData, RecordParse::kSweep}) {
        MftRecordInfo info = Parse(Finish(builder), mode);
        // The name's 900000 gives way to the smaller 8000 in both modes.
        EXPECT_EQ(info.fileSize, 8000u);
        EXPECT_EQ(info.initializedSize, 3000u);
    }
}

// Named streams are kept apart from the file's data, each with its size.
TEST(AssembleDataStreams, NamedStreamsStandApart) {
    MftRecordBuilder builder;
    builder.NonResident({.runs = EncodeRuns({{100, 4}}), .realSize = 16000})
        .NonResident({.runs = EncodeRuns({{900, 50}}), .realSize = 200000, .name = "big"})
        .ResidentData(Bytes(40, 7), "small");
    MftRecordInfo info = Parse(Finish(builder));
    EXPECT_EQ(info.runs, (RunList{{100, 4}}));
    ASSERT_EQ(info.streams.size(), 2u);
    EXPECT_EQ(info.streams[0].name, "big");
    EXPECT_EQ(info.streams[0].size, 200000u);
    EXPECT_EQ(info.streams[0].runs, (RunList{{900, 50}}));
    EXPECT_EQ(info.streams[1].name, "small");
    EXPECT_EQ(info.streams[1].residentData, Bytes(40, 7));
    // A copy, because taking a stream overwrites the file's own size and runs; info is needed
    // unchanged for the name that is not found.
    MftRecordInfo big = info;
    EXPECT_TRUE(TakeStreamAsData("big", big));
    EXPECT_EQ(big.fileSize, 200000u);
    EXPECT_EQ(big.runs, (RunList{{900, 50}}));
    EXPECT_FALSE(TakeStreamAsData("gone", info));
    // A failed call does not leave the file's 16000 in place, so its data cannot be mistaken for
    // the missing stream's.
    EXPECT_EQ(info.fileSize, 0u);
}

struct SizeCase {
    const char* what;
    RecordParse mode;
    uint64_t expected;
};

class DataSizeTest : public ::testing::TestWithParam<SizeCase> {};

// A $FILE_NAME real size of 50, then a resident $DATA of 700 bytes (stored
// in 704).
TEST_P(DataSizeTest, TakesTheSizeByMode) {
    MftRecordBuilder builder;
    builder.FileName({.name = "f", .realSize = 50}).ResidentData(Bytes(700, 1));
    MftRecordInfo info = Parse(Finish(builder), GetParam().mode);
    EXPECT_EQ(info.fileSize, GetParam().expected) << GetParam().what;
    // The resident bytes are kept only in kData; the other two modes take just the size.
    EXPECT_EQ(info.residentData.has_value(), GetParam().mode == RecordParse::kData) << GetParam().what;
    EXPECT_TRUE(info.runs.empty());
}

// In kData and kSweep the 700 of $DATA replaces the 50 of $FILE_NAME, which comes first in the
// record. kScanned keeps a size it already has.
const SizeCase kSizeCases[] = {
    {"data", RecordParse::kData, 700},
    {"sweep takes the larger", RecordParse::kSweep, 700},
    {"scanned keeps the first", RecordParse::kScanned, 50},
};

INSTANTIATE_TEST_SUITE_P(Cases, DataSizeTest, ::testing::ValuesIn(kSizeCases));

TEST(ParseMftAttributes, ScannedSizeFromDataWhenNoneYet) {
    MftRecordBuilder builder;
    // No real size is given for the name here, and a size of 0 counts as none, so even kScanned
    // takes the 700 from $DATA.
    builder.FileName({.name = "f"}).ResidentData(Bytes(700, 1));
    EXPECT_EQ(Parse(Finish(builder), RecordParse::kScanned).fileSize, 700u);
}

// --- attribute lists ---------------------------------------------------------------------

TEST(ReadAttributeList, EntriesUpToOneThatDoesNotFit) {
    MftRecordBuilder builder;
    uint32_t at = builder.NextOffset();
    // Each entry is a type, the record that holds the attribute and its lowest VCN. An unnamed
    // entry takes 32 bytes here, hence 4 * 32 behind the 24-byte header.
    builder.AttributeList({{0x10, kNumber}, {0x30, 51}, {0x80, 52, 0}, {0x80, 53, 700}});
    Bytes record = Finish(builder);
    std::span<uint8_t> list = std::span(record).subspan(at + 24, 4 * 32);
    AttributeListEntries read = ReadAttributeList(list);
    EXPECT_TRUE(read.complete);
    ASSERT_EQ(read.entries.size(), 4u);
    EXPECT_EQ(read.entries[1].type, 0x30u);
    EXPECT_EQ(read.entries[1].Record(), 51u);
    EXPECT_EQ(read.entries[3].lowestVcn, 700u);
    // An entry cut off, or one shorter than its header, ends the walk.
    EXPECT_FALSE(ReadAttributeList(list.first(3 * 32 + 25)).complete);
    // 3 * 32 + 25 leaves 25 bytes of the fourth entry, one less than its 26-byte header.
    EXPECT_EQ(ReadAttributeList(list.first(3 * 32 + 25)).entries.size(), 3u);
    // The span points into record, so this changes the list in place. With the second length
    // unusable, the start of the third entry is unknown, and only the first is returned.
    list[32 + 4] = 25;  // the second entry's length
    EXPECT_EQ(ReadAttributeList(list).entries.size(), 1u);
    EXPECT_FALSE(ReadAttributeList(list).complete);
}

TEST(ParseMftAttributes, AttributeListGoesToRefs) {
    MftRecordBuilder resident;
    // One entry points to record 52 and one to this record. Parsing hands the list over without
    // following it, so info gets only the runs stored here.
    resident.AttributeList({{0x80, 52}, {0x80, kNumber}}).NonResident({.runs = EncodeRuns({{10, 2}})});
    MftRecordInfo info;
    info.recordNumber = kNumber;
    AttributeListRefs refs;
    ParseMftAttributes(Finish(resident), RecordParse::kData, info, &refs);
    EXPECT_TRUE(refs.present);
    EXPECT_FALSE(refs.nonResident);
    EXPECT_EQ(ReadAttributeList(refs.resident).entries.size(), 2u);
    EXPECT_EQ(info.runs, (RunList{{10, 2}}));

    MftRecordBuilder nonResident;
    // The list itself lies in clusters. Its runs are kept even in kSweep, which drops those of
    // $DATA, and its 1500 bytes must not become the file's size.
    nonResident.NonResident({.runs = EncodeRuns({{700, 1}, {0, 2}}), .realSize = 1500, .type = 0x20});
    AttributeListRefs listRuns;
    MftRecordInfo other;
    ParseMftAttributes(Finish(nonResident), RecordParse::kSweep, other, &listRuns);
    EXPECT_TRUE(listRuns.nonResident);
    EXPECT_EQ(listRuns.nonResidentRuns, (RunList{{700, 1}, {0, 2}}));
    EXPECT_EQ(listRuns.nonResidentSize, 1500u);
    EXPECT_EQ(other.fileSize, 0u);
}

// --- the deep scan's summary ------------------------------------------------------------

TEST(SummarizeMftRecord, LastNameAndAllNonResidentRuns) {
    MftRecordBuilder builder;
    builder.FileName(Name("long name.txt", 1, 5))
        .FileName(Name("LONGNA~1.TXT", 2, 5))
        .ResidentData(Bytes(100, 1), "resident")
        .NonResident({.runs = EncodeRuns({{0, 4}, {300, 10}, {250, 6}}), .realSize = 81920})
        .NonResident({.runs = EncodeRuns({{900, 3}}), .name = "stream"});
    std::optional<MftSummary> summary = SummarizeMftRecord(Finish(builder));
    ASSERT_TRUE(summary.has_value());
    // Unlike ParseMftAttributes, the summary does not prefer Win32 names: the last one stands,
    // even a DOS name.
    EXPECT_EQ(summary->name, "LONGNA~1.TXT");
    // Sparse clusters and those of the named stream count too; the resident stream has none to
    // add.
    EXPECT_EQ(summary->clusterCount, 4u + 10 + 6 + 3);
    // The first run that is not sparse in list order, neither the sparse 0 nor the lowest cluster,
    // 250.
    EXPECT_EQ(summary->firstCluster, 300u);
}

TEST(SummarizeMftRecord, NeedsTheEndMarker) {
    MftRecordBuilder builder;
    builder.FileName({.name = "a"});
    // Fills the record to exactly 1024 bytes, the 8 being the attribute's type and length, so that
    // no end marker fits.
    builder.Raw(0x40, Bytes(1024 - builder.NextOffset() - 8, 0));
    EXPECT_FALSE(SummarizeMftRecord(test::FixedUp(builder.Build())).has_value());
    // A record with the marker and no attributes is still valid: it gives an empty summary, not
    // none.
    MftRecordBuilder empty;
    std::optional<MftSummary> summary = SummarizeMftRecord(Finish(empty));
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->name, "");
    EXPECT_EQ(summary->clusterCount, 0u);
}

}  // namespace
}  // namespace velmora
