// The JPEG scan decoder on images the encoders wrote, and JPEGs stored in
// two pieces with foreign sectors between put back together.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "save/found_files_save.h"
#include "scan/carving.h"
#include "scan/deep_scan.h"
#include "scan/jpeg_scan_decoder.h"
#include "support/cli_runner.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const fs::path kFixture = fs::path(VELMORA_FIXTURE_DIR) / "jpeg";
constexpr uint64_t kSector = 512;

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper and the test would run on without its images.
#define SKIP_WITHOUT_FIXTURE() \
    if (auto reason = test::FixtureSkipReason(kFixture, "images.tsv")) GTEST_SKIP() << *reason

// The standard fixes mt19937's output for a given seed, so the foreign bytes are the same on each
// run and a failing case can be repeated.
Bytes Random(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// ---------------------------------------------------------------------------
// The decoder.

// The file's bytes, handed out piece bytes at a time so that fetching goes
// on across pieces.
class MemoryBytes : public JpegBytes {
public:
    // Keeps a reference, so the vector must outlive the reader. The default piece is no multiple
    // of 512, so a piece asked for at a sector start ends inside a sector.
    explicit MemoryBytes(const Bytes& bytes, size_t piece = 4093) : bytes_(bytes), piece_(piece) {}
    std::span<const uint8_t> From(uint64_t p) override {
        // Noted before the range test, so a request past the end counts as well. The snapshot test
        // reads it to learn how far back a resumed decode reached.
        if (p < lowest_) lowest_ = p;
        // An empty span tells the decoder that there is nothing more to fetch.
        if (p >= bytes_.size()) return {};
        return std::span<const uint8_t>(bytes_).subspan(p, std::min<uint64_t>(piece_, bytes_.size() - p));
    }
    uint64_t lowest() const { return lowest_; }

private:
    const Bytes& bytes_;
    size_t piece_;
    uint64_t lowest_ = UINT64_MAX;
};

class AllSnapshots : public JpegSnapshots {
public:
    bool Take(const JpegDecodeState& state) override {
        // A copy, because the states are read and resumed from after the decode that offered them
        // has returned.
        taken.push_back(state);
        return true;
    }
    std::vector<JpegDecodeState> taken;
};

// Starts out as kBad with no entropy position, so entropy means something only when support is
// kSupported.
struct Prepared {
    JpegFrameSupport support = JpegFrameSupport::kBad;
    std::unique_ptr<JpegScanDecoder> decoder = std::make_unique<JpegScanDecoder>();
    uint64_t entropy = 0;
};

// The segments up to the first scan handed to a decoder, as the carver does.
Prepared Prepare(const Bytes& file) {
    Prepared p;
    // Past the two-byte start marker. From here h stands on the 0xFF of a segment's marker.
    uint64_t h = 2;
    while (h + 4 <= file.size() && file[h] == 0xFF) {
        const uint8_t marker = file[h + 1];
        // The length is stored high byte first and counts its own two bytes but not the marker.
        // With a length of 17 the payload is 15 bytes from h + 4, and the next segment starts at h
        // + 19.
        const size_t length = file[h + 2] << 8 | file[h + 3];
        // A length below 2 would make length - 2 wrap round to a huge count; one past the file's
        // end would make subspan reach outside the buffer.
        if (length < 2 || h + 2 + length > file.size()) break;
        if (JpegScanDecoder::Reads(marker)) {
            p.support = p.decoder->Add(marker, std::span<const uint8_t>(file).subspan(h + 4, length - 2));
            if (p.support != JpegFrameSupport::kSupported) return p;
        }
        h += 2 + length;
        if (marker == 0xDA) {
            p.entropy = h;
            // Each segment can be well formed while the scan still lacks something it refers to,
            // so the whole is asked about once the scan header has been added.
            if (!p.decoder->Ready()) p.support = JpegFrameSupport::kBad;
            return p;
        }
    }
    // Reached when the segments end without a scan. An earlier Add may have left kSupported
    // behind, which must not stand.
    p.support = JpegFrameSupport::kBad;
    return p;
}

JpegDecodeOutcome DecodeAll(const Bytes& file, JpegSnapshots* snapshots = nullptr) {
    Prepared p = Prepare(file);
    // EXPECT and an early return, since ASSERT only works in functions that return void. The
    // default outcome goes back to the caller, whose own checks follow.
    EXPECT_EQ(p.support, JpegFrameSupport::kSupported);
    if (p.support != JpegFrameSupport::kSupported) return {};
    JpegDecodeState state = p.decoder->Start(p.entropy);
    MemoryBytes bytes(file);
    return p.decoder->Decode(state, bytes, snapshots);
}

TEST(CarvingJpegDecoder, EveryImageTheEncodersWroteDecodesToItsEnd) {
    SKIP_WITHOUT_FIXTURE();
    for (const std::vector<std::string>& image : test::ReadTsvRows(kFixture / "images.tsv")) {
        ASSERT_EQ(image.size(), 2u);
        const std::string& name = image[0];
        const std::string& status = image[1];
        SCOPED_TRACE(name);
        const Bytes file = test::ReadWholeFile(kFixture / name);
        if (status == "unsupported") {
            // Such an image must be refused by its headers as unsupported, not as bad, and is
            // never decoded.
            EXPECT_EQ(Prepare(file).support, JpegFrameSupport::kUnsupported);
            continue;
        }
        const JpegDecodeOutcome outcome = DecodeAll(file);
        EXPECT_EQ(outcome.status, JpegDecodeStatus::kEnded);
        // The position is one past the end marker, which equals the file's size because nothing
        // follows the image.
        EXPECT_EQ(outcome.position, file.size());
    }
}

TEST(CarvingJpegDecoder, ForeignBytesFailNearWhereTheyStart) {
    SKIP_WITHOUT_FIXTURE();
    const Bytes large = test::ReadWholeFile(kFixture / "large-420.jpg");
    const Bytes restart = test::ReadWholeFile(kFixture / "restart.jpg");
    const Bytes grey = test::ReadWholeFile(kFixture / "grey.jpg");
    struct Case {
        std::string what;
        const Bytes& file;
        size_t at;
        Bytes foreign;  // replaces the file's bytes from at on, or ends it
        bool cut;
    };
    std::string text;
    while (text.size() < 8192) text += "the quick brown fox jumps over the lazy dog\n";
    const Bytes prose(text.begin(), text.end());
    // Splits fall on a sector start except for the one 77 bytes into a sector, so the failure must
    // be found wherever the foreign bytes begin. The table refers to the images above and copies
    // only the foreign bytes.
    const std::vector<Case> cases = {
        {"cut, then zeros", large, 600 * kSector, Bytes(8192), true},
        {"cut, then random bytes", large, 600 * kSector + 77, Random(8192, 1), true},
        {"a random sector", large, 300 * kSector, Random(kSector, 2), false},
        {"text", grey, 40 * kSector, prose, false},
        {"a sector of zeros", restart, 200 * kSector, Bytes(kSector), false},
        {"another image's data", large, 1000 * kSector, Bytes(grey.begin() + 20000, grey.begin() + 28192), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(c.at));
        file.insert(file.end(), c.foreign.begin(), c.foreign.end());
        // The foreign bytes replace as many of the file's own, so what follows keeps its offset:
        // after a foreign sector at 300 the file goes on with its sector 301.
        if (!c.cut) file.insert(file.end(), c.file.begin() + static_cast<std::ptrdiff_t>(c.at + c.foreign.size()), c.file.end());
        const JpegDecodeOutcome outcome = DecodeAll(file);
        EXPECT_EQ(outcome.status, JpegDecodeStatus::kFailed);
        // The bytes before at are the file's own, so an earlier failure would mean that the
        // decoder refused good data.
        EXPECT_GE(outcome.position, c.at);
        // Within the bounded number of sectors the search tries back from it.
        EXPECT_LT(outcome.position, c.at + 16 * kSector);
    }
}

TEST(CarvingJpegDecoder, RestartMarkersMustComeInSequence) {
    SKIP_WITHOUT_FIXTURE();
    const Bytes restart = test::ReadWholeFile(kFixture / "restart.jpg");
    std::vector<size_t> markers;
    // In coded data an 0xFF byte is followed by a stuffed zero, so FF D0 to FF D7 can only be
    // restart markers. Starting at the entropy position keeps the header segments out of the
    // search.
    for (size_t i = Prepare(restart).entropy; i + 1 < restart.size(); ++i)
        if (restart[i] == 0xFF && restart[i + 1] >= 0xD0 && restart[i + 1] <= 0xD7) markers.push_back(i);
    ASSERT_GE(markers.size(), 3u);
    Bytes swapped = restart;
    // Only the second bytes trade places, so both spots still hold a restart marker but with the
    // wrong number: D0 D1 D2 becomes D0 D2 D1.
    std::swap(swapped[markers[1] + 1], swapped[markers[2] + 1]);
    Bytes dropped = restart;
    // Both bytes of the marker go, so the coded data of two intervals runs together.
    dropped.erase(dropped.begin() + static_cast<std::ptrdiff_t>(markers[1]),
                  dropped.begin() + static_cast<std::ptrdiff_t>(markers[1] + 2));
    for (const Bytes* file : {&swapped, &dropped}) {
        const JpegDecodeOutcome outcome = DecodeAll(*file);
        EXPECT_EQ(outcome.status, JpegDecodeStatus::kFailed);
        // Within 64 bytes of the tampered marker, not at the next intact one: a wrong or missing
        // marker has to stop the decode at once.
        EXPECT_LE(outcome.position, markers[1] + 64);
    }
}

// A snapshot stands before a sector of the file and holds nothing of it:
// decoding resumed from it never asks for an earlier byte and ends as the
// whole decode does, also from another copy of the bytes.
TEST(CarvingJpegDecoder, DecodingResumesFromASnapshotAtASectorStart) {
    SKIP_WITHOUT_FIXTURE();
    for (const char* name : {"optimized-444.jpg", "restart.jpg", "grey.jpg"}) {
        SCOPED_TRACE(name);
        const Bytes file = test::ReadWholeFile(kFixture / name);
        AllSnapshots snapshots;
        ASSERT_EQ(DecodeAll(file, &snapshots).status, JpegDecodeStatus::kEnded);
        // Close to one snapshot for each sector; the allowance of two covers sectors that yield
        // none.
        ASSERT_GE(snapshots.taken.size(), file.size() / kSector - 2);
        for (size_t i = 0; i < snapshots.taken.size(); ++i)
            EXPECT_EQ(snapshots.taken[i].position % kSector, 0u);
        // A second decoder fed with the same headers. Resuming must need only the tables and the
        // state, nothing that the first decoder gathered while decoding.
        Prepared p = Prepare(file);
        for (size_t i : {size_t{0}, snapshots.taken.size() / 3, snapshots.taken.size() - 1}) {
            // A copy, so that the stored snapshot keeps its position for the comparison at the end
            // of the loop.
            JpegDecodeState state = snapshots.taken[i];
            const Bytes copy = file;
            // One byte per request and a different buffer: a state that kept a pointer into the
            // old bytes or counted on bytes fetched ahead would fail here.
            MemoryBytes bytes(copy, 1);
            const JpegDecodeOutcome outcome = p.decoder->Decode(state, bytes, nullptr);
            EXPECT_EQ(outcome.status, JpegDecodeStatus::kEnded);
            EXPECT_EQ(outcome.position, file.size());
            // Equality says two things: no byte before the snapshot was asked for, and the byte at
            // its position was.
            EXPECT_EQ(bytes.lowest(), snapshots.taken[i].position);
        }
    }
}

TEST(CarvingJpegDecoder, HeadersItCannotCheckAreToldApart) {
    SKIP_WITHOUT_FIXTURE();
    const Bytes file = test::ReadWholeFile(kFixture / "odd-422.jpg");
    // Steps from segment to segment and gives the offset of the marker's 0xFF. Zero can stand for
    // not found, because the first segment begins at 2.
    auto find = [&](uint8_t marker) {
        for (size_t h = 2; h + 4 < file.size(); h += 2 + (file[h + 2] << 8 | file[h + 3]))
            if (file[h + 1] == marker) return h;
        return size_t{0};
    };
    const size_t frame = find(0xC0), tables = find(0xC4), scan = find(0xDA);
    ASSERT_TRUE(frame && tables && scan);
    auto patched = [&](size_t at, uint8_t value) {
        Bytes bytes = file;
        bytes[at] = value;
        return bytes;
    };
    // Unlike the tables of the tests above, a row owns its file, since each is a patched copy.
    struct Case {
        std::string what;
        Bytes file;
        JpegFrameSupport support;
    };
    // Offsets count from the marker. In the frame, 4 is the precision, 5 and 6 the height, 7 and 8
    // the width, 11 the first component's sampling factors. In the table segment, 4 is the table's
    // class and id and 5 the number of one-bit codes, of which only two exist, so 3 cannot fit. In
    // the scan, 5 is the first component's id, 6 its tables and 12 the band's end. Legal coding
    // the decoder does not read is kUnsupported; contradictory fields are kBad.
    const std::vector<Case> cases = {
        {"arithmetic coding", patched(frame + 1, 0xC9), JpegFrameSupport::kUnsupported},
        {"lossless", patched(frame + 1, 0xC3), JpegFrameSupport::kUnsupported},
        {"height from a DNL marker", [&] { Bytes b = patched(frame + 5, 0); b[frame + 6] = 0; return b; }(),
         JpegFrameSupport::kUnsupported},
        {"a scan of one of three components", [&] {
             Bytes b = file;
             // Ns = 1: the scan header's length and its two further selectors go.
             b[scan + 3] = 8;
             b[scan + 4] = 1;
             // Two selectors of two bytes each, so the header shrinks from 12 bytes to the 8
             // written into its length. Without this the stated length and the segment would
             // disagree.
             b.erase(b.begin() + static_cast<std::ptrdiff_t>(scan + 7), b.begin() + static_cast<std::ptrdiff_t>(scan + 11));
             return b;
         }(),
         JpegFrameSupport::kUnsupported},
        {"12 bits in a baseline frame", patched(frame + 4, 12), JpegFrameSupport::kBad},
        {"width zero", [&] { Bytes b = patched(frame + 7, 0); b[frame + 8] = 0; return b; }(), JpegFrameSupport::kBad},
        {"sampling factor 5", patched(frame + 11, 0x51), JpegFrameSupport::kBad},
        {"more codes of length 1 than fit", patched(tables + 5, 3), JpegFrameSupport::kBad},
        {"table id 5", patched(tables + 4, 0x05), JpegFrameSupport::kBad},
        {"a table never defined", patched(scan + 6, 0x33), JpegFrameSupport::kBad},
        {"a component not in the frame", patched(scan + 5, 9), JpegFrameSupport::kBad},
        {"a progressive band", patched(scan + 12, 5), JpegFrameSupport::kBad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Prepare(c.file).support, c.support);
    }
}

// ---------------------------------------------------------------------------
// Reassembly.

constexpr uint64_t kAt = 8;  // the files start at this sector

// The image is moved into the handle, and the reader shares ownership of it, so the reader can be
// returned and used after the argument is gone.
VolumeReader ReaderOf(Bytes image) {
    return VolumeReader(
        std::make_shared<const platform::DeviceHandle>(platform::DeviceHandle::FromBytes(std::move(image))));
}

// Runs the carver on a single start sector, with that sector and the next already read. The result
// is looked up under the start sector; no entry there means that nothing was carved.
std::optional<FoundFile> CarveAt(const VolumeReader& reader, uint64_t sector) {
    std::array<uint8_t, 1024> sectors{};
    reader.ReadVolume(sector * kSector, sectors);
    DiskEntry disk;
    const uint64_t length = CarveFileAt(disk, reader, sectors, sector).length;
    auto it = disk.FoundFileSectors.find(sector);
    if (it == disk.FoundFileSectors.end()) return std::nullopt;
    // The length returned and the size recorded must agree, also for a file in two pieces, where
    // neither includes the gap.
    EXPECT_EQ(it->second.size, length);
    return it->second;
}

// The bytes the pieces of file hold in image, the last cut at its size.
Bytes Assembled(const Bytes& image, uint64_t sector, const FoundFile& file) {
    // A file without pieces is one unbroken run from its start sector. Sectors are rounded up, so
    // 1025 bytes take 3.
    const std::vector<FoundPiece> whole{{sector, (file.size + kSector - 1) / kSector}};
    Bytes bytes;
    for (const FoundPiece& piece : file.pieces.empty() ? whole : file.pieces) {
        const uint64_t from = piece.startSector * kSector;
        // Whole sectors until the file's size is reached: with 1025 bytes in pieces of 2 and 1
        // sectors, the first gives 1024 bytes and the second 1.
        const uint64_t take = std::min<uint64_t>(piece.sectors * kSector, file.size - bytes.size());
        bytes.insert(bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(from),
                     image.begin() + static_cast<std::ptrdiff_t>(from + take));
    }
    return bytes;
}

// ffmpeg's image with a JFIF segment after its start, so that the scan
// knows it for a JPEG.
Bytes WithJfif(const Bytes& file) {
    // 18 bytes in all: the marker and a segment whose length, 16, leaves the marker out. They go
    // in behind the start marker and move the rest of the file by 18, so splits count in the
    // result and not in the fixture.
    const uint8_t app0[] = {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    Bytes out(file.begin(), file.begin() + 2);
    out.insert(out.end(), std::begin(app0), std::end(app0));
    out.insert(out.end(), file.begin() + 2, file.end());
    return out;
}

// In sectors: the first piece, then the gaps with what they hold, then the
// rest of the file, then a sector of random bytes.
Bytes Fragmented(const Bytes& file, const std::vector<uint64_t>& splits, const std::vector<Bytes>& gaps) {
    // The splits are byte offsets into the file. They and the gaps' sizes must be multiples of
    // 512, because a piece can only begin at a sector start. The zeros in front put the file's
    // first byte at sector kAt.
    Bytes image(kAt * kSector);
    uint64_t from = 0;
    // One round more than there are splits: the last copies from the final split to the file's end
    // and has no gap after it.
    for (size_t i = 0; i <= splits.size(); ++i) {
        const uint64_t to = i < splits.size() ? splits[i] : file.size();
        image.insert(image.end(), file.begin() + static_cast<std::ptrdiff_t>(from),
                     file.begin() + static_cast<std::ptrdiff_t>(to));
        if (i < gaps.size()) image.insert(image.end(), gaps[i].begin(), gaps[i].end());
        from = to;
    }
    // Rounds up to a full sector with zeros before the slack is added. The random sector then
    // follows the file's last one, so the carver has to find the end from the image itself.
    image.resize((image.size() + kSector - 1) / kSector * kSector);
    const Bytes slack = Random(kSector, 99);
    image.insert(image.end(), slack.begin(), slack.end());
    return image;
}

// bytes from the middle of file on, from a sector start.
Bytes Middle(const Bytes& file, size_t bytes) {
    // Dividing and multiplying again rounds the middle down to a sector start. The file must hold
    // at least the requested bytes from there on.
    const size_t at = file.size() / 2 / kSector * kSector;
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + bytes));
}

TEST(CarvingJpegGap, AJpegInTwoPiecesIsPutBackTogether) {
    SKIP_WITHOUT_FIXTURE();
    const Bytes large = test::ReadWholeFile(kFixture / "large-420.jpg");
    const Bytes optimized = test::ReadWholeFile(kFixture / "optimized-444.jpg");
    const Bytes grey = test::ReadWholeFile(kFixture / "grey.jpg");
    const Bytes restart = WithJfif(test::ReadWholeFile(kFixture / "restart.jpg"));
    std::string text;
    while (text.size() < 40 * 1024) text += "line: the quick brown fox jumps over the lazy dog\n";
    // Cut to exactly 80 sectors, since a gap of odd length would put the second piece off a sector
    // start.
    text.resize(40 * 1024);
    struct Case {
        std::string what;
        const Bytes& file;
        uint64_t split;
        Bytes gap;
    };
    const std::vector<Case> cases = {
        {"one random sector", large, 1000 * kSector, Random(kSector, 3)},
        {"many random blocks, split at a block", large, 100 * 4096, Random(24 * 4096, 4)},
        // Coded data passes the marker walk: the restart markers, out of turn
        // where the pieces meet, tell of it.
        {"the middle of an image with the same tables", restart, 64 * kSector, Middle(restart, 4096 * 4)},
        {"text", grey, 37 * kSector, Bytes(text.begin(), text.end())},
        {"zeros", restart, 20 * 4096, Bytes(8 * 4096)},
        {"near the scan's start", large, 2 * kSector, Random(8 * kSector, 5)},
        {"a gap just below the bound", optimized, 10 * 4096, Random(2 * 1024 * 1024 - kSector, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes image = Fragmented(c.file, {c.split}, {c.gap});
        const std::optional<FoundFile> found = CarveAt(ReaderOf(image), kAt);
        ASSERT_TRUE(found);
        // The name is the start sector, kAt, with the extension.
        EXPECT_EQ(found->name, "8.jpg");
        EXPECT_EQ(found->size, c.file.size());
        const uint64_t gapSectors = c.gap.size() / kSector;
        // The second piece starts after the first and the gap: split at sector 1000 with one
        // foreign sector, the pieces are {8, 1000} and {1009, the rest}. The last sector counts as
        // whole even where the file ends inside it.
        const std::vector<FoundPiece> pieces = {
            {kAt, c.split / kSector},
            {kAt + c.split / kSector + gapSectors, (c.file.size() - c.split + kSector - 1) / kSector}};
        EXPECT_EQ(found->pieces, pieces);
        EXPECT_TRUE(Assembled(image, kAt, *found) == c.file);
    }
}

// What cannot be put back together is carved as the marker walk alone
// carves it: nothing when the foreign bytes hold a marker that cannot
// follow, else the bytes up to the end marker; never a wrong whole.
TEST(CarvingJpegGap, WhatTheSearchCannotReachIsCarvedAsTheWalkFindsIt) {
    SKIP_WITHOUT_FIXTURE();
    const Bytes large = test::ReadWholeFile(kFixture / "large-420.jpg");
    const Bytes optimized = test::ReadWholeFile(kFixture / "optimized-444.jpg");
    const std::string line = "beyond the reach of the search\n";
    Bytes text;
    while (text.size() < 3 * 1024 * 1024) text.insert(text.end(), line.begin(), line.end());
    text.resize(3 * 1024 * 1024);
    struct Case {
        std::string what;
        std::vector<uint64_t> splits;
        std::vector<Bytes> gaps;
        uint64_t length;  // 0: nothing found
    };
    // The expected lengths follow from the marker walk. Text contains no 0xFF, so the walk passes
    // over it and the gap is counted in: two gaps of 4096 and 8192 bytes add 12288 to the file's
    // size. Random bytes soon hold a marker that cannot follow, and nothing is found.
    const std::vector<Case> cases = {
        {"a random gap past the bound", {800 * kSector}, {Random(3 * 1024 * 1024, 7)}, 0},
        {"a text gap past the bound", {800 * kSector}, {text}, large.size() + text.size()},
        {"two random gaps", {800 * kSector, 1600 * kSector}, {Random(4096, 8), Random(4096, 9)}, 0},
        {"two gaps of text", {800 * kSector, 1600 * kSector}, {Bytes(text.begin(), text.begin() + 4096),
                                                              Bytes(text.begin(), text.begin() + 8192)},
         large.size() + 4096 + 8192},
        {"cut, the rest nowhere", {800 * kSector}, {Random(3 * 1024 * 1024, 10)}, 0},
        // Decoding every image the walk ends would slow the scan down: coded
        // data in a file without restart markers is not seen.
        {"another JPEG's middle, no restart markers", {800 * kSector}, {Middle(optimized, 16 * 4096)},
         large.size() + 16 * 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = Fragmented(large, c.splits, c.gaps);
        // Ends the image with the gap, dropping the file's second piece together with the padding
        // and the slack.
        if (c.what.starts_with("cut")) image.resize((kAt + 800) * kSector + c.gaps[0].size());
        const std::optional<FoundFile> found = CarveAt(ReaderOf(image), kAt);
        ASSERT_EQ(found.has_value(), c.length != 0);
        if (!found) continue;
        EXPECT_EQ(found->size, c.length);
        // A file taken as the walk finds it is one run and must not claim pieces, even though
        // foreign bytes lie inside it.
        EXPECT_TRUE(found->pieces.empty());
    }
}

// Volumes mtools wrote large-420.jpg into, first-fit, in two and three
// pieces: the deep scan finds the two pieces and saving gives the image
// back byte for byte; three pieces are not put back together.
TEST(CarvingJpegGap, DeepScanOfAFat16VolumeFindsTheFragmentedImage) {
    SKIP_WITHOUT_FIXTURE();
    if (!fs::exists(kFixture / "fat-one-gap.img")) GTEST_SKIP() << "no FAT volumes (mkfs.fat or mtools is missing)";
    const Bytes original = test::ReadWholeFile(kFixture / "large-420.jpg");
    for (const char* name : {"fat-one-gap.img", "fat-two-gaps.img"}) {
        SCOPED_TRACE(name);
        const fs::path volume = kFixture / name;
        DiskEntry disk;
        disk.path = volume.string();
        disk.sizeBytes = fs::file_size(volume);
        ProgressContext progress;
        // Stops here unless exactly one file was found, since the lookup and the save below depend
        // on it.
        ASSERT_EQ(DeepScan(disk, progress, 0, disk.sizeBytes / kSector, nullptr), 1);

        const Bytes image = test::ReadWholeFile(volume);
        const bool oneGap = std::string(name) == "fat-one-gap.img";
        // The image's first sector.
        uint64_t first = 0;
        // Finds where the file system put the image by comparing its first 512 bytes with each
        // sector. Without a match, first ends up past the last whole sector, and the lookup below
        // fails the test.
        while (first * kSector + kSector <= image.size() &&
               !std::equal(original.begin(), original.begin() + kSector,
                           image.begin() + static_cast<std::ptrdiff_t>(first * kSector)))
            ++first;
        auto it = disk.FoundFileSectors.find(first);
        ASSERT_NE(it, disk.FoundFileSectors.end());
        EXPECT_EQ(it->second.pieces.size(), oneGap ? 2u : 0u);

        // A new folder for each volume, so the image saved from one cannot be mistaken for that of
        // the other.
        test::ScratchFolder target;
        SaveOptions options = test::WithTarget(target.path().string());
        SaveProgress saveProgress(progress, options.family, 1);
        const VolumeReader reader = ReaderOf(image);
        FoundSaveContext save{{reader}, options, saveProgress};
        // Saving must succeed for both volumes. In the one with two gaps the bytes written are not
        // the original's, which the comparison below expects as well.
        ASSERT_TRUE(SaveFoundFiles(save, target.path().string(), it->first, it->second));
        EXPECT_EQ(test::ReadWholeFile(target.path() / it->second.name) == original, oneGap);
    }
}

}  // namespace
}  // namespace velmora
