// The first-cluster search for deleted files of well-known types, and the
// signature table it uses.
#include <gtest/gtest.h>

#include <map>

#include "save/fat_save.h"
#include "save/type_signatures.h"
#include "support/cli_runner.h"
#include "support/fat_volume.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::AddFatNode;
using test::ReadWholeFile;

// Bytes at a few offsets of an otherwise empty (zero) device, so that a
// FAT32 volume of 2^18 clusters costs no memory.
class SparseSource final : public platform::ByteSource {
public:
    // Pieces are keyed by their offset, so a second Put at the same offset replaces the first.
    // Where pieces at different offsets overlap, the one with the higher offset wins, because
    // ReadAt lays them down in ascending order.
    void Put(uint64_t offset, const std::vector<uint8_t>& bytes) { pieces_[offset] = bytes; }
    platform::SourceRead ReadAt(uint64_t offset, std::span<uint8_t> buffer) const override {
        // The buffer is cleared first because the loop below writes just the bytes the pieces
        // cover. The read then reports its full length wherever it lies, so a cluster nobody put
        // reads as zeros and not as an error.
        std::fill(buffer.begin(), buffer.end(), uint8_t{0});
        for (const auto& [at, bytes] : pieces_)
            for (size_t i = 0; i < bytes.size(); ++i)
                if (at + i >= offset && at + i < offset + buffer.size()) buffer[at + i - offset] = bytes[i];
        return {buffer.size(), 0};
    }
    std::optional<uint64_t> Size() const override { return std::nullopt; }

private:
    std::map<uint64_t, std::vector<uint8_t>> pieces_;
};

// The marker goes to bytes 6-9, where "JFIF" or "Exif" stands in a real photo. It needs at least
// four characters, and size must be at least 10, since both copies write without a check. The fill
// byte lets a test tell one photo from another.
std::vector<uint8_t> Jpeg(const char* marker, uint64_t size, uint8_t fill) {
    std::vector<uint8_t> bytes(size, fill);
    const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10};
    std::copy(std::begin(head), std::end(head), bytes.begin());
    std::copy(marker, marker + 4, bytes.begin() + 6);
    return bytes;
}

// The first entry's name starts at byte 30, right after the fixed part of a zip local header. The
// other header fields, the name's length among them, stay zero.
std::vector<uint8_t> Zip(const std::string& firstEntry) {
    std::vector<uint8_t> bytes(512, 0);
    const uint8_t head[] = {0x50, 0x4B, 0x03, 0x04};
    std::copy(std::begin(head), std::end(head), bytes.begin());
    std::copy(firstEntry.begin(), firstEntry.end(), bytes.begin() + 30);
    return bytes;
}

// FAT32, one sector per cluster, 2048 FAT sectors: E = 2^18, and the search
// tries the upper halves 0 to 4.
class FirstClusterSearchTest : public ::testing::Test {
protected:
    FirstClusterSearchTest() {
        partition.kind = fs_kind::kFat32;
        partition.startSector = 2048;
        partition.sectorCount = 1ull << 20;
        partition.sectorsPerCluster = 1;
        partition.fatSectors = 2048;
        // Sector of cluster 0, counted from the start of the device: partition start, 32 sectors,
        // two FATs, less the two cluster numbers that have no data. It comes to 6174, so cluster 7
        // lies at sector 6181.
        partition.clusterBase = 2048 + 32 + 2 * 2048 - 2;
        source = new SparseSource;
        // The reader's device takes ownership of the source. The raw pointer stays valid as long
        // as the reader does, which lets a test put clusters after the reader is built.
        reader.emplace(std::make_shared<const platform::DeviceHandle>(std::unique_ptr<platform::ByteSource>(source)));
    }

    // Bytes longer than one 512-byte sector run on into the following clusters: a 1500-byte photo
    // put at cluster 7 also covers 8 and 9.
    void PutCluster(uint64_t cluster, const std::vector<uint8_t>& bytes) {
        source->Put((partition.clusterBase + cluster) * 512, bytes);
    }

    // The progress is new for each call, so the counts are those of this save alone. The target
    // folder and the options are kept: a second call meets the files of the first, and a changed
    // option stays changed.
    SaveCounts Save(const FatNode& node, SaveFamily family = SaveFamily::kSingle) {
        options.family = family;
        ProgressContext context;
        SaveProgress progress(context, family, 1);
        StartFatSave(*reader, partition, node, options, progress);
        return progress.Counts();
    }

    PartitionEntry partition;
    SparseSource* source = nullptr;  // owned by the reader's device
    std::optional<VolumeReader> reader;
    test::ScratchFolder scratch;
    // Built from scratch, so it must be declared after it: members are initialised in the order of
    // their declaration.
    SaveOptions options = test::WithTarget(scratch.path().string());
    FatNode root;
};

TEST_F(FirstClusterSearchTest, FindsTheStartWhoseUpperHalfWasCleared) {
    std::vector<uint8_t> photo = Jpeg("Exif", 1500, 0x11);
    // The entry stores just the low half, 7. The candidates are 7, 65543, 131079 and so on, and
    // the photo lies at the one for upper half 3, 196615.
    PutCluster(3 * 65536 + 7, photo);
    PutCluster(7, Jpeg("XXXX", 512, 0x22));  // the stored cluster: no signature
    FatNode& node = AddFatNode(root, "photo.JPG", NodeKind::kDeletedFile, 7, 1500);
    Save(node);
    EXPECT_EQ(ReadWholeFile(scratch.path() / "photo.JPG"), photo);
    EXPECT_EQ(test::ListTree(scratch.path()).size(), 1u);
}

// The candidates are taken from the lowest upper half up: the photo at 65545 gets the plain name,
// and the one at 196617 gets the whole name, a number and the extension again. One node therefore
// counts as two files.
TEST_F(FirstClusterSearchTest, EveryMatchIsSavedUnderANumberedName) {
    std::vector<uint8_t> first = Jpeg("JFIF", 700, 0x33);
    std::vector<uint8_t> second = Jpeg("Exif", 700, 0x44);
    PutCluster(65536 + 9, first);
    PutCluster(3 * 65536 + 9, second);
    FatNode& node = AddFatNode(root, "name.jpg", NodeKind::kDeletedFile, 9, 700);
    SaveCounts counts = Save(node);
    EXPECT_EQ(counts.files, 2u);
    EXPECT_EQ(ReadWholeFile(scratch.path() / "name.jpg"), first);
    EXPECT_EQ(ReadWholeFile(scratch.path() / "name.jpg0.jpg"), second);
}

TEST_F(FirstClusterSearchTest, ClustersTheFatMarksInUseAreNotCandidates) {
    std::vector<uint8_t> live = Jpeg("JFIF", 700, 0x33);
    std::vector<uint8_t> deleted = Jpeg("Exif", 700, 0x44);
    PutCluster(65536 + 9, live);
    PutCluster(3 * 65536 + 9, deleted);
    std::vector<uint8_t>& fat = partition.tree.Renew<FatTree>().fatTable;
    fat.assign(uint64_t{partition.fatSectors} * 512, 0);
    // A FAT32 entry takes four bytes, so the entry of cluster 65545 starts at byte 262180 of the
    // table. The zeros around it mark the other clusters free.
    std::fill_n(fat.begin() + (65536 + 9) * 4, 4, uint8_t{0xFF});  // an end mark: a live file's
    FatNode& node = AddFatNode(root, "name.jpg", NodeKind::kDeletedFile, 9, 700);
    EXPECT_EQ(Save(node).files, 1u);
    EXPECT_EQ(ReadWholeFile(scratch.path() / "name.jpg"), deleted);
    EXPECT_EQ(test::ListTree(scratch.path()).size(), 1u);
    // Told not to trust the FAT, the search reads every candidate again.
    options.useFat = false;
    EXPECT_EQ(Save(node).files, 2u);
}

TEST_F(FirstClusterSearchTest, ClaimedClustersAreNotOfferedAgain) {
    std::vector<uint8_t> bytes = Jpeg("JFIF", 600, 0x55);
    PutCluster(2 * 65536 + 12, bytes);
    // Both files go into one folder so that a single save handles them. They share the stored
    // cluster 12 and just one photo matches, at 131084, which the first file takes.
    FatNode& folder = AddFatNode(root, "f", NodeKind::kDirectory);
    AddFatNode(folder, "one.jpg", NodeKind::kDeletedFile, 12, 600);
    AddFatNode(folder, "two.jpg", NodeKind::kDeletedFile, 12, 600);
    Save(folder);
    EXPECT_EQ(ReadWholeFile(scratch.path() / "f/one.jpg"), bytes);
    EXPECT_EQ(fs::file_size(scratch.path() / "f/two.jpg"), 0u) << "no candidate left: an empty file";
}

TEST_F(FirstClusterSearchTest, OfficeArchivesAreToldFromZipFiles) {
    PutCluster(20, Zip("[Content_Types].xml"));
    FatNode& folder = AddFatNode(root, "f", NodeKind::kDirectory);
    AddFatNode(folder, "report.docx", NodeKind::kDeletedFile, 20, 512);
    AddFatNode(folder, "pack.zip", NodeKind::kDeletedFile, 20, 512);
    Save(folder);
    EXPECT_EQ(fs::file_size(scratch.path() / "f/report.docx"), 512u);
    EXPECT_EQ(fs::file_size(scratch.path() / "f/pack.zip"), 0u);
}

// In a batch save a pdf is not searched for, so the stored cluster 30 is copied as it is. The
// single save finds the signature at 65566, and as doc.pdf already exists by then, the result gets
// the numbered name.
TEST_F(FirstClusterSearchTest, BatchSaveSearchesOnlyItsFiveTypesAndCopiesTheRest) {
    std::vector<uint8_t> pdf(800, 0x66);
    std::copy_n("%PDF-1.4", 8, pdf.begin());
    PutCluster(65536 + 30, pdf);
    std::vector<uint8_t> stored(800, 0x77);
    PutCluster(30, stored);
    FatNode& node = AddFatNode(root, "doc.pdf", NodeKind::kDeletedFile, 30, 800);
    Save(node, SaveFamily::kBatch);
    EXPECT_EQ(ReadWholeFile(scratch.path() / "doc.pdf"), stored);
    Save(node, SaveFamily::kSingle);
    EXPECT_EQ(ReadWholeFile(scratch.path() / "doc.pdf0.pdf"), pdf);
}

TEST(TypeSignatures, Table) {
    auto with = [](std::initializer_list<std::pair<size_t, std::vector<uint8_t>>> parts) {
        std::vector<uint8_t> bytes(512, 0);
        for (const auto& [at, piece] : parts) std::copy(piece.begin(), piece.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
        return bytes;
    };
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    std::vector<uint8_t> ole = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // Offset 44 of a compound file holds its number of FAT sectors. One such sector has 128
    // entries and maps 128 * 512 = 65536 bytes, so a count of 2 fits sizes from 65537 to 131072.
    // That is why 65536 is refused below, and why a count of zero does not fit even one byte.
    std::vector<uint8_t> compound = with({{0, ole}, {44, {2, 0, 0, 0}}});
    std::vector<uint8_t> compoundZero = with({{0, ole}});
    // An MPEG-2 pack header is 14 bytes long, so the system header's start code follows at offset
    // 14.
    std::vector<uint8_t> mpeg = with({{0, {0, 0, 1, 0xBA, 0x44}}, {14, {0, 0, 1, 0xBB}}});
    // The RIFF length is little-endian, 0x03F4 = 1012. A file of 1000 bytes is accepted with it
    // and one of 2000 bytes is refused.
    std::vector<uint8_t> avi = with({{0, text("RIFF")}, {4, {0xF4, 0x03, 0, 0}}, {8, text("AVI LIST")}});
    std::vector<uint8_t> rar = with({{0, text("Rar!")}, {4, {0x1A, 0x07, 0x00}}});
    std::vector<uint8_t> mp4 = with({{4, text("ftypisom")}});
    struct Case {
        const char* x;
        const std::vector<uint8_t>* bytes;
        uint64_t size;
        bool match;
    } cases[] = {
        {"doc", &compound, 65537, true},   {"xls", &compound, 131072, true},  {"ppt", &compound, 65536, false},
        {"doc", &compoundZero, 1, false},  {"mpeg", &mpeg, 1, true},         {"avi", &avi, 1000, true},
        {"avi", &avi, 2000, false},        {"rar", &rar, 1, true},           {"mp4", &mp4, 1, true},
        {"txt", &rar, 1, false},           {"jpg", &rar, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesTypeSignature(c.x, ByteView(*c.bytes), c.size, SaveFamily::kSingle), c.match) << c.x << " " << c.size;
    // The family decides which types count: the same rar bytes match in a single save and not in a
    // batch save, while doc matches in both.
    EXPECT_FALSE(MatchesTypeSignature("rar", ByteView(rar), 1, SaveFamily::kBatch));
    EXPECT_TRUE(MatchesTypeSignature("doc", ByteView(compound), 65537, SaveFamily::kBatch));
}

}  // namespace
}  // namespace velmora
