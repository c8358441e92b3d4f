/*
 * Builds small disk images in memory, each holding one file of a known format from sector 8 on,
 * and checks what CarveFileAt makes of them: the length it returns and the name and size it
 * records in DiskEntry::FoundFileSectors. The byte helpers at the top feed one builder per format,
 * and ExpectCases runs tables of intact, damaged and truncated files through CarveFile, where a
 * length of 0 stands for nothing found. Expected lengths are mostly written as sums of the parts
 * the builder laid down, so a builder and its cases have to change together. The last tests use
 * fixture images on disk instead and are skipped when those have not been made.
 */
#include "scan/carving.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "scan/deep_scan.h"
#include "support/carving_builders.h"
#include "support/crc32.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::NamedBytes;
using Bytes = std::vector<uint8_t>;

// Expected names such as 8.pdf are written out with this number, so moving the start means
// changing the name column of the cases too.
constexpr uint64_t kAt = 8;  // the files built here start at this sector
constexpr uint64_t kMiB = 1024 * 1024;

// Keeps the returned length and the recorded element apart, so that a test can see when the two
// disagree, as they should for a start that was already known.
struct Found {
    uint64_t length = 0;
    std::optional<FoundFile> file;
};

// Does what a scan does for one sector: reads it and the one after, passes both to CarveFileAt,
// then looks up what was recorded under that sector number. The caller owns disk, so it can put
// elements in beforehand or gather the results of several calls.
Found CarveWith(const VolumeReader& reader, uint64_t sector, DiskEntry& disk) {
    // Zeroed first, so bytes that the read leaves untouched, as when the image ends inside these
    // two sectors, are zeros and not garbage.
    std::array<uint8_t, 1024> sectors{};
    reader.ReadVolume(sector * 512, sectors);
    Found found;
    found.length = CarveFileAt(disk, reader, sectors, sector).length;
    if (auto it = disk.FoundFileSectors.find(sector); it != disk.FoundFileSectors.end()) found.file = it->second;
    return found;
}

// The image is taken by value and moved on, so a caller that is done with it can move it in, while
// one that still needs it passes a copy.
VolumeReader ReaderOf(Bytes image) {
    return VolumeReader(std::make_shared<const platform::DeviceHandle>(platform::DeviceHandle::FromBytes(std::move(image))));
}

// Carves a disk holding file from sector kAt on; checks that a length is
// returned exactly when an element was added, and that it is that element's.
Found CarveFile(const Bytes& file) {
    // 8 * 512 = 4096 zero bytes come first. Nothing is added after the file, so the image ends at
    // the file's last byte, often in the middle of a sector.
    Bytes image(kAt * 512);
    image.insert(image.end(), file.begin(), file.end());
    DiskEntry disk;
    Found found = CarveWith(ReaderOf(std::move(image)), kAt, disk);
    EXPECT_EQ(found.length != 0, found.file.has_value());
    if (found.file) {
        EXPECT_EQ(found.file->size, found.length);
    }
    // At most one, not exactly one, because the cases that expect nothing pass through here as
    // well.
    EXPECT_LE(disk.FoundFileSectors.size(), 1u);
    return found;
}

// A plain string literal converts to string_view up to its first zero byte. Content that must keep
// its zeros needs a string_view or string built with an explicit length, as many calls below do.
Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Overwrites in place and grows the buffer when needed, but never shortens it; a gap before at is
// filled with zeros. Empty text returns early, which leaves the size alone and keeps a null
// pointer away from memcpy.
void Put(Bytes& out, size_t at, std::string_view text) {
    if (text.empty()) return;
    if (out.size() < at + text.size()) out.resize(at + text.size());
    std::memcpy(out.data() + at, text.data(), text.size());
}

// Writes the low width bytes of value, highest first, and grows the buffer like Put. PutBe(out, 4,
// 16, 2) stores 00 10. Higher bits are dropped without notice, and width may be at most 8 or the
// shift would exceed the 64 bits of value.
void PutBe(Bytes& out, size_t at, uint64_t value, unsigned width) {
    if (out.size() < at + width) out.resize(at + width);
    for (unsigned i = 0; i < width; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

// The little-endian twin of PutBe: 0x1001 in 4 bytes becomes 01 10 00 00. The same limit of 8
// bytes applies.
void PutLe(Bytes& out, size_t at, uint64_t value, unsigned width) {
    if (out.size() < at + width) out.resize(at + width);
    for (unsigned i = 0; i < width; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// One row of a test table. When length is 0 the name is not compared, so those rows leave it
// empty.
struct Case {
    std::string what;
    Bytes file;
    uint64_t length;   // 0: nothing is found
    std::string name;
};

// Each case is carved from a fresh disk, so rows cannot affect each other. The checks are EXPECTs,
// so one failing row does not hide the rest, and the trace names the row. The name is compared
// only when an element exists, as reading an empty optional is undefined.
void ExpectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Found found = CarveFile(c.file);
        EXPECT_EQ(found.length, c.length);
        if (c.length != 0 && found.file) {
            EXPECT_EQ(found.file->name, c.name);
        }
    }
}

// Besides plain zeros and text, these are near misses: a signature one byte off the sector start,
// or a start that the bytes after it do not confirm. They guard against accepting a file by its
// first bytes alone.
TEST(Carving, SectorsWithoutSignatureAddNothing) {
    ExpectCases({
        {"zeros", Bytes(1024), 0, ""},
        {"text", Text("The quick brown fox"), 0, ""},
        {"a PDF signature off its sector start", Text(" %PDF-1.4 %EOF"), 0, ""},
        {"JPEG start without JFIF or Exif", Text("\xFF\xD8\xFF\xE0\x00\x10XXXX"), 0, ""},
        {"JPEG start with an unknown segment", Text("\xFF\xD8\xFF\xE2\x00\x10JFIF"), 0, ""},
        {"RIFF that is no AVI", Text("RIFF\x00\x00\x20\x00WAVEfmt "), 0, ""},
        {"MPEG pack without system header", Text(std::string("\0\0\1\xBA\x44", 5)), 0, ""},
    });
}

TEST(Carving, PdfEndsAfterItsLastEofAndItsLineEnd) {
    // Fills with spaces up to eofAt and puts the end there, so the expected length is eofAt plus
    // the length of end: pdf(700) gives 700 + 6 = 706, and with CR LF at 3000 it is 3007.
    auto pdf = [](size_t eofAt, std::string_view end = "%%EOF\n") {
        Bytes file = Text("%PDF-1.7\n");
        file.resize(eofAt, ' ');
        Put(file, eofAt, end);
        return file;
    };
    // An object header right after the marker at 1500 shows that the document goes on, so the end
    // at 3000 counts: 3000 + 7 = 3007.
    Bytes updated = pdf(3000, "%%EOF\r\n");
    Put(updated, 1500, "%%EOF\n12 0 obj\n");
    // Here the early marker lies in the first sector, with blank lines between it and the next
    // object. The search has to skip that white space before it judges what follows.
    Bytes linearized = pdf(3000);
    Put(linearized, 200, "%%EOF\r\n  \r\n7 0 obj");
    // The word xref after the marker also means that the document goes on. This file ends in a
    // lone CR, which counts as a line end: 3000 + 6 = 3006.
    Bytes crossReference = pdf(3000, "%%EOF\r");
    Put(crossReference, 1500, "%%EOF\nxref\n");
    Bytes slack = pdf(3000);
    Put(slack, 1500, "%%EOF\n12 0 R\n");  // no object starts here: what follows is another file's
    // The byte before this %EOF is a filler space, so only one percent sign is there and the
    // marker at 3000 stays the first real one.
    Bytes oneSign = pdf(3000);
    Put(oneSign, 1500, "%EOF\n");
    // "%%EOF" across the end of the first 1 MiB read.
    const size_t straddle = kMiB - 2;
    // In the read-piece row the marker starts at 1 MiB - 3, so its five bytes lie on both sides of
    // the 1 MiB boundary; the length is 1 MiB - 3 + 6, which is straddle + 5.
    ExpectCases({
        {"one end", pdf(700), 706, "8.pdf"},
        {"without a line end", pdf(700, "%%EOF"), 705, "8.pdf"},
        {"an incremental update after the first end", updated, 3007, "8.pdf"},
        {"a linearized file's first end in the first sector", linearized, 3006, "8.pdf"},
        {"a cross-reference table after the first end", crossReference, 3006, "8.pdf"},
        {"other data after the first end", slack, 1506, "8.pdf"},
        {"an end with one percent sign is none", oneSign, 3006, "8.pdf"},
        {"across a read piece", pdf(straddle - 1), straddle + 5, "8.pdf"},
        {"ended in the first sector", pdf(100), 106, "8.pdf"},
        {"ended past what one read holds", pdf(12 * kMiB), 12 * kMiB + 6, "8.pdf"},
        {"no end", Text("%PDF-1.7\n"), 0, ""},
    });
}

// Only these 16 bytes go into the image, whatever size claims. The lengths expected from it
// therefore come from the size field alone, which lets a 2 GiB case run without 2 GiB of memory.
Bytes Riff(uint32_t size) {
    Bytes file = Text("RIFF....AVI LIST");
    PutLe(file, 4, size, 4);
    return file;
}

// A RIFF chunk takes 8 header bytes plus its size rounded up to even. 0x100001 becomes 0x100002 +
// 8 = 0x10000A, and 0x7FFFFFFF becomes 0x80000008. A size of exactly 0x100000 is still too small
// to be kept.
TEST(Carving, AviIsItsRiffChunksAndKeptAboveOneMebibyte) {
    // The first chunk ends at 8 + 0x200000 = 0x200008, which is where a continuation has to start.
    // Its odd size 0x1001 is padded too, so it adds 0x1002 + 8 = 0x100A bytes.
    Bytes extended = Riff(0x200000);
    Put(extended, 0x200008, "RIFF....AVIXmovi");
    PutLe(extended, 0x200008 + 4, 0x1001, 4);
    // A RIFF chunk in the same place but of another form type belongs to a different file, so the
    // length stays at 0x200008.
    Bytes otherAfter = Riff(0x200000);
    Put(otherAfter, 0x200008, "RIFF....WAVEfmt ");
    ExpectCases({
        {"exactly 0x100000", Riff(0x100000), 0, ""},
        {"one byte more, padded to even", Riff(0x100001), 0x10000A, "8.avi"},
        {"largest", Riff(0x7FFFFFFF), 0x80000008, "8.avi"},
        {"above 2 GiB", Riff(0x80000000), 0, ""},
        {"an extension chunk", extended, 0x200008 + 0x100A, "8.avi"},
        {"another RIFF file after it", otherAfter, 0x200008, "8.avi"},
    });
}

// Writes just the 8-byte box header, whose size counts the header itself. The body is not
// allocated; it becomes zeros when a later box is put behind it.
void PutBox(Bytes& file, size_t at, uint32_t size, std::string_view type) {
    PutBe(file, at, size, 4);
    Put(file, at + 4, type);
}

// The rows at the limits use the 24 bytes of ftyp: 24 + (0x100000 - 24) is exactly 1 MiB and not
// kept without an index, and 24 + 0x7FFFFFE8 is exactly 2 GiB and refused.
TEST(Carving, Mp4IsWalkedBoxByBox) {
    // Lays out ftyp (24 bytes), mdat and, when asked, a moov of 0x100 bytes. With an mdat of
    // 0x200000 that makes 0x18 + 0x200000 + 0x100 = 0x200118.
    auto movie = [](uint32_t mdatSize, bool moov) {
        Bytes file;
        PutBox(file, 0, 24, "ftyp");
        Put(file, 8, "isom");
        PutBox(file, 24, mdatSize, "mdat");
        if (moov) PutBox(file, 24 + mdatSize, 0x100, "moov");
        return file;
    };
    // An unknown type ends the walk without spoiling what came before, so the result is ftyp plus
    // mdat, 0x200018.
    Bytes unknownBox = movie(0x200000, false);
    PutBox(unknownBox, 24 + 0x200000, 0x100, "abcd");
    // A 32-bit size of 1 says that the real size is in the 8 bytes after the type, here at 24 + 8
    // = 32. The length is 24 + 0x200010 + 0x100 = 0x200128.
    Bytes largeSize;
    PutBox(largeSize, 0, 24, "ftyp");
    PutBox(largeSize, 24, 1, "mdat");
    PutBe(largeSize, 32, 0x200010, 8);
    PutBox(largeSize, 24 + 0x200010, 0x100, "moov");
    // A size of 0 means that the box runs to the end of its container, which on a raw disk gives
    // no usable length, so the walk stops in front of it.
    Bytes toTheEnd = movie(0x200000, false);
    PutBox(toTheEnd, 24 + 0x200000, 0, "mdat");
    ExpectCases({
        {"ftyp mdat moov", movie(0x200000, true), 0x200118, "8.mp4"},
        {"ends at a box it does not know", unknownBox, 0x200018, "8.mp4"},
        {"a 64-bit box size", largeSize, 0x200128, "8.mp4"},
        {"ends before a box that runs to the container's end", toTheEnd, 0x200018, "8.mp4"},
        {"exactly 1 MiB", movie(0x100000 - 24, false), 0, ""},
        {"mdat reaching 2 GiB", movie(0x7FFFFFE8, false), 0, ""},
    });
}

// An MPEG program stream: a pack header, a system header, then packs of one
// video packet of payload bytes each, then (when ended) the program end code.
Bytes MpegStream(bool mpeg2, int packs, uint16_t payload, bool ended) {
    // The pack header is 14 bytes in MPEG-2 and 12 in MPEG-1. With the 12-byte system header after
    // it, the first packet's pack therefore starts at 26 or 24, offsets that the tests below count
    // on.
    const size_t packBytes = mpeg2 ? 14 : 12;
    Bytes file;
    // The fifth byte tells the versions apart, 0x44 for MPEG-2 and 0x21 for MPEG-1. The resize
    // leaves the rest of the header zero, so every clock reads the same unless a test changes it.
    auto pack = [&] {
        size_t at = file.size();
        Put(file, at, std::string_view("\0\0\1\xBA", 4));
        file.push_back(mpeg2 ? 0x44 : 0x21);
        file.resize(at + packBytes);
    };
    pack();
    // The length field says 6, and the resize adds those 6 bytes, making 12 bytes in all.
    Put(file, file.size(), std::string_view("\0\0\1\xBB\0\6", 6));
    file.resize(file.size() + 6);
    for (int i = 0; i < packs; ++i) {
        pack();
        size_t at = file.size();
        Put(file, at, std::string_view("\0\0\1\xE0", 4));
        PutBe(file, at + 4, payload, 2);
        // The filler 0x55 can never form the 00 00 01 of a start code, so the payload cannot be
        // taken for the next header.
        file.resize(at + 6 + payload, 0x55);
    }
    if (ended) Put(file, file.size(), std::string_view("\0\0\1\xB9", 4));
    return file;
}

// Streams up to 1 MiB are not kept, hence 17 packs: 17 * (14 + 6 + 65520) = 1,114,180 bytes is
// above the limit, while the 15 packs of the last row come to 983,100 and stay below it.
TEST(Carving, MpegIsWalkedByStartCodes) {
    Bytes mpeg1 = MpegStream(false, 17, 0xFFF0, true);
    Bytes mpeg2 = MpegStream(true, 17, 0xFFF0, true);
    Bytes unended = MpegStream(true, 17, 0xFFF0, false);
    Bytes unknownCode = unended;
    Put(unknownCode, unknownCode.size(), std::string_view("\0\0\1\xC1\0\0", 6));
    // A stream without its end code, then another: an MPEG-2 one, or one
    // whose clock starts again.
    Bytes thenMpeg2 = MpegStream(false, 17, 0xFFF0, false);
    // Taken before the second stream is appended. It also serves the clock case, whose first
    // stream is built with the same arguments and so has the same length.
    const size_t firstLength = thenMpeg2.size();
    Bytes second = MpegStream(true, 1, 16, true);
    thenMpeg2.insert(thenMpeg2.end(), second.begin(), second.end());
    Bytes clockBack = MpegStream(false, 17, 0xFFF0, false);
    clockBack[5] = 0x10;  // each pack's clock a little later than the first's
    // Packs follow from offset 24 on, each 12 + 6 + 0xFFF0 bytes long, and byte 5 lies in the
    // clock field. The values climb from 0x10 to 0x20, so the zero clock of the appended stream is
    // a step back and marks a new file.
    for (size_t i = 0; i < 17; ++i) clockBack[24 + i * (12 + 6 + 0xFFF0) + 5] = static_cast<uint8_t>(0x10 + i);
    second = MpegStream(false, 1, 16, true);
    clockBack.insert(clockBack.end(), second.begin(), second.end());
    // The second pack header starts at 26. The low three bits of its last byte count the stuffing
    // bytes, so count and inserted bytes must match or the walk would miss the next start code.
    Bytes stuffed = MpegStream(true, 17, 0xFFF0, true);
    stuffed[26 + 13] = 3;  // three stuffing bytes after the second pack header
    stuffed.insert(stuffed.begin() + 26 + 14, 3, 0xFF);
    ExpectCases({
        {"MPEG-1", mpeg1, mpeg1.size(), "8.mpeg"},
        {"another version's stream after it", thenMpeg2, firstLength, "8.mpeg"},
        {"another stream whose clock starts again", clockBack, firstLength, "8.mpeg"},
        {"pack header stuffing", stuffed, stuffed.size(), "8.mpeg"},
        {"MPEG-2", mpeg2, mpeg2.size(), "8.mpeg"},
        {"without program end", unended, unended.size(), "8.mpeg"},
        {"ends at an unknown start code", unknownCode, unended.size(), "8.mpeg"},
        {"1 MiB or less", MpegStream(true, 15, 0xFFF0, true), 0, ""},
    });
}

// A program stream of 64 KiB packets as long as the disk, more than 2 GiB,
// made up as it is read.
class EndlessMpeg : public platform::ByteSource {
public:
    static constexpr uint64_t kFirst = 26;  // after the pack and system headers
    // 6 header bytes plus the 0xFFFA = 65530 bytes that the packet's length field gives, so a
    // packet starts every 64 KiB after the headers.
    static constexpr uint64_t kPacket = 65536;

    // Each byte is worked out from its position, so more than 2 GiB can be read without being
    // stored. The whole buffer is filled on each call, with no check against Size().
    platform::SourceRead ReadAt(uint64_t offset, std::span<uint8_t> buffer) const override {
        for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = ByteAt(offset + i);
        return {buffer.size(), 0};
    }
    // 1 MiB beyond 2 GiB, so that the walk meets the length limit before it meets the end of the
    // disk.
    std::optional<uint64_t> Size() const override { return (uint64_t{1} << 31) + kMiB; }

private:
    // Gives the byte at p: the stream's opening headers first, then one packet repeated without
    // end. The packets follow each other directly, with no pack header between them.
    static uint8_t ByteAt(uint64_t p) {
        // Static so that the head is built once, on the first call, and not again for every byte
        // read.
        static const Bytes head = [] {
            Bytes b = MpegStream(true, 0, 0, false);
            return b;
        }();
        if (p < kFirst) return head[p];
        uint64_t in = (p - kFirst) % kPacket;
        static constexpr uint8_t kHeader[6] = {0, 0, 1, 0xE0, 0xFF, 0xFA};
        return in < 6 ? kHeader[in] : 0x55;
    }
};

// The stream starts at sector 0 of its own source, so this goes through CarveWith directly;
// CarveFile would need the whole stream in memory.
TEST(Carving, MpegWalkReachingTwoGibibytesAddsNothing) {
    VolumeReader reader(std::make_shared<const platform::DeviceHandle>(std::make_unique<EndlessMpeg>()));
    DiskEntry disk;
    Found found = CarveWith(reader, 0, disk);
    EXPECT_EQ(found.length, 0u);
    EXPECT_TRUE(disk.FoundFileSectors.empty());
}

Bytes Xml(size_t n) { return Bytes(n, 'x'); }

// Two things decide the extension: [Content_Types].xml has to be the first entry, and a later
// entry has to lie in a known folder. Without the first the file is a plain zip; without the
// second it keeps the bare name 8.
TEST(Carving, ZipTakesItsExtensionFromTheOfficeFolders) {
    NamedBytes types{"[Content_Types].xml", Xml(300)};
    NamedBytes rels{"_rels/.rels", Xml(200)};
    Bytes docx = test::BuildZipArchive({types, rels, {"word/document.xml", Xml(900)}, {"docProps/app.xml", Xml(50)}});
    Bytes plain = test::BuildZipArchive({rels, {"word/document.xml", Xml(900)}});
    Bytes xlsx = test::BuildZipArchive({types, {"xl/workbook.xml", Xml(700)}});
    Bytes pptx = test::BuildZipArchive({types, {"ppt/presentation.xml", Xml(700)}});
    // The folder starts with the letters word but is not word/, so this row fails if only a prefix
    // is compared.
    Bytes unknown = test::BuildZipArchive({types, {"wordy/document.xml", Xml(700)}});
    // 22 bytes is the size of an end of central directory record without a comment, so exactly
    // that record is removed.
    Bytes cut(docx.begin(), docx.end() - 22);
    // The first entry's sizes given after its data only, in a data descriptor.
    Bytes streamed = docx;
    // Byte 6 is the low flag byte of the local header, and bit 3 announces a data descriptor. With
    // the compressed size at 18 cleared as well, the walk cannot step over the data by the local
    // header.
    streamed[6] |= 8;
    PutLe(streamed, 18, 0, 4);
    // ... in an archive whose directory does not start with that entry.
    Bytes foreign = streamed;
    // The directory's offset lies 16 bytes into the 22-byte end record, which is 6 bytes before
    // the end of the file. Reading two of its four bytes is enough while the archive is smaller
    // than 64 KiB.
    const size_t directory = foreign[foreign.size() - 6] | foreign[foreign.size() - 5] << 8;
    // Field 42 of a directory entry is the offset of its local header. It was 0 for the first
    // entry; 30 no longer points to the start of the archive, so the directory does not match it.
    PutLe(foreign, directory + 42, 30, 4);
    ExpectCases({
        {"Word package", docx, docx.size(), "8.docx"},
        {"same entries without [Content_Types].xml first", plain, plain.size(), "8.zip"},
        {"Excel package", xlsx, xlsx.size(), "8.xlsx"},
        {"PowerPoint package", pptx, pptx.size(), "8.pptx"},
        {"package naming no known folder", unknown, unknown.size(), "8"},
        {"without end of central directory", cut, 0, ""},
        {"an entry with a data descriptor", streamed, docx.size(), "8.docx"},
        {"a directory that is not the archive's", foreign, 0, ""},
    });
}

TEST(Carving, RarIsWalkedToItsEndBlock) {
    Bytes rar = test::BuildRarArchive({{"notes.txt", Xml(3000)}, {"data.bin", Bytes(70000, 7)}});
    // The end block is the last 7 bytes. Without it the end of the archive is not confirmed and
    // nothing is added.
    Bytes unended(rar.begin(), rar.end() - 7);
    Bytes badBlock = rar;
    // The first file header comes after the 7-byte marker and the 13-byte main header, at 20. In a
    // block, the type follows the 2-byte CRC.
    badBlock[20 + 2] = 0x71;  // the first file header's type
    Bytes huge = rar;
    // 20 + 0xFFFFFFF0 is already 0x100000004, past 4 GiB before the file header itself is counted.
    // A sum kept in 32 bits would wrap to a small, plausible length.
    PutLe(huge, 20 + 7, 0xFFFFFFF0, 4);  // its packed size
    ExpectCases({
        {"two files", rar, rar.size(), "8.rar"},
        {"without end block", unended, 0, ""},
        {"unknown block type", badBlock, 0, ""},
        {"length above 4 GiB", huge, 0, ""},
    });
}

TEST(Carving, Rar5IsWalkedByCheckedHeadersToItsEndBlock) {
    Bytes rar = test::BuildRar5Archive({{"notes.txt", Xml(3000)}, {"data.bin", Bytes(70000, 7)}});
    // 8 is the length of the signature. In each header the CRC takes the first 4 bytes, then come
    // the size and the type, which is why the type is patched at + 5.
    const size_t mainHeader = 8, fileHeader = mainHeader + 7;  // the main header is 7 bytes
    Bytes badCrc = rar;
    badCrc[fileHeader + 10] ^= 1;  // inside the first file header
    Bytes unended(rar.begin(), rar.end() - 7);
    Bytes encrypted = rar;  // headers encrypted: type 4 first
    encrypted[mainHeader + 5] = 4;
    // The CRC covers the three bytes after it. It is set right again so that the block type is the
    // only thing left to refuse; the unknown type below does the same.
    PutLe(encrypted, mainHeader, test::Crc32(std::span(encrypted).subspan(mainHeader + 4, 3)), 4);
    Bytes unknownType = rar;
    unknownType[mainHeader + 5] = 6;
    PutLe(unknownType, mainHeader, test::Crc32(std::span(unknownType).subspan(mainHeader + 4, 3)), 4);
    // The bytes after the archive are not zeros, so the length can only come from the end block
    // and not from where the data stops.
    Bytes followed = rar;
    followed.resize(rar.size() + 4096, 0xA5);
    // With a name of 1500 bytes the file header is longer than the 1024 bytes handed to
    // CarveFileAt, so the rest has to be read from the disk before its CRC can be checked.
    Bytes longName = test::BuildRar5Archive({{std::string(1500, 'n'), Xml(100)}});
    ExpectCases({
        {"two files with extra and data areas", rar, rar.size(), "8.rar"},
        {"followed by other data", followed, rar.size(), "8.rar"},
        {"a header across several sectors", longName, longName.size(), "8.rar"},
        {"a header whose CRC does not match", badCrc, 0, ""},
        {"without end block", unended, 0, ""},
        {"encrypted headers", encrypted, 0, ""},
        {"unknown block type", unknownType, 0, ""},
    });
}

// A 7z archive: start header, packed streams, closing header; the CRCs
// filled in unless a case spoils them.
Bytes SevenZip(size_t packed, const Bytes& header) {
    // The start header is 32 bytes: signature, version, CRC, then the offset, size and CRC of the
    // closing header. A file therefore measures 32 + packed + header.size(), for instance 32 +
    // 5000 + 10 = 5042.
    Bytes file = Text("7z\xBC\xAF\x27\x1C");
    file.push_back(0);
    file.push_back(4);
    PutLe(file, 12, packed, 8);
    PutLe(file, 20, header.size(), 8);
    PutLe(file, 28, test::Crc32(header), 4);
    // Covers the 20 bytes from 12 to 31, so it has to be computed after the three fields there are
    // written. A test that changes one of them must redo it.
    PutLe(file, 8, test::Crc32(std::span(file).subspan(12, 20)), 4);
    file.resize(32 + packed, 0x5C);
    file.insert(file.end(), header.begin(), header.end());
    return file;
}

TEST(Carving, SevenZipEndsAtItsClosingHeaderWhenBothCrcsMatch) {
    // The first byte gives the kind of closing header. 0x17 is accepted here and 0x01 in the plain
    // header row, while 0x02 is refused although its CRC matches.
    Bytes header = {0x17, 0x06, 0x80, 0x01, 0x09, 0x40, 0x07, 0x0B, 0x01, 0x00};
    Bytes archive = SevenZip(5000, header);
    Bytes followed = archive;
    followed.resize(archive.size() + 2048, 0x11);
    Bytes badStart = archive;
    // Byte 13 belongs to the offset field, which the start header's CRC covers.
    badStart[13] ^= 1;
    Bytes badHeader = archive;
    badHeader.back() ^= 1;
    // The closing header starts at 32 + 700 = 732 and runs for 2000 bytes, well past the two
    // sectors given to the carver.
    Bytes plainHeader = SevenZip(700, Bytes(2000, 0x01));  // a closing header across sectors
    Bytes notAHeader = SevenZip(700, {0x02, 0x00});
    Bytes huge = SevenZip(0, header);
    // 0xFFFFFFF0 + 32 + 10 is above 4 GiB. The CRC is made to match again, so the length is the
    // only reason to refuse.
    PutLe(huge, 12, 0xFFFFFFF0, 8);
    PutLe(huge, 8, test::Crc32(std::span(huge).subspan(12, 20)), 4);
    Bytes wraps = huge;
    // The offset is 2^64 - 9. Adding the header size of 10 wraps round to 1, and with the 32 start
    // bytes the sum would look like a tiny valid archive if overflow went unnoticed.
    PutLe(wraps, 12, ~uint64_t{0} - 8, 8);
    PutLe(wraps, 8, test::Crc32(std::span(wraps).subspan(12, 20)), 4);
    ExpectCases({
        {"encoded header", archive, archive.size(), "8.7z"},
        {"followed by other data", followed, archive.size(), "8.7z"},
        {"plain header across sectors", plainHeader, plainHeader.size(), "8.7z"},
        {"empty archive", SevenZip(0, {}), 32, "8.7z"},
        {"start header CRC does not match", badStart, 0, ""},
        {"closing header CRC does not match", badHeader, 0, ""},
        {"closing header of no known kind", notAHeader, 0, ""},
        {"length above 4 GiB", huge, 0, ""},
        {"offset and size past 64 bits", wraps, 0, ""},
    });
}

// A gzip member of data: header with the optional fields flags asks for
// (FEXTRA, FNAME, FCOMMENT, FHCRC), raw deflate, CRC-32 and size.
Bytes GzipMember(const Bytes& data, uint8_t flags = 0) {
    // The 10 fixed bytes: the two magic bytes, method 8 for deflate, the flags, four zero bytes of
    // time, then the extra flags and the system. Optional fields have to follow in the order of
    // the ifs below.
    Bytes member = {0x1F, 0x8B, 0x08, flags, 0, 0, 0, 0, 0, 3};
    if (flags & 0x04) {
        PutLe(member, member.size(), 6, 2);
        Put(member, member.size(), "AB\x02\0xy");
    }
    // The explicit length keeps the closing zero byte, which is how a reader knows where the name
    // ends; the comment on the next line needs its zero for the same reason.
    if (flags & 0x08) Put(member, member.size(), std::string_view("notes.txt\0", 10));
    if (flags & 0x10) Put(member, member.size(), std::string_view("from the tests\0", 15));
    // The header CRC is the low 16 bits of the CRC-32 over all header bytes before it, so this
    // step has to come after the other optional fields.
    if (flags & 0x02) PutLe(member, member.size(), test::Crc32(member) & 0xFFFF, 2);
    z_stream z{};
    // Negative window bits make zlib write raw deflate data without its own header and trailer, as
    // gzip brings its own.
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives room for the worst case, so a single call with Z_FINISH can reach the end
    // of the stream. The buffer is cut to the real size afterwards.
    Bytes packed(deflateBound(&z, data.size()));
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    packed.resize(z.total_out);
    deflateEnd(&z);
    member.insert(member.end(), packed.begin(), packed.end());
    // The trailer holds CRC and size of the uncompressed data, 4 bytes each. A reader can check
    // them only after inflating the whole member.
    PutLe(member, member.size(), test::Crc32(data), 4);
    PutLe(member, member.size(), data.size(), 4);
    return member;
}

Bytes Joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Carving, GzipMembersAreInflatedToTheirCheckedTrailers) {
    Bytes text;
    for (int i = 0; i < 3000; ++i) Put(text, text.size(), "line " + std::to_string(i) + " of the notes\n");
    Bytes noise(3 * kMiB / 2);  // incompressible: the member spans several reads
    // A fixed seed gives the same noise on every run, and so the same lengths. The unsigned
    // arithmetic wraps, which is well defined.
    uint32_t seed = 1;
    for (uint8_t& b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    // 0x1E sets all four optional fields at once: 0x02, 0x04, 0x08 and 0x10. The big member has a
    // name only.
    const Bytes plain = GzipMember(text), named = GzipMember(text, 0x1E), big = GzipMember(noise, 0x08);
    Bytes badCrc = plain;
    // The last 8 bytes are the trailer, CRC first. This flips a bit in the CRC, and the next case
    // flips one in the size's highest byte.
    badCrc[badCrc.size() - 8] ^= 1;
    Bytes badSize = plain;
    badSize[badSize.size() - 1] ^= 1;
    Bytes badHeaderCrc = named;
    badHeaderCrc[12] ^= 1;  // in the extra field
    Bytes truncated(big.begin(), big.begin() + big.size() / 2);
    // A bad second member does not spoil the first: the file then ends where the last good trailer
    // ended, at plain.size().
    Bytes damagedSecond = Joined(plain, named);
    damagedSecond[damagedSecond.size() - 2] ^= 1;
    // The 700 bytes of 0x1F after a good member repeat the first magic byte but never the second,
    // so they must not count as another member. The last row has a valid header, and only
    // inflating shows that its data is none.
    ExpectCases({
        {"one member", plain, plain.size(), "8.gz"},
        {"extra field, name, comment and header CRC", named, named.size(), "8.gz"},
        {"a member across reads", big, big.size(), "8.gz"},
        {"followed by other data", Joined(plain, Bytes(700, 0x1F)), plain.size(), "8.gz"},
        {"concatenated members", Joined(Joined(plain, named), big), plain.size() + named.size() + big.size(), "8.gz"},
        {"a second member that does not check", damagedSecond, plain.size(), "8.gz"},
        {"trailer CRC does not match", badCrc, 0, ""},
        {"trailer size does not match", badSize, 0, ""},
        {"header CRC does not match", badHeaderCrc, 0, ""},
        {"cut in its data", truncated, 0, ""},
        {"reserved flag", GzipMember(text, 0x20), 0, ""},
        {"deflate data that is noise", Joined(Bytes{0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 3}, noise), 0, ""},
    });
}

TEST(Carving, ZipNamesOpenDocumentPackagesByTheirMimetypeEntry) {
    // The first entry gets the type text as its content and, unless told otherwise, the name
    // mimetype. That position and name are what the format asks for.
    auto package = [](std::string_view mimetype, std::string first = "mimetype") {
        return test::BuildZipArchive({{first, Text(mimetype)}, {"content.xml", Xml(900)},
                                      {"META-INF/manifest.xml", Xml(300)}});
    };
    const std::string odf = "application/vnd.oasis.opendocument.";
    Bytes text = package(odf + "text");
    Bytes compressed = text;
    compressed[8] = 8;  // a mimetype entry must be stored
    // chart is an OpenDocument kind without an extension of its own here, and textual starts with
    // text; both must fall back to zip, so the whole type has to match and not just its beginning.
    const struct {
        std::string kind, name;
    } kinds[] = {{"text", "8.odt"}, {"spreadsheet", "8.ods"}, {"presentation", "8.odp"}, {"graphics", "8.odg"},
                 {"chart", "8.zip"}, {"textual", "8.zip"}};
    std::vector<Case> cases;
    for (const auto& [kind, name] : kinds) {
        Bytes file = package(odf + kind);
        cases.push_back({kind, file, file.size(), name});
    }
    // The first entry still holds the right type text but is called content.xml, so the text alone
    // must not name the package.
    Bytes notFirst = package(odf + "text", "content.xml");
    cases.push_back({"mimetype entry not first", notFirst, notFirst.size(), "8.zip"});
    cases.push_back({"mimetype entry compressed", compressed, compressed.size(), "8.zip"});
    ExpectCases(cases);
}

TEST(Carving, Zip64ArchivesAreWalkedThroughTheirExtraFieldsAndEndRecords) {
    Bytes zip64 = test::BuildZipArchive({{"notes.txt", Xml(3000)}, {"data.bin", Bytes(70000, 7)}}, true);
    Bytes noExtra = zip64;
    // The first local header is 30 bytes and the name notes.txt 9, so its extra field starts at 39
    // with the field's id. Under another id the 64-bit sizes cannot be found, and the archive is
    // refused.
    PutLe(noExtra, 30 + 9, 0x9999, 2);  // the first entry's Zip64 field renamed
    Bytes huge = zip64;
    // The 4 bytes of id and length and the 8-byte uncompressed size come first. The value is 2^64
    // - 17, so adding the offset where the data starts would wrap round to a small number.
    PutLe(huge, 30 + 9 + 4 + 8, ~uint64_t{0} - 16, 8);  // its compressed size
    Bytes cut(zip64.begin(), zip64.end() - 22);
    // The second entry's name alone is 1200 bytes, so its Zip64 field is out of reach of a read
    // that holds only the two sectors at the header's start.
    Bytes longName = test::BuildZipArchive({{"a.txt", Xml(10)}, {std::string(1200, 'n'), Xml(3000)}}, true);
    ExpectCases({
        {"Zip64 archive", zip64, zip64.size(), "8.zip"},
        {"a Zip64 field sectors after its header", longName, longName.size(), "8.zip"},
        {"no Zip64 field where the sizes say so", noExtra, 0, ""},
        {"compressed size past 64 bits", huge, 0, ""},
        {"without end of central directory", cut, 0, ""},
    });
}

// The documents built here end at their last stream's sector: 20 sectors
// with a stream of their own, 12 with only the summary.
TEST(Carving, CompoundDocumentTypeFromDirectoryOrSummaryLengthFromItsTable) {
    using Layout = test::CompoundDocumentLayout;
    // Judged by the rows below, a layout gives in order the stream's name, whether there is a
    // summary, then title, author, application and, last, the count of allocation tables.
    auto doc = [](Layout layout) { return test::BuildCompoundDocument(layout); };
    const std::string word = "Microsoft Office Word";
    constexpr uint64_t kWithStream = 20 * 512, kSummaryOnly = 12 * 512;
    // Offset 30 of the header holds the sector size as a power of two. 10 would mean 1024 bytes,
    // which is not accepted.
    Bytes badShift = doc({"WordDocument", false, "", "", ""});
    PutLe(badShift, 30, 10, 2);
    // The table is in sector 0, right after the 512-byte header, and 0xFFFFFFFF marks a sector as
    // free. With no sector in use there is no last one to take the length from.
    Bytes allFree = doc({"WordDocument", false, "", "", ""});
    for (size_t at = 512; at < 1024; at += 4) PutLe(allFree, at, 0xFFFFFFFF, 4);
    // A second table in sector 19, mapping sectors 128 and 129 as one chain.
    Bytes secondTable = doc({"WordDocument", false, "", "", "", 2});
    // The header lists the table sectors from offset 76 on, 4 bytes each, so 80 is the second
    // entry. Sector 19 is the first one beyond the 20 * 512 bytes built.
    PutLe(secondTable, 80, 19, 4);
    // Entry 19 of the first table marks sector 19 as holding a table itself, so that the tables
    // agree with the header's list.
    PutLe(secondTable, 512 + 4 * 19, 0xFFFFFFFD, 4);
    // Sector n starts at (n + 1) * 512 because the header comes first, so sector 19 lies at 20 *
    // 512. Everything in it starts out free, then two entries are set.
    for (size_t at = 20 * 512; at < 21 * 512; at += 4) PutLe(secondTable, at, 0xFFFFFFFF, 4);
    // A table of 512 bytes maps 128 sectors, so entry 0 of the second one stands for sector 128.
    // It leads to 129, whose entry ends the chain. The last used sector being 129, the file ends
    // at (129 + 2) * 512.
    PutLe(secondTable, 20 * 512, 129, 4);
    PutLe(secondTable, 20 * 512 + 4, 0xFFFFFFFE, 4);
    // A title makes the whole name, while an author is followed by the sector number, as in
    // Ann8.ppt. The slash, CR and LF each become a dollar sign, and the long title is cut to 251
    // bytes so that with .doc it comes to 255.
    ExpectCases({
        {"Word stream, summary not read", doc({"WordDocument", true, "Budget", "", "Microsoft Excel"}), kWithStream,
         "8.doc"},
        {"Workbook stream", doc({"Workbook", false, "", "", ""}), kWithStream, "8.xls"},
        {"PowerPoint stream", doc({"PowerPoint Document", false, "", "", ""}), kWithStream, "8.ppt"},
        {"named by its title", doc({"", true, "Budget", "Ann", "Microsoft Excel"}), kSummaryOnly, "Budget.xls"},
        {"named by its author", doc({"", true, "", "Ann", "Microsoft Office PowerPoint"}), kSummaryOnly, "Ann8.ppt"},
        {"no title or author", doc({"", true, "", "", word}), kSummaryOnly, "8.doc"},
        {"title with separators and line ends", doc({"", true, "Q1/Q2\r\nplan", "", word}), kSummaryOnly,
         "Q1$Q2$$plan.doc"},
        {"title in GBK", doc({"", true, "\xD6\xD0\xCE\xC4", "", word}), kSummaryOnly, "\xE4\xB8\xAD\xE6\x96\x87.doc"},
        {"title longer than the window", doc({"", true, std::string(600, 'a'), "", word}), kSummaryOnly,
         std::string(251, 'a') + ".doc"},
        {"unknown application", doc({"", true, "Budget", "", "Writer"}), 0, ""},
        {"neither stream nor summary", doc({"", false, "", "", ""}), 0, ""},
        {"more tables counted than listed", doc({"WordDocument", false, "", "", "", 0xFFFF}), kWithStream, "8.doc"},
        {"a second table", secondTable, (129 + 2) * 512, "8.doc"},
        {"unknown sector size", badShift, 0, ""},
        {"a table marking every sector free", allFree, 0, ""},
    });
}

// A JFIF image: its segments, then a scan whose entropy-coded data (0x55)
// runs to its end marker at end, followed by after.
Bytes Jpeg(size_t end, std::string_view after = {}, std::string_view segments = {}) {
    // The marker takes 2 bytes, and a segment's length counts its own 2 bytes but not the marker.
    // The JFIF segment so ends at 4 + 16 = 20, where the extra segments go; the multi-picture case
    // computes with that 20.
    Bytes file = Text("\xFF\xD8\xFF\xE0");
    PutBe(file, 4, 16, 2);
    Put(file, 6, std::string_view("JFIF\0", 5));
    file.resize(4 + 16);
    Put(file, file.size(), segments);
    Put(file, file.size(), "\xFF\xDB");
    PutBe(file, file.size(), 67, 2);
    file.resize(file.size() + 65, 1);
    Put(file, file.size(), "\xFF\xDA");
    PutBe(file, file.size(), 8, 2);
    file.resize(file.size() + 6, 1);
    // Fills the scan up to end. The headers take 99 bytes without extra segments, so end has to
    // lie beyond them or the resize would cut into them. The image is then end + 2 bytes long.
    file.resize(end, 0x55);
    Put(file, end, "\xFF\xD9");
    Put(file, end + 2, after);
    return file;
}

TEST(Carving, JpegEndsAtTheEndMarkerAfterItsScans) {
    // An Exif segment holding a thumbnail with its own end marker.
    std::string thumbnail = std::string("\xFF\xD8\xFF\xDB\x00\x04\x01\x01\xFF\xDA\x00\x04\x01\x01", 14) +
                            std::string(40, 'T') + "\xFF\xD9";
    // The two zero bytes hold the place of the segment length, which is known only once the whole
    // segment is put together.
    std::string exif = "\xFF\xE1" + std::string(2, '\0') + std::string("Exif\0\0", 6) + thumbnail;
    // The length leaves out the 2 marker bytes and is stored high byte first: 2 + 2 + 6 + 56 = 66
    // bytes in all give 64, stored as 00 40.
    exif[2] = static_cast<char>((exif.size() - 2) >> 8);
    exif[3] = static_cast<char>((exif.size() - 2) & 0xFF);
    Bytes stuffed = Jpeg(3000, "slack");
    // None of these ends a scan: FF 00 is a data byte of FF, FF D0 is a restart marker, and FF FF
    // D7 is a restart marker with a fill byte before it.
    Put(stuffed, 1200, std::string_view("\xFF\x00\xFF\xD0\xFF\xFF\xD7", 7));
    // A progressive image: a table and a second scan between the scans.
    Bytes progressive = Jpeg(3000);
    // Scan data is followed by a table segment and a new scan header, after which the 0x55 filler
    // goes on. The walk has to step over both and look for the end marker again.
    Put(progressive, 1500, std::string_view("\xFF\xC4\x00\x04\x01\x01\xFF\xDA\x00\x04\x01\x01", 12));
    Bytes notAfterScan = Jpeg(3000);
    // A marker that has no place after a scan makes the whole image doubtful, so nothing is found
    // instead of a length cut at 1500.
    Put(notAfterScan, 1500, "\xFF\x01");
    // FF at the end of the first 1 MiB read, D9 at the start of the next.
    const size_t straddle = kMiB - 1;
    // A multi-picture index naming a second image at 2100, 302 bytes long.
    auto multiPicture = [](uint32_t secondAt) {
        Bytes tiff = Text("II*\0");
        // The directory goes at 8 with a single entry. Its value, 32 bytes for two image records
        // of 16 bytes each, follows at 8 + 2 + 12 + 4 = 26, so the second record is at 42.
        PutLe(tiff, 4, 8, 4);
        PutLe(tiff, 8, 1, 2);
        PutLe(tiff, 10, 0xB002, 2);
        PutLe(tiff, 12, 7, 2);
        PutLe(tiff, 14, 32, 4);
        PutLe(tiff, 18, 26, 4);
        PutLe(tiff, 22, 0, 4);
        PutLe(tiff, 26 + 4, 2002, 4);                 // the first image: size, offset 0
        PutLe(tiff, 42 + 4, 302, 4);                  // the second: size
        PutLe(tiff, 42 + 8, secondAt - (20 + 8), 4);  // and offset from the TIFF header
        // Marker, length and identifier take 8 bytes, so in the finished file the TIFF header is
        // at 20 + 8 = 28. Offsets in the index count from there: an image at 2100 is written as
        // 2072.
        std::string segment = "\xFF\xE2..MPF" + std::string(1, '\0') + std::string(tiff.begin(), tiff.end());
        segment[2] = static_cast<char>((segment.size() - 2) >> 8);
        segment[3] = static_cast<char>((segment.size() - 2) & 0xFF);
        // The first image ends at 2002, filler follows up to 2100, and the second image is 302
        // bytes, so the whole file ends at 2402. With the index pointing at 2101 no JPEG starts
        // there, and only the first image counts.
        Bytes file = Jpeg(2000, "", segment);
        Bytes second = Jpeg(300);
        file.resize(2100, 0x33);
        file.insert(file.end(), second.begin(), second.end());
        return file;
    };
    Bytes unknownMarker = Jpeg(1000);
    unknownMarker[21] = 0x01;  // the DQT marker byte
    Bytes unended = Jpeg(1000);
    // Without its FF the D9 that stays behind is ordinary scan data, and the data ends with no end
    // marker seen.
    unended[1000] = 0x55;
    ExpectCases({
        {"end followed by zeros", Jpeg(1000), 1002, "8.jpg"},
        {"end followed by data in its sector", Jpeg(1000, "other data"), 1002, "8.jpg"},
        {"stuffed bytes, restarts and fill in the scan", stuffed, 3002, "8.jpg"},
        {"a second scan", progressive, 3002, "8.jpg"},
        {"a thumbnail's end inside a segment", Jpeg(2000, "", exif), 2002, "8.jpg"},
        {"across a read piece", Jpeg(straddle), straddle + 2, "8.jpg"},
        {"ended past what one read holds", Jpeg(12 * kMiB), 12 * kMiB + 2, "8.jpg"},
        {"a further image of a multi-picture file", multiPicture(2100), 2402, "8.jpg"},
        {"a multi-picture index naming no JPEG", multiPicture(2101), 2002, "8.jpg"},
        {"unknown marker before the scan", unknownMarker, 0, ""},
        {"a marker that cannot follow a scan", notAfterScan, 0, ""},
        {"no end", unended, 0, ""},
    });
}

// An MP3 stream of count frames with header bytes h1 h2 (after FF), each
// length bytes long.
Bytes Mp3Frames(uint8_t h1, uint8_t h2, size_t length, size_t count) {
    // Only the first three bytes of a frame are set; the rest stays zero. The header alone has to
    // give a length equal to the spacing here, or the next frame is not met.
    Bytes file(length * count);
    for (size_t i = 0; i < count; ++i) {
        file[i * length] = 0xFF;
        file[i * length + 1] = h1;
        file[i * length + 2] = h2;
    }
    return file;
}

TEST(Carving, Mp3FrameLengthsFollowTheHeaderAndEightFramesAreKept) {
    struct Frame {
        std::string what;
        uint8_t h1, h2;
        size_t length;
    };
    const std::vector<Frame> frames = {
        {"MPEG-1 layer III 128 kbit/s 44.1 kHz", 0xFB, 0x90, 417},
        {"same with padding", 0xFB, 0x92, 418},
        {"MPEG-1 layer III 320 kbit/s 48 kHz", 0xFB, 0xE4, 960},
        {"MPEG-2 layer III 80 kbit/s 22.05 kHz", 0xF3, 0x90, 261},
        {"MPEG-2.5 layer III 80 kbit/s 11.025 kHz", 0xE3, 0x90, 522},
        {"MPEG-1 layer II 160 kbit/s 44.1 kHz", 0xFD, 0x90, 522},
        {"MPEG-1 layer I 288 kbit/s 44.1 kHz", 0xFF, 0x90, 312},
        {"MPEG-2 layer I 144 kbit/s 16 kHz padded", 0xF7, 0x9A, 436},
    };
    std::vector<Case> cases;
    // Three rows for each header: eight frames, which is just enough; a stream that passes 1 MiB,
    // 2515 frames for a length of 417; and seven frames, which is one too few.
    for (const Frame& f : frames) {
        cases.push_back({f.what, Mp3Frames(f.h1, f.h2, f.length, 8), 8 * f.length, "8.mp3"});
        cases.push_back({f.what + ", over 1 MiB", Mp3Frames(f.h1, f.h2, f.length, kMiB / f.length + 1),
                         (kMiB / f.length + 1) * f.length, "8.mp3"});
        cases.push_back({f.what + ", seven frames", Mp3Frames(f.h1, f.h2, f.length, 7), 0, ""});
    }
    ExpectCases(cases);
}

TEST(Carving, Mp3TagsAreCountedAndTheStreamEndsAtAnotherKindOfFrame) {
    Bytes stream = Mp3Frames(0xFB, 0x90, 417, 40);
    Bytes withId3v1 = stream;
    // An ID3v1 tag is always 128 bytes and starts with TAG, so it adds a fixed amount after the
    // last frame.
    Put(withId3v1, stream.size(), "TAG");
    withId3v1.resize(stream.size() + 128, ' ');
    // The tag size has 7 bits in each byte, so 02 01 means 2 * 128 + 1 = 257. It leaves out the
    // 10-byte tag header, and the frames start at 267.
    Bytes withId3v2 = Text(std::string_view("ID3\x03\x00\x00\x00\x00\x02\x01", 10));  // 257 bytes of tag
    withId3v2.resize(10 + 257, 0);
    withId3v2.insert(withId3v2.end(), stream.begin(), stream.end());
    // Flag 0x10 announces a footer of 10 more bytes, which the size does not count either, so the
    // frames start at 277.
    Bytes withFooter = Text(std::string_view("ID3\x04\x00\x10\x00\x00\x02\x01", 10));  // and its footer
    withFooter.resize(10 + 257 + 10, 0);
    withFooter.insert(withFooter.end(), stream.begin(), stream.end());
    // Frame 20 starts at 20 * 417 = 8340. The 20 frames before it are more than the eight needed,
    // so these three damaged streams are kept up to that point.
    Bytes badFrame = stream;
    badFrame[20 * 417 + 2] = 0xF0;  // bit rate index 15
    Bytes otherRate = stream;
    otherRate[20 * 417 + 2] = 0x94;  // 48 kHz
    Bytes otherLayer = stream;
    otherLayer[20 * 417 + 1] = 0xFD;  // layer II
    // In the free format row the bit rate index is 0, so the header does not give a frame length
    // and there is nothing to walk by.
    ExpectCases({
        {"ID3v1 tag at the end", withId3v1, stream.size() + 128, "8.mp3"},
        {"ID3v2 tag at the start", withId3v2, withId3v2.size(), "8.mp3"},
        {"ID3v2 tag with a footer", withFooter, withFooter.size(), "8.mp3"},
        {"walk ends at an invalid frame", badFrame, 20 * 417, "8.mp3"},
        {"walk ends at another sample rate", otherRate, 20 * 417, "8.mp3"},
        {"walk ends at another layer", otherLayer, 20 * 417, "8.mp3"},
        {"ID3v2 tag without frames", Text(std::string_view("ID3\x03\x00\x00\x00\x00\x02\x01", 10)), 0, ""},
        {"free format", Mp3Frames(0xFB, 0x00, 417, 40), 0, ""},
    });
}

// A PNG: the signature, an IHDR chunk with its CRC, then the chunks given
// (type, data length), whose data and CRC bytes are 0x5A.
Bytes Png(const std::vector<std::pair<std::string, size_t>>& chunks) {
    // The signature takes 8 bytes and IHDR 4 + 4 + 13 + 4 = 25, so the chunks given start at 33.
    // The filler CRCs of those chunks are not valid, and the rows below still expect the file to
    // be found: only the CRC of IHDR decides.
    Bytes file = Text("\x89PNG\r\n\x1A\n");
    PutBe(file, 8, 13, 4);
    Put(file, 12, "IHDR");
    PutBe(file, 16, 64, 4);
    PutBe(file, 20, 48, 4);
    Put(file, 24, std::string_view("\x08\x02\0\0\0", 5));
    // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from offset 12.
    PutBe(file, 29, test::Crc32(std::span(file).subspan(12, 17)), 4);
    for (const auto& [type, length] : chunks) {
        const size_t at = file.size();
        PutBe(file, at, length, 4);
        Put(file, at + 4, type);
        // 12 is the length field, type and CRC around the data, so IDAT with 300 bytes takes 312
        // and an empty IEND takes 12.
        file.resize(at + 12 + length, 0x5A);
    }
    return file;
}

TEST(Carving, PngIsWalkedChunkByChunkToItsEnd) {
    const Bytes plain = Png({{"IDAT", 300}, {"IEND", 0}});
    const Bytes texts = Png({{"tEXt", 40}, {"zTXt", 900}, {"IDAT", 5000}, {"IDAT", 70000}, {"IEND", 0}});
    Bytes slack = plain;
    Put(slack, slack.size(), "\x89PNG more data after the end");
    Bytes badCrc = plain;
    badCrc[20] ^= 1;  // the height, under the CRC
    Bytes longChunk = Png({{"IDAT", 300}, {"IEND", 0}});
    // 33 is the length field of the first chunk after IHDR. 0x80000000 is one more than the format
    // allows.
    PutBe(longChunk, 33, 0x80000000, 4);
    Bytes textFirst = plain;
    Put(textFirst, 12, "tEXt");
    ExpectCases({
        {"IHDR IDAT IEND", plain, 33 + 312 + 12, "8.png"},
        {"text chunks and IDATs past a sector", texts, texts.size(), "8.png"},
        {"data after IEND", slack, plain.size(), "8.png"},
        {"a chunk type that is not letters", Png({{"ID4T", 300}, {"IEND", 0}}), 0, ""},
        {"no IEND before zeros", Png({{"IDAT", 300}}), 0, ""},
        {"IHDR with a wrong CRC", badCrc, 0, ""},
        {"another chunk first", textFirst, 0, ""},
        {"a length above 2^31 - 1", longChunk, 0, ""},
    });
}

// A GIF89a of 4x4 pixels with a global table of 4 colours, then the blocks
// given, then the trailer when ended.
Bytes Gif(std::string_view blocks, bool ended = true, std::string_view version = "GIF89a") {
    // The flag byte 0xF1 announces a global table of 2^(1 + 1) = 4 colours, 3 bytes each. With the
    // 13 header bytes the blocks start at 13 + 12 = 25.
    Bytes file = Text(version);
    Put(file, 6, std::string_view("\x04\0\x04\0\xF1\0\0", 7));
    file.resize(13 + 12, 0x40);
    Put(file, file.size(), blocks);
    if (ended) file.push_back(0x3B);
    return file;
}

// An image: its descriptor (with a local table of 8 colours when asked), the
// code size, then sub-blocks of data bytes, each at most 255.
std::string GifImage(size_t data, bool localTable = false, uint8_t codeSize = 2) {
    // The size is 10 for the descriptor, 1 for the code size, the sub-blocks with one length byte
    // each, and 1 for the closing zero. 20 bytes of data give 33; 600 give 10 + 1 + 3 + 600 + 1 =
    // 615.
    std::string image("\x2C\0\0\0\0\x04\0\x04\0", 9);
    // 0x82 announces a local table of 2^(2 + 1) = 8 colours, so 24 more bytes have to follow
    // before the code size.
    image += localTable ? '\x82' : '\0';
    if (localTable) image += std::string(24, '\x11');
    image += static_cast<char>(codeSize);
    // Splits the data into sub-blocks of up to 255 bytes, as the length is a single byte: 600
    // becomes 255, 255 and 90. No data gives no sub-block, just the closing zero.
    for (; data > 0; data -= std::min<size_t>(data, 255)) {
        image += static_cast<char>(std::min<size_t>(data, 255));
        image += std::string(std::min<size_t>(data, 255), '\x3B');  // trailer bytes inside sub-blocks
    }
    return image + '\0';
}

TEST(Carving, GifIsWalkedBlockByBlockToItsTrailer) {
    const std::string control("\x21\xF9\x04\x04\x0A\0\0\0", 8);
    // Two sub-blocks, of 255 and 5 bytes, so the comment has to be followed past its first one.
    // Its size is 3 + 255 + 7 = 265.
    const std::string comment = std::string("\x21\xFE\xFF", 3) + std::string(255, 'c') + std::string("\x05hello\0", 7);
    std::string frames = std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\0", 19);
    // The sizes vary from 40 to 46 bytes, so that the blocks meet the sector boundaries at ever
    // different places.
    for (int i = 0; i < 300; ++i) frames += control + GifImage(40 + i % 7);
    const Bytes animated = Gif(frames);
    Bytes slack = Gif(GifImage(20));
    Put(slack, slack.size(), "GIF89a\x04\0");
    // The blocks begin at 25 and the trailer adds 1, hence 25 + 33 + 1 = 59 for one image. Header
    // and blocks alone are not enough: an image and a trailer must both be there, and the LZW code
    // size has to be in range.
    ExpectCases({
        {"one image", Gif(GifImage(20)), 25 + 33 + 1, "8.gif"},
        {"GIF87a, image data in several sub-blocks", Gif(GifImage(600), true, "GIF87a"), 25 + 615 + 1, "8.gif"},
        {"a local colour table and a comment", Gif(comment + GifImage(20, true)), 25 + 265 + 57 + 1, "8.gif"},
        {"300 frames over many sectors", animated, animated.size(), "8.gif"},
        {"data after the trailer", slack, 25 + 33 + 1, "8.gif"},
        {"no image", Gif(comment), 0, ""},
        {"no trailer before zeros", Gif(GifImage(20), false), 0, ""},
        {"an unknown block", Gif(GifImage(20) + "\x2D"), 0, ""},
        {"code size 1", Gif(GifImage(20, false, 1)), 0, ""},
        {"code size 12", Gif(GifImage(20, false, 12)), 0, ""},
    });
}

// A bottom-up BMP with a 40-byte info header of width x height pixels of
// bits each, its pixels right after the headers and palette.
Bytes Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t palette = 0) {
    // 14 bytes of file header and 40 of info header make 54; each palette entry takes 4.
    const uint64_t offset = 54 + 4 * palette;
    // A row is rounded up to whole 4-byte words: 10 pixels of 24 bits are 240 bits, so (240 + 31)
    // / 32 = 8 words or 32 bytes. A negative height means rows from the top down and gives the
    // same size.
    const uint64_t pixels = (uint64_t(width) * bits + 31) / 32 * 4 * uint64_t(std::abs(height));
    Bytes file = Text("BM");
    PutLe(file, 2, offset + pixels, 4);
    PutLe(file, 10, offset, 4);
    PutLe(file, 14, 40, 4);
    PutLe(file, 18, static_cast<uint32_t>(width), 4);
    PutLe(file, 22, static_cast<uint32_t>(height), 4);
    PutLe(file, 26, 1, 2);
    PutLe(file, 28, bits, 2);
    PutLe(file, 46, palette, 4);
    file.resize(offset + pixels, 0x42);
    return file;
}

TEST(Carving, BmpHasTheSizeItGivesWhenItsHeadersAndPixelsAgree) {
    Bytes slack = Bmp(10, 4, 24);
    Put(slack, slack.size(), "BM more data");
    // With a 12-byte header the palette starts at 14 + 12 = 26 and has 3 bytes a colour, 768 in
    // all. Rows of 3 bytes are padded to 4, and four of them make the 16 bytes of pixels.
    Bytes core = Text("BM");  // a 12-byte core header, 8 bits, a palette of 256 RGB triples
    PutLe(core, 2, 26 + 768 + 16, 4);
    PutLe(core, 10, 26 + 768, 4);
    PutLe(core, 14, 12, 4);
    PutLe(core, 18, 3, 2);
    PutLe(core, 20, 4, 2);
    PutLe(core, 22, 1, 2);
    PutLe(core, 24, 8, 2);
    core.resize(26 + 768 + 16);
    // Compressed pixels have no size that follows from width and height, so the one at offset 34
    // has to be given and fit. The buffer stays longer than the 1978 bytes the header now claims,
    // and the header's figure is expected.
    Bytes rle = Bmp(64, 64, 8, 256);
    PutLe(rle, 2, 54 + 1024 + 900, 4);
    PutLe(rle, 30, 1, 4);
    PutLe(rle, 34, 900, 4);
    // Takes the file by value and changes one field of the copy, so each refused row differs from
    // a good file in that field alone.
    auto with = [](Bytes file, size_t at, uint32_t value, unsigned width) {
        PutLe(file, at, value, width);
        return file;
    };
    const Bytes rgb = Bmp(10, 4, 24);
    // Uncompressed rows need 4 * 32 = 128 bytes after the 54 of the headers. A pixel offset at the
    // very end, or a file size one byte smaller, leaves too little room, and the file is refused.
    ExpectCases({
        {"24 bits, rows padded to 4 bytes", rgb, 54 + 4 * 32, "8.bmp"},
        {"8 bits with a palette, past a sector", Bmp(201, 150, 8, 256), 54 + 1024 + 204 * 150, "8.bmp"},
        {"top-down", Bmp(10, -4, 32), 54 + 160, "8.bmp"},
        {"a core header", core, core.size(), "8.bmp"},
        {"run-length coded", rle, 54 + 1024 + 900, "8.bmp"},
        {"data after its size", slack, rgb.size(), "8.bmp"},
        {"reserved words set", with(rgb, 6, 1, 2), 0, ""},
        {"unknown header size", with(rgb, 14, 20, 4), 0, ""},
        {"two planes", with(rgb, 26, 2, 2), 0, ""},
        {"3 bits a pixel", with(rgb, 28, 3, 2), 0, ""},
        {"pixels inside the headers", with(rgb, 10, 40, 4), 0, ""},
        {"pixels past the size", with(rgb, 10, 54 + 4 * 32, 4), 0, ""},
        {"rows that do not fit its size", with(rgb, 2, 54 + 4 * 32 - 1, 4), 0, ""},
        {"no width", with(rgb, 18, 0, 4), 0, ""},
        {"unknown compression", with(rgb, 30, 9, 4), 0, ""},
        {"run-length data of no size", with(rle, 34, 0, 4), 0, ""},
    });
}

// A TIFF being built: a header in either byte order, then directories and
// data put where the test says.
class TiffFile {
public:
    // One directory entry. The value is stored as given, so a test that gives an offset has to put
    // the data there itself, or leave it out when only the extent matters.
    struct Field {
        uint16_t tag, type;
        uint32_t count, value;  // the value itself when it fits in 4 bytes, else its offset
    };
    static constexpr uint16_t kShort = 3, kLong = 4;

    // Byte order mark and the number 42, then the offset of the first directory, set to 8, right
    // after the header. A test can overwrite it, as the raw files below do.
    explicit TiffFile(bool big = false) : big_(big) {
        Put(bytes, 0, big ? std::string_view("MM\0*", 4) : std::string_view("II*\0", 4));
        Number(4, 8, 4);
    }
    // Every number goes through here, so one test description can produce the file in either byte
    // order.
    void Number(size_t at, uint64_t value, unsigned width) {
        big_ ? PutBe(bytes, at, value, width) : PutLe(bytes, at, value, width);
    }
    // A directory at at, with an image's width and length first unless bare.
    TiffFile& Directory(size_t at, std::vector<Field> fields, uint32_t next = 0, bool bare = false) {
        // Width and length go to the front since their tags, 256 and 257, are lower than those the
        // tests pass, and entries are sorted by tag. Data that does not describe an image, such as
        // an Exif directory, is built with bare set.
        if (!bare) fields.insert(fields.begin(), {{256, kShort, 1, 64}, {257, kShort, 1, 48}});
        Number(at, fields.size(), 2);
        for (size_t i = 0; i < fields.size(); ++i) {
            const Field& f = fields[i];
            // The entry count takes 2 bytes and each entry 12, so entry i is at at + 2 + 12 * i
            // and the offset of the next directory follows the last one.
            const size_t e = at + 2 + 12 * i;
            Number(e, f.tag, 2);
            Number(e + 2, f.type, 2);
            Number(e + 4, f.count, 4);
            // A short that fits lies in the entry's first two bytes.
            f.type == kShort && f.count == 1 ? Number(e + 8, f.value, 2) : Number(e + 8, f.value, 4);
        }
        Number(at + 2 + 12 * fields.size(), next, 4);
        return *this;
    }
    // Grows the file with zeros where needed and then fills the range, overwriting anything put
    // there before.
    TiffFile& Data(size_t at, size_t length, uint8_t fill = 0x77) {
        if (bytes.size() < at + length) bytes.resize(at + length, 0);
        std::fill(bytes.begin() + at, bytes.begin() + at + length, fill);
        return *this;
    }
    TiffFile& Text(size_t at, std::string_view text) {
        Put(bytes, at, text);
        return *this;
    }

    Bytes bytes;

private:
    bool big_;
};

// One strip at 1000 of 500 bytes, so the file ends at 1500.
std::vector<TiffFile::Field> OneStrip() { return {{273, TiffFile::kLong, 1, 1000}, {279, TiffFile::kLong, 1, 500}}; }

TEST(Carving, TiffEndsAtTheFurthestDataItsDirectoriesPlace) {
    using F = TiffFile::Field;
    constexpr uint16_t kShort = TiffFile::kShort, kLong = TiffFile::kLong, kAscii = 2, kUndefined = 7;
    auto strips = [](bool big) { return TiffFile(big).Directory(8, OneStrip()).Data(1000, 500).bytes; };
    // Appends b to a copy of a. The lists are passed so that the tags stay in ascending order.
    auto plus = [](std::vector<F> a, std::vector<F> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    Bytes slack = strips(false);
    Put(slack, slack.size(), std::string_view("II*\0 other data", 15));
    // Three strips: offsets at 200, shorts of their counts at 220.
    TiffFile three;
    // The strips are at 1000, 4000 and 7000 with 700, 600 and 500 bytes, so they end at 1700, 4600
    // and 7500. Offsets are longs and counts are shorts, so each array has to be read by its own
    // type.
    three.Directory(8, {{273, kLong, 3, 200}, {279, kShort, 3, 220}});
    for (int i = 0; i < 3; ++i) {
        three.Number(200 + 4 * i, 1000 + 3000 * i, 4);
        three.Number(220 + 2 * i, 700 - 100 * i, 2);
    }
    // Tiles have tags of their own, and the image ends at 2000 + 640 = 2640. The bytes there are
    // not in the file built: the length follows from the directory and not from what is stored.
    Bytes tiles = TiffFile().Directory(8, {{324, kLong, 1, 2000}, {325, kLong, 1, 640}}).bytes;
    Bytes farText = TiffFile().Directory(8, plus(OneStrip(), {{305, kAscii, 100, 3000}})).bytes;
    // SubIFD, Exif, interoperability (in the Exif one) and GPS directories:
    // which of them holds the furthest data (at 8000) is given.
    auto linked = [&](int furthest) {
        // The chosen directory places its data at 8000, for an end of 8100. The others end at 1700
        // at the latest, so missing that one link gives a visibly smaller length.
        auto at = [&](int which, uint32_t near) { return which == furthest ? 8000u : near; };
        TiffFile file;
        file.Directory(8, plus(OneStrip(), {{330, kLong, 1, 300}, {34665, kLong, 1, 200}, {34853, kLong, 1, 400}}));
        file.Directory(300, {{273, kLong, 1, at(0, 1200)}, {279, kLong, 1, 100}});
        // Bare, as an Exif directory has no width and length. Besides the maker note it holds the
        // link to the interoperability directory at 500, which can be reached only through here.
        file.Directory(200, {{37500, kUndefined, 100, at(1, 1300)}, {40965, kLong, 1, 500}}, 0, true);
        file.Directory(500, {{2, kUndefined, 100, at(2, 1400)}}, 0, true);
        file.Directory(400, {{2, kUndefined, 100, at(3, 1600)}}, 0, true);
        return file.Data(8000, 100).bytes;
    };
    // The next directory: a thumbnail by its JPEG stream.
    TiffFile thumbnail;
    // The second directory is linked as the next one and gives a JPEG stream by offset and length,
    // so the end is 7000 + 300 = 7300, far beyond the strip.
    thumbnail.Directory(8, OneStrip(), 200).Directory(200, {{513, kLong, 1, 7000}, {514, kLong, 1, 300}}, 0, true);
    TiffFile loop;
    // The second directory names the first as its next. A walk that does not remember where it has
    // been would never finish.
    loop.Directory(8, OneStrip(), 200).Directory(200, {{305, kAscii, 10, 1200}}, 8, true);
    TiffFile selfLoop;
    // Both links, the SubIFD and the next directory, lead back to the directory they are in.
    selfLoop.Directory(8, plus(OneStrip(), {{330, kLong, 1, 8}}), 8);
    TiffFile brokenNext;
    // Field type 14 is unknown, which makes the second directory unreadable. Its stream at 7000 is
    // then ignored, and the first directory's 1500 stands.
    brokenNext.Directory(8, OneStrip(), 200).Directory(200, {{513, 14, 1, 7000}, {514, kLong, 1, 300}}, 0, true);
    ExpectCases({
        {"one strip", strips(false), 1500, "8.tif"},
        {"big-endian", strips(true), 1500, "8.tif"},
        {"data after the end", slack, 1500, "8.tif"},
        {"strips listed out of line", three.bytes, 7500, "8.tif"},
        {"tiles", tiles, 2640, "8.tif"},
        {"a field's value furthest", farText, 3100, "8.tif"},
        {"a SubIFD's strip", linked(0), 8100, "8.tif"},
        {"the Exif directory's maker note", linked(1), 8100, "8.tif"},
        {"the interoperability directory", linked(2), 8100, "8.tif"},
        {"the GPS directory", linked(3), 8100, "8.tif"},
        {"the next directory's JPEG stream", thumbnail.bytes, 7300, "8.tif"},
        {"a next directory that leads back", loop.bytes, 1500, "8.tif"},
        {"directories pointing to themselves", selfLoop.bytes, 1500, "8.tif"},
        {"a next directory that does not read is passed over", brokenNext.bytes, 1500, "8.tif"},
    });
}

// The first directory is held to stricter rules than later ones: an unknown field type here
// refuses the file, while in a next directory, as tested above, it only drops that directory.
TEST(Carving, TiffFirstDirectoryMustDescribeAnImage) {
    using F = TiffFile::Field;
    auto tiff = [](std::vector<F> fields, bool bare = false) {
        return TiffFile().Directory(8, fields, 0, bare).Data(1000, 500).bytes;
    };
    Bytes inHeader = tiff(OneStrip());
    // An offset of 4 would put the directory inside the 8-byte header.
    PutLe(inHeader, 4, 4, 4);
    Bytes noEntries = tiff(OneStrip());
    PutLe(noEntries, 8, 0, 2);
    Bytes tooMany = tiff(OneStrip());
    // The count sits in the directory's first two bytes, at 8. 1001 is the lowest count over the
    // limit of 1000.
    PutLe(tooMany, 8, 1001, 2);
    // The text field in the header row has 20 bytes, too many for the entry itself, so its value 4
    // is an offset that points into the header. The last three rows break the rule that strip
    // offsets and counts come in pairs, equal in number and of a whole-number type.
    ExpectCases({
        {"a directory in the header", inHeader, 0, ""},
        {"no entries", noEntries, 0, ""},
        {"more than 1000 entries", tooMany, 0, ""},
        {"no image width", tiff({{257, TiffFile::kShort, 1, 48}, {273, 4, 1, 1000}, {279, 4, 1, 500}}, true), 0, ""},
        {"an unknown field type", tiff({{273, 4, 1, 1000}, {279, 4, 1, 500}, {305, 14, 1, 0}}), 0, ""},
        {"a value in the header", tiff({{273, 4, 1, 1000}, {279, 4, 1, 500}, {305, 2, 20, 4}}), 0, ""},
        {"strip offsets without their counts", tiff({{273, 4, 1, 1000}}), 0, ""},
        {"strips counted differently", tiff({{273, 4, 1, 1000}, {279, 4, 2, 500}}), 0, ""},
        {"strip offsets of another type", tiff({{273, 5, 1, 100}, {279, 4, 1, 500}}), 0, ""},
    });
}

TEST(Carving, CameraRawFilesAreNamedByHeaderMakeOrDngVersion) {
    using F = TiffFile::Field;
    auto camera = [](std::string_view make, bool dng = false, std::string_view header = {}) {
        std::vector<F> fields = OneStrip();
        // The count includes the closing zero. The makes used here take 5 bytes or more that way,
        // so the value is an offset, 600, and not the text itself.
        fields.insert(fields.begin(), F{271, 2, static_cast<uint32_t>(make.size() + 1), 600});
        // Four single bytes fit in the entry, so they are the value: 0x00000401 in little-endian
        // order reads 01 04 00 00.
        if (dng) fields.push_back({50706, 1, 4, 0x00000401});
        TiffFile file;
        // Canon's header goes on after the first directory's offset, 16.
        const size_t first = header.empty() ? 8 : 16;
        file.Number(4, first, 4);
        // The extra header goes to 8 and is not written at all when empty. With it the directory
        // starts at 16, so the two do not overlap.
        file.Text(8, header).Directory(first, fields).Data(1000, 500).Text(600, make);
        return file.bytes;
    };
    // A DNG version outranks the make, as the second-last DNG row shows, and a make that is not
    // known leaves the file a plain tif.
    ExpectCases({
        {"Nikon", camera("NIKON CORPORATION"), 1500, "8.nef"},
        {"Sony", camera("SONY"), 1500, "8.arw"},
        {"another make", camera("Velmora"), 1500, "8.tif"},
        {"a DNG version", camera("Velmora", true), 1500, "8.dng"},
        {"a DNG made from a Nikon file", camera("NIKON CORPORATION", true), 1500, "8.dng"},
        {"Canon's raw header", camera("Canon", false, std::string_view("CR\x02\0", 4)), 1500, "8.cr2"},
    });
}

// A CRC that is not reflected, bit by bit, as the formats define it.
uint32_t CrcOf(const Bytes& bytes, uint32_t polynomial, unsigned width) {
    // The register starts at 0 and nothing is inverted at the end. With polynomial 0x07 and width
    // 8 the single byte 01 shifts up to 80 in seven steps, and the eighth turns it into 07.
    const uint32_t top = uint32_t{1} << (width - 1);
    // Width 32 has a case of its own because shifting a 32-bit number by 32 is undefined. Widths
    // below 8 would break the shift by width - 8.
    const uint32_t mask = width == 32 ? 0xFFFFFFFF : (uint32_t{1} << width) - 1;
    uint32_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= uint32_t{b} << (width - 8);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & top ? (crc << 1) ^ polynomial : crc << 1) & mask;
    }
    return crc;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An extra chunk, when named, takes 8 + 6 bytes after the 12-byte header and moves the format
// chunk from 12 to 26, so the chunk has to be searched for and not expected in a fixed place.
Bytes WavFile(uint32_t riffSize, std::string_view firstChunk = "", uint16_t channels = 1) {
    Bytes file = Text("RIFF....WAVE");
    PutLe(file, 4, riffSize, 4);
    if (!firstChunk.empty()) {
        Put(file, 12, firstChunk);
        PutLe(file, 16, 6, 4);
        file.resize(26);
    }
    const size_t at = file.size();
    Put(file, at, "fmt ");
    PutLe(file, at + 4, 16, 4);
    PutLe(file, at + 8, 1, 2);  // PCM
    PutLe(file, at + 10, channels, 2);
    PutLe(file, at + 12, 8000, 4);
    PutLe(file, at + 16, 16000, 4);
    PutLe(file, at + 20, 2, 2);
    PutLe(file, at + 22, 16, 2);
    Put(file, at + 24, "data");
    // Sets the exact length that the header promises, which can also cut: with a size of 30 the
    // file ends at 38, inside the format chunk that runs from 26 to 50.
    file.resize(8 + riffSize, 0x11);
    return file;
}

// The length is the size rounded up to even plus 8: 3001 gives 3002 + 8 = 3010.
TEST(Carving, WavIsItsRiffSizePaddedToEven) {
    Bytes noFormat = WavFile(3000);
    // Renaming the format chunk leaves its bytes in place, so only its type is missing.
    Put(noFormat, 12, "LIST");
    ExpectCases({
        {"format chunk first", WavFile(3000), 3008, "8.wav"},
        {"odd size", WavFile(3001), 3010, "8.wav"},
        {"format chunk after another", WavFile(3000, "JUNK"), 3008, "8.wav"},
        {"no format chunk", noFormat, 0, ""},
        {"no channels", WavFile(3000, "", 0), 0, ""},
        {"format chunk past the RIFF size", WavFile(30, "JUNK"), 0, ""},
    });
}

// An Ogg page of version 0 with its CRC filled in; the payload goes in
// lacing values of 255.
Bytes OggPage(uint8_t flags, uint32_t serial, uint32_t sequence, const Bytes& payload) {
    Bytes page = Text("OggS");
    page.push_back(0);
    page.push_back(flags);
    page.resize(27);
    PutLe(page, 14, serial, 4);
    PutLe(page, 18, sequence, 4);
    // A packet ends with a lacing value below 255, so 600 bytes are written as 255, 255 and 90,
    // and a multiple of 255 gets a closing 0. The count is one byte, so the payload has to stay
    // under 255 * 255 bytes.
    size_t segments = payload.size() / 255 + 1;
    page[26] = static_cast<uint8_t>(segments);
    for (size_t i = 0; i + 1 < segments; ++i) page.push_back(255);
    page.push_back(static_cast<uint8_t>(payload.size() % 255));
    page.insert(page.end(), payload.begin(), payload.end());
    // The CRC is taken over the whole page with its own field still zero, so it has to be the last
    // step.
    PutLe(page, 22, CrcOf(page, 0x04C11DB7, 32), 4);
    return page;
}

TEST(Carving, OggIsWalkedPageByPageUntilItsStreamsEnd) {
    const Bytes data(600, 0x5A);
    // Flag 0x02 begins a stream and 0x04 ends it; 7 is the stream's serial number. The first
    // packet's opening bytes decide between ogg and opus.
    const Bytes first = OggPage(0x02, 7, 0, Text("\x01vorbis")), middle = OggPage(0, 7, 1, data),
                last = OggPage(0x04, 7, 2, data);
    const uint64_t oneStream = first.size() + middle.size() + last.size();
    const Bytes opus = OggPage(0x02, 7, 0, Text("OpusHead\x01\x01"));
    Bytes badCrc = middle;
    // The page header is 27 bytes plus 3 lacing values, so byte 100 is in the payload and only the
    // CRC can show the change.
    badCrc[100] ^= 1;
    Bytes badFirst = first;
    badFirst[30] ^= 1;
    const Bytes other = OggPage(0x02, 9, 0, Text("\x80theora")), otherLast = OggPage(0x04, 9, 1, data);
    // Two interleaved streams, both begun before any data. The second ends first, and the file
    // must go on until the first has ended as well.
    const Bytes both = Cat({first, other, middle, otherLast, last});
    ExpectCases({
        {"begin, data, end", Cat({first, middle, last, OggPage(0, 7, 3, data)}), oneStream, "8.ogg"},
        {"Opus", Cat({opus, middle, last}), opus.size() + middle.size() + last.size(), "8.opus"},
        {"a page whose CRC fails ends it", Cat({first, badCrc, last}), first.size(), "8.ogg"},
        {"unended, then other bytes", Cat({first, middle, Text("OggS\0junk")}), first.size() + middle.size(), "8.ogg"},
        {"two streams end when both have", Cat({both, OggPage(0, 9, 2, data)}), both.size(), "8.ogg"},
        {"a page of a stream not begun ends it", Cat({first, OggPage(0, 8, 1, data), last}), first.size(), "8.ogg"},
        {"a stream begun after data starts another file", Cat({first, middle, other, last}),
         first.size() + middle.size(), "8.ogg"},
        {"begun and ended in one page", Cat({OggPage(0x06, 7, 0, data), middle}), middle.size(), "8.ogg"},
        {"the first page does not begin a stream", Cat({middle, last}), 0, ""},
        {"the first page's CRC fails", Cat({badFirst, middle, last}), 0, ""},
    });
}

// Bits written from the most significant on, as FLAC packs them.
struct BitWriter {
    Bytes bytes;
    // Starts at 8, as if a full byte came before, so that the first bit written adds a new one.
    unsigned used = 8;  // bits taken of the last byte
    // Put(5, 3) writes the bits 1, 0, 1, which in a new byte gives 0xA0. New bytes start at zero,
    // so an unfinished last byte is already padded with zero bits.
    void Put(uint64_t value, unsigned bits) {
        for (unsigned i = bits; i-- > 0;) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (7 - used++));
        }
    }
};

// "fLaC" and STREAMINFO (16-bit samples, blocks of 16 to 4096), then
// padding blocks of the given sizes, the last block flagged.
Bytes FlacHead(uint64_t totalSamples, unsigned channels = 1, uint32_t minFrame = 0, uint32_t maxFrame = 0,
               const std::vector<uint32_t>& padding = {}) {
    Bytes head = Text("fLaC");
    // The top bit flags the last metadata block, and the low 24 bits give the length, 34. It is
    // set here only when no padding follows, as a second flagged block would never be read.
    PutBe(head, 4, (padding.empty() ? 0x80000000u : 0) | 34, 4);
    PutBe(head, 8, 16, 2);
    PutBe(head, 10, 4096, 2);
    PutBe(head, 12, minFrame, 3);
    PutBe(head, 15, maxFrame, 3);
    // Packs 20 bits of sample rate, 3 of channels less one, 5 of sample bits less one and 36 of
    // total samples into 8 bytes. A total of 0 means unknown, and the walk then goes by the frames
    // alone.
    PutBe(head, 18, uint64_t{44100} << 44 | uint64_t{channels - 1} << 41 | uint64_t{15} << 36 | totalSamples, 8);
    head.resize(42);  // the MD5 signature, unknown
    for (size_t i = 0; i < padding.size(); ++i) {
        // Type 1 is padding. Each block adds its 4-byte header, so sizes 0 and 3000 together add 8
        // + 3000 bytes.
        PutBe(head, head.size(), (i + 1 == padding.size() ? 0x81000000u : 0x01000000u) | padding[i], 4);
        head.resize(head.size() + padding[i]);
    }
    return head;
}

// The three ways of coding samples that FlacFrame can write. They differ in how the end of a
// subframe is found: after one value, after a fixed number of bits, or only by decoding every
// code.
enum class Subframes { kConstant, kVerbatim, kRice };

// A frame of 16-bit samples numbered number (a frame number, or with
// variable set a sample number), its CRCs filled in. Two channels are coded
// left and side, the side with 17 bits.
Bytes FlacFrame(uint64_t number, uint32_t blockSize, Subframes kind, unsigned channels = 1, bool variable = false) {
    BitWriter out;
    // The last bit of the sync code tells whether the number that follows counts frames or
    // samples.
    out.Put(variable ? 0xFFF9 : 0xFFF8, 16);
    out.Put(0x79, 8);  // 16-bit block size after the number, 44.1 kHz
    // The upper half gives the channels, 8 for left and side or 0 for one channel, and the lower
    // half stands for 16-bit samples.
    out.Put(channels == 2 ? 0x88 : 0x08, 8);
    if (number < 0x80) {
        out.Put(number, 8);
    } else {  // two or three bytes of the UTF-8 coding suffice here
        const bool three = number >= 0x800;
        // Sample number 300 is 0x12C and takes two bytes: C0 | 4 = C4 and 80 | 2C = AC. From 0x800
        // on a third byte is needed.
        out.Put((three ? 0xE0 : 0xC0) | (number >> (three ? 12 : 6)), 8);
        if (three) out.Put(0x80 | ((number >> 6) & 0x3F), 8);
        out.Put(0x80 | (number & 0x3F), 8);
    }
    out.Put(blockSize - 1, 16);
    // The header ends on a byte boundary, so the CRC-8 can be taken over the bytes so far. Nothing
    // may be written between the two.
    out.Put(CrcOf(out.bytes, 0x07, 8), 8);
    for (unsigned channel = 0; channel < channels; ++channel) {
        // The side channel is the difference of two 16-bit values and needs one bit more. A walk
        // that reads it with 16 bits loses its place in the second subframe.
        const unsigned bits = channel == 1 ? 17 : 16;
        if (kind == Subframes::kConstant) {
            out.Put(0x00, 8);
            out.Put(1234, bits);
        } else if (kind == Subframes::kVerbatim) {
            out.Put(0x02, 8);
            for (uint32_t i = 0; i < blockSize; ++i) out.Put(i * 37, bits);
        } else {  // fixed order 1: a warm-up sample, then Rice codes of parameter 2
            out.Put(0x12, 8);
            out.Put(77, bits);
            // Two bits of coding method and four of partition order, all zero, so a single
            // partition with one Rice parameter covers the block.
            out.Put(0, 2 + 4);
            out.Put(2, 4);
            for (uint32_t i = 1; i < blockSize; ++i) {
                // Writes i % 3 zero bits and a one, then the two low bits. For i = 5 that is 001
                // and 01. The codes differ in length, so the end of the frame cannot be computed
                // from the block size.
                out.Put(1, 1 + i % 3);  // a quotient of i % 3 in unary
                out.Put(i & 3, 2);
            }
        }
    }
    Bytes frame = out.bytes;
    // The CRC-16 covers the whole frame, header and zero padding bits included, so it is added
    // after the last subframe.
    PutBe(frame, frame.size(), CrcOf(frame, 0x8005, 16), 2);
    return frame;
}

TEST(Carving, FlacIsWalkedFrameByFrameToItsLastOne) {
    // The blocks hold 256 + 256 + 100 = 612 samples, which is the total given to FlacHead in the
    // rows below.
    const Bytes f0 = FlacFrame(0, 256, Subframes::kRice), f1 = FlacFrame(1, 256, Subframes::kVerbatim),
                f2 = FlacFrame(2, 100, Subframes::kConstant);
    const Bytes frames = Cat({f0, f1, f2});
    Bytes badCrc = f1;
    badCrc.back() ^= 1;
    Bytes badHeader = f1;
    badHeader[6] ^= 1;  // the header's CRC-8
    const Bytes stereo = Cat({FlacFrame(0, 64, Subframes::kVerbatim, 2), FlacFrame(1, 64, Subframes::kRice, 2)});
    // Each number is the count of samples before the frame, 0, 300 and 1300, and the total is
    // 1316.
    const Bytes variable = Cat({FlacFrame(0, 300, Subframes::kRice, 1, true), FlacFrame(300, 1000, Subframes::kRice, 1, true),
                                FlacFrame(1300, 16, Subframes::kConstant, 1, true)});
    const Bytes head = FlacHead(612), unknown = FlacHead(0);
    const uint64_t sizes[] = {f0.size(), f1.size(), f2.size()};
    // The constant frame is the smallest and the verbatim one the largest. Moving a limit by one
    // byte therefore shuts out just f2 or f1, and the walk ends right before it.
    const auto smallest = static_cast<uint32_t>(std::min({sizes[0], sizes[1], sizes[2]}));
    const auto largest = static_cast<uint32_t>(std::max({sizes[0], sizes[1], sizes[2]}));
    // Once one good frame is found, a bad one only ends the file there. Faults before that point,
    // in the metadata or the first frame, leave nothing to keep. A frame after the stated total is
    // left out even when it would follow on.
    ExpectCases({
        {"to its total samples, a frame after left out", Cat({head, frames, FlacFrame(3, 256, Subframes::kConstant)}),
         head.size() + frames.size(), "8.flac"},
        {"no total: to the last frame that follows on", Cat({unknown, frames, Text("\xFF\xF8\x79\x08\x03")}),
         unknown.size() + frames.size(), "8.flac"},
        {"within the frame sizes given", Cat({FlacHead(612, 1, smallest, largest), frames}),
         head.size() + frames.size(), "8.flac"},
        {"a frame above the largest given ends it", Cat({FlacHead(612, 1, smallest, largest - 1), frames}),
         head.size() + f0.size(), "8.flac"},
        {"a frame below the smallest given ends it", Cat({FlacHead(612, 1, smallest + 1, largest), frames}),
         head.size() + f0.size() + f1.size(), "8.flac"},
        {"a frame out of turn ends it", Cat({unknown, f0, f2}), unknown.size() + f0.size(), "8.flac"},
        {"a frame whose CRC-16 fails ends it", Cat({unknown, f0, badCrc, f2}), unknown.size() + f0.size(), "8.flac"},
        {"a header whose CRC-8 fails ends it", Cat({unknown, f0, badHeader, f2}), unknown.size() + f0.size(), "8.flac"},
        {"left and side channels", Cat({FlacHead(128, 2), stereo}), head.size() + stereo.size(), "8.flac"},
        {"numbered by sample", Cat({FlacHead(1316), variable}), head.size() + variable.size(), "8.flac"},
        {"metadata after STREAMINFO", Cat({FlacHead(612, 1, 0, 0, {0, 3000}), frames}),
         head.size() + 8 + 3000 + frames.size(), "8.flac"},
        {"more metadata blocks than a stream has", Cat({FlacHead(612, 1, 0, 0, std::vector<uint32_t>(1100)), frames}),
         0, ""},
        {"no frame", Cat({head, Bytes(600)}), 0, ""},
        {"the first frame not numbered 0", Cat({head, f1, f2}), 0, ""},
        {"STREAMINFO not first", Cat({Text("fLaC\x01\x00\x00\x22"), Bytes(34), frames}), 0, ""},
    });
}

// Past the 256 MiB one read reaches, the walk reads on from where it is.
TEST(Carving, FlacFramesPastAQuarterGibibyteAreWalked) {
    // 17 blocks of 4 + 0xFFFFFF bytes come to 285,212,723 bytes, about 272 MiB, so the first frame
    // lies beyond the 256 MiB mark.
    const Bytes head = FlacHead(612, 1, 0, 0, std::vector<uint32_t>(17, 0xFFFFFF));
    const Bytes frames = Cat({FlacFrame(0, 256, Subframes::kRice), FlacFrame(1, 256, Subframes::kVerbatim),
                              FlacFrame(2, 100, Subframes::kConstant)});
    Bytes image(kAt * 512);
    image.insert(image.end(), head.begin(), head.end());
    image.insert(image.end(), frames.begin(), frames.end());
    DiskEntry disk;
    EXPECT_EQ(CarveWith(ReaderOf(std::move(image)), kAt, disk).length, head.size() + frames.size());
}

// An ISO media file: ftyp with its brands, then boxes of the given types
// and sizes.
Bytes IsoFile(std::string_view major, std::vector<std::string_view> compatible,
              std::vector<std::pair<std::string_view, uint32_t>> boxes) {
    // The ftyp box has 16 bytes plus 4 for each compatible brand, so one brand makes 20 and two
    // make 24. The expected lengths below start with that figure.
    Bytes file;
    PutBox(file, 0, static_cast<uint32_t>(16 + 4 * compatible.size()), "ftyp");
    Put(file, 8, major);
    PutBe(file, 12, 0, 4);
    for (std::string_view brand : compatible) Put(file, file.size(), brand);
    for (const auto& [type, size] : boxes) {
        const size_t at = file.size();
        PutBox(file, at, size, type);
        file.resize(at + size, 0x33);
    }
    return file;
}

// Movies this small are kept only with both moov and mdat, and photos only with meta and mdat; the
// 1 MiB rule tested earlier concerns files without an index. The major brand decides first, and a
// generic one leaves the choice to the compatible brands.
TEST(Carving, IsoMediaAreNamedByTheirBrandsAndKeptSmallWithIndexAndData) {
    using Boxes = std::vector<std::pair<std::string_view, uint32_t>>;
    const Boxes movie = {{"mdat", 3000}, {"moov", 400}};
    const Boxes photo = {{"meta", 300}, {"mdat", 2000}};
    const uint64_t movieBytes = 20 + 3400, photoBytes = 20 + 2300;
    ExpectCases({
        {"QuickTime", IsoFile("qt  ", {"qt  "}, movie), movieBytes, "8.mov"},
        {"3GPP", IsoFile("3gp4", {"isom"}, movie), movieBytes, "8.3gp"},
        {"3GPP2", IsoFile("3g2a", {}, movie), 16 + 3400, "8.3gp"},
        {"audio", IsoFile("M4A ", {"isom"}, movie), movieBytes, "8.m4a"},
        {"audio book", IsoFile("M4B ", {"isom"}, movie), movieBytes, "8.m4a"},
        {"audio named by a compatible brand", IsoFile("isom", {"M4A "}, movie), movieBytes, "8.m4a"},
        {"generic brands", IsoFile("isom", {"iso2"}, movie), movieBytes, "8.mp4"},
        {"a fragmented movie", IsoFile("iso6", {"dash"}, {{"moov", 400}, {"moof", 100}, {"mdat", 3000}}),
         movieBytes + 100, "8.mp4"},
        {"HEIC", IsoFile("heic", {"mif1"}, photo), photoBytes, "8.heic"},
        {"HEIF image brand with HEVC", IsoFile("mif1", {"heic"}, photo), photoBytes, "8.heic"},
        {"HEIF image brand alone", IsoFile("mif1", {"miaf"}, photo), photoBytes, "8.heic"},
        {"AVIF", IsoFile("mif1", {"avif", "miaf"}, photo), 24 + 2300, "8.avif"},
        {"a photo without its data", IsoFile("heic", {"mif1"}, {{"meta", 300}}), 0, ""},
        {"meta indexes no movie", IsoFile("isom", {"iso2"}, photo), 0, ""},
        {"a small movie without its index", IsoFile("qt  ", {"qt  "}, {{"mdat", 3000}}), 0, ""},
        {"the index past where the walk stops", IsoFile("qt  ", {}, {{"mdat", 3000}, {"abcd", 8}, {"moov", 400}}), 0,
         ""},
    });
}

TEST(Carving, KnownStartKeepsItsElementAndStillGivesTheLength) {
    Bytes rar = test::BuildRarArchive({{"a", Xml(100)}});
    Bytes image(kAt * 512);
    image.insert(image.end(), rar.begin(), rar.end());
    VolumeReader reader = ReaderOf(image);
    DiskEntry disk;
    // The seeded element has a size and a name that the carver would not produce, so any
    // overwriting shows. CarveFile cannot be used here, as it expects the recorded size to equal
    // the returned length.
    disk.FoundFileSectors[kAt] = FoundFile{5, "earlier"};
    Found found = CarveWith(reader, kAt, disk);
    EXPECT_EQ(found.length, rar.size());
    // ASSERT, not EXPECT, because the next lines read the optional.
    ASSERT_TRUE(found.file);
    EXPECT_EQ(found.file->name, "earlier");
    EXPECT_EQ(found.file->size, 5u);
    EXPECT_EQ(disk.FoundFileSectors.size(), 1u);
}

// Files written by the real tools, planted in random data.
const fs::path kFixture = fs::path(VELMORA_FIXTURE_DIR) / "carving";

// One line of the manifest: where a file was planted, its length, the name it should get and the
// file it was copied from.
struct Planted {
    uint64_t sector = 0, length = 0;
    std::string name, source;
};

// Each line has four columns parted by tabs: sector, length, name and source. A line whose numbers
// cannot be read makes stoull throw and fails the test; a file that cannot be opened gives an
// empty list, which the count check in the caller catches.
std::vector<Planted> ReadManifest() {
    std::ifstream in(kFixture / "planted.tsv");
    std::vector<Planted> planted;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Planted p;
        std::string sector, length;
        std::getline(fields, sector, '\t');
        std::getline(fields, length, '\t');
        std::getline(fields, p.name, '\t');
        std::getline(fields, p.source, '\t');
        p.sector = std::stoull(sector);
        p.length = std::stoull(length);
        planted.push_back(p);
    }
    return planted;
}

// file_size throws when the file is missing, so an absent fixture ends the test instead of passing
// as empty content.
Bytes ReadAll(const fs::path& path) {
    Bytes bytes(fs::file_size(path));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

TEST(CarvingToolFiles, PlantedFilesAreFoundWithTheirLengthAndName) {
    if (!fs::exists(kFixture / "planted.tsv")) GTEST_SKIP() << "no carving fixture (a tool make-carving-files.sh needs is missing)";
    std::vector<Planted> planted = ReadManifest();
    // heif-enc may be missing or unable to encode: the photo is then left out.
    ASSERT_EQ(planted.size(), fs::exists(kFixture / "files" / "photo.heic") ? 45u : 44u);
    Bytes image = ReadAll(kFixture / "planted.img");
    // Stops here if the image does not have the size expected, since the spans further down index
    // straight into it.
    ASSERT_EQ(image.size(), 128 * kMiB);
    // Passes a copy, as the image itself is needed again for the second pass.
    VolumeReader reader = ReaderOf(image);

    // Shared by all the planted files, so each one is also carved with the earlier ones already
    // recorded.
    DiskEntry disk;
    std::vector<bool> inFile(image.size() / 512);
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.source);
        Found found = CarveWith(reader, p.sector, disk);
        EXPECT_EQ(found.length, p.length);
        ASSERT_TRUE(found.file);
        EXPECT_EQ(found.file->name, p.name);
        EXPECT_EQ(found.file->size, p.length);
        // Marks the file's sectors and at least one after them: a length of 1000 at sector 10
        // marks 10, 11 and 12. The bound on s matters for a file near the end of the image.
        for (uint64_t s = p.sector; s < p.sector + p.length / 512 + 2 && s < inFile.size(); ++s) inFile[s] = true;
    }

    // Every other sector is random data or the zeros after a file.
    DiskEntry elsewhere;
    // Stops one sector early because the carver is handed two sectors at a time, 1024 bytes.
    for (uint64_t s = 0; s + 1 < inFile.size(); ++s) {
        if (inFile[s]) continue;
        std::span<const uint8_t, 1024> sectors(image.data() + s * 512, 1024);
        // ASSERT ends the loop at the first false find; with over 200,000 sectors to try, one
        // fault could otherwise flood the output.
        ASSERT_EQ(CarveFileAt(elsewhere, reader, sectors, s).length, 0u) << "sector " << s;
    }
    EXPECT_TRUE(elsewhere.FoundFileSectors.empty());
}

// The planted files as mtools wrote them into a FAT32 volume whose folder it
// then deleted: a deep scan of the volume finds each, byte for byte, under
// its format's extension, and nothing else.
TEST(CarvingToolFiles, FilesOfADeletedFolderInAFat32VolumeAreFoundByteForByte) {
    const fs::path volume = kFixture / "fat32.img";
    if (!fs::exists(volume))
        GTEST_SKIP() << "no FAT32 carving fixture (mkfs.fat, mtools or a tool make-carving-files.sh needs is missing)";
    DiskEntry disk;
    disk.path = volume.string();
    disk.sizeBytes = fs::file_size(volume);
    ProgressContext progress;
    // Scans every sector of the volume from 0 on and has to report 1 before the results are looked
    // at.
    ASSERT_EQ(DeepScan(disk, progress, 0, disk.sizeBytes / 512, nullptr), 1);

    const Bytes image = ReadAll(volume);
    // Keyed by content because where the files were put in the volume is not known here. Two finds
    // with the same bytes share one entry, which is why the final count looks at FoundFileSectors
    // and not at this map.
    std::map<Bytes, std::string> found;  // content, name
    for (const auto& [sector, file] : disk.FoundFileSectors) {
        // Checked before the copy, as a length that runs past the image would read beyond the
        // buffer.
        ASSERT_LE(sector * 512 + file.size, image.size()) << file.name;
        auto start = image.begin() + static_cast<std::ptrdiff_t>(sector * 512);
        found.emplace(Bytes(start, start + file.size), file.name);
    }
    const std::vector<Planted> planted = ReadManifest();
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.source);
        auto it = found.find(ReadAll(kFixture / "files" / p.source));
        ASSERT_NE(it, found.end());
        // Only the extension is compared: the names in the manifest belong to the places in the
        // other image, and a name can contain the sector number.
        EXPECT_EQ(fs::path(it->second).extension(), fs::path(p.name).extension());
    }
    // Together with the lookups above, an equal count means that nothing else was found.
    EXPECT_EQ(disk.FoundFileSectors.size(), planted.size());
}

}  // namespace
}  // namespace velmora
