/*
 * Checks the deep scan end to end: each test makes or opens a disk image, runs DeepScan over a
 * range of its sectors, and compares what the scan left in the DiskEntry (partitions, carved
 * files, directory sectors, MFT areas) with what was planted. The first half builds images by hand
 * from the small Put helpers or serves them through substitute byte sources. The second half scans
 * fixture volumes, then opens the partitions that were found, to show that their files can be
 * listed, saved and reloaded. In the expected entries, origin 2 marks a volume found by a boot
 * sector's backup, and origin 1 one put together from other traces, the catch-all entry included.
 * Tests that need fixture files skip themselves when these are absent.
 */
#include "scan/deep_scan.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "disk/image_file.h"
#include "fs/fat/fat_layout.h"
#include "fs/fat/fat_volume.h"
#include "fs/ntfs/ntfs_tree_build.h"
#include "fs/tree_paths.h"
#include "save/save_jobs.h"
#include "scan/scan_result_file.h"
#include "support/carving_builders.h"
#include "support/cli_runner.h"
#include "support/disk_builder.h"
#include "support/event_recorder.h"
#include "support/fat_volume.h"
#include "support/faulty_source.h"
#include "support/held_trees.h"
#include "support/mft_builder.h"
#include "support/save_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(VELMORA_FIXTURE_DIR) / "deep-scan";
const fs::path kNtfsFixture = fs::path(VELMORA_FIXTURE_DIR) / "ntfs";
const fs::path kCarvingFixture = fs::path(VELMORA_FIXTURE_DIR) / "carving";

// ---------------------------------------------------------------------------
// Hand-built disks: traces placed at chosen sectors of zeroed images.

class StopAtChunk : public ProgressSink {
public:
    // Takes a reference to the caller's pointer because sink and context need each other: the
    // context is built with the sink's address, so the pointer can only be filled in afterwards.
    // It must be set before the first SetPosition that reaches the chunk, which dereferences it.
    StopAtChunk(ProgressContext*& context, uint64_t chunk) : context_(context), chunk_(chunk) {}
    void SetRange(uint64_t, uint64_t) override {}
    void Step() override {}
    void SetPosition(uint64_t position) override {
        // Positions count chunks here, so a value of 1 means chunk 0 is done. Using >= also stops
        // a scan whose reports jump over the exact number.
        if (position >= chunk_) context_->RequestStop();
    }
    void Close() override {}

private:
    ProgressContext*& context_;
    uint64_t chunk_;
};

// A DiskEntry for the bytes of image, written to a file of the scratch folder.
DiskEntry WriteDisk(test::DiskImage& image, const test::ScratchFolder& scratch) {
    // The file name is fixed, so a second call with the same scratch folder replaces the first
    // disk.
    fs::path path = scratch.path() / "disk.img";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // scan opens the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bytes().data()), static_cast<std::streamsize>(image.sizeBytes()));
    DiskEntry disk;
    disk.path = path.string();
    disk.sizeBytes = image.sizeBytes();
    return disk;
}

// The sector need not be even or aligned to the record's size, which lets a test place a record
// across a chunk border.
void PutMftRecord(test::DiskImage& image, uint64_t sector, uint32_t number) {
    auto record = test::MftRecordBuilder({.recordNumber = number})
                      .FileName({.name = "f" + std::to_string(number)})
                      .End()
                      .Build();
    image.PutBytes(sector * test::kSector, record);
}

// A directory's first sector: "." naming cluster, ".." naming cluster 0.
void PutDotSector(test::DiskImage& image, uint64_t sector, uint32_t cluster) {
    // The offsets are those of a 32-byte FAT directory entry: name at 0 (11 bytes, padded with
    // spaces), attributes at 11 (0x10 is a directory), high half of the first cluster at 20, low
    // half at 26.
    uint64_t at = sector * test::kSector;
    image.PutText(at, ".          ");
    image.Put8(at + 11, 0x10);
    image.Put16(at + 20, static_cast<uint16_t>(cluster >> 16));
    image.Put16(at + 26, static_cast<uint16_t>(cluster));
    image.PutText(at + 32, "..         ");
    // The second entry starts at 32, so its attribute byte is at 32 + 11 = 43. Its cluster fields
    // are not written: they name cluster 0 only because the image is zeroed there.
    image.Put8(at + 43, 0x10);
}

// Gives the first match as a pointer into disk.partitions, or null; callers assert on it before
// use. Kind, origin and start are all needed, since one start sector can carry entries of several
// kinds.
PartitionEntry* Find(DiskEntry& disk, FsKind kind, uint32_t origin, uint64_t start) {
    for (auto& p : disk.partitions) {
        if (p.kind == kind && p.origin == origin && p.startSector == start) return &p;
    }
    return nullptr;
}

TEST(DeepScanTest, MftRecordsMakeAreasAcrossChunkBordersAndTheCatchAllEntry) {
    test::ScratchFolder scratch;
    test::DiskImage image(3 * kDeepScanChunkSectors);
    // The first record starts in the last sector of chunk 0.
    const uint64_t first = kDeepScanChunkSectors - 1;
    // This record covers two sectors, the last of chunk 0 and the first of chunk 1, so it is only
    // whole if the scan joins bytes across the border.
    PutMftRecord(image, first, 40);
    PutMftRecord(image, first + 2, 41);
    PutMftRecord(image, first + 20, 42);  // within 30 sectors: the same area
    PutMftRecord(image, first + 200, 43);  // a new area
    DiskEntry disk = WriteDisk(image, scratch);
    ProgressContext progress;
    ASSERT_EQ(DeepScan(disk, progress, 0, disk.sizeBytes / 512, nullptr), 1);

    // An area is its first sector and its length in sectors. The third record starts at first + 20
    // and is two sectors long, so the area ends at first + 22 and its count is 22. The next record
    // begins 178 sectors after that end, beyond the joining distance, and makes an area of two
    // sectors.
    EXPECT_EQ(disk.FoundMftAreas, (std::set<FoundMftArea>{{first, 22}, {first + 200, 2}}));
    ASSERT_EQ(disk.partitions.size(), 1u);
    const PartitionEntry& all = disk.partitions.front();
    EXPECT_EQ(all.name, "Partition0");
    EXPECT_EQ(all.kind, fs_kind::kNtfs);
    EXPECT_EQ(all.origin, 1u);
    EXPECT_EQ(all.startSector, 0u);
    // The catch-all entry covers the whole scanned range, not just the stretch where records were
    // seen.
    EXPECT_EQ(all.sectorCount, 3 * kDeepScanChunkSectors);
    EXPECT_EQ(disk.foundFilesName, "Extra Found Files");
}

TEST(DeepScanTest, PartitionScanKeepsToThePartitionAndStopStillEndsWithTheCatchAllEntry) {
    test::ScratchFolder scratch;
    test::DiskImage image(4 * kDeepScanChunkSectors);
    PutMftRecord(image, 1200, 7);
    // Chunks are counted from the partition's start, not the disk's: this record lies 2 chunks −
    // 500 sectors after sector 1000, which is chunk 1 of the scan.
    PutMftRecord(image, 2 * kDeepScanChunkSectors + 500, 8);  // in the partition's chunk 1
    PutMftRecord(image, 3 * kDeepScanChunkSectors + 10, 9);   // past the partition
    DiskEntry disk = WriteDisk(image, scratch);
    PartitionEntry partition;
    partition.startSector = 1000;
    // Ends the partition exactly at sector 3 * kDeepScanChunkSectors, so the record 10 sectors
    // further on must stay unseen.
    partition.sectorCount = 3 * kDeepScanChunkSectors - 1000;
    partition.kind = fs_kind::kNtfs;
    disk.partitions.push_back(partition);

    {
        ProgressContext progress;
        ASSERT_EQ(DeepScan(disk, progress, partition.startSector, partition.sectorCount, &disk.partitions.front()), 1);
        EXPECT_EQ(disk.FoundMftAreas.size(), 2u);
        ASSERT_EQ(disk.partitions.size(), 2u);
        const PartitionEntry& all = disk.partitions.back();
        // One partition was listed before the scan, so the new entry is number 1, where the scan
        // of an empty list gave Partition0.
        EXPECT_EQ(all.name, "Partition1");
        EXPECT_EQ(all.startSector, 1000u);
        EXPECT_EQ(all.sectorCount, partition.sectorCount);
    }
    // Puts the disk back as it was before the first scan; otherwise the areas and the catch-all
    // entry of that run would be mistaken for results of the stopped one.
    disk.FoundMftAreas.clear();
    disk.partitions.resize(1);
    ProgressContext* context = nullptr;
    StopAtChunk sink(context, 1);
    ProgressContext progress(&sink);
    // Closes the circle between sink and context; it has to come before DeepScan, which drives the
    // sink.
    context = &progress;
    // A stopped scan still returns 1 and still adds the catch-all entry for the records it had met
    // by then.
    ASSERT_EQ(DeepScan(disk, progress, partition.startSector, partition.sectorCount, &disk.partitions.front()), 1);
    EXPECT_EQ(disk.FoundMftAreas, (std::set<FoundMftArea>{{1200, 2}})) << "the sweep ended with chunk 0";
    ASSERT_EQ(disk.partitions.size(), 2u);
    EXPECT_EQ(disk.partitions.back().origin, 1u);
}

TEST(DeepScanTest, TwoDirectoriesGiveClusterSizeAndBase) {
    test::ScratchFolder scratch;
    test::DiskImage image(kDeepScanChunkSectors);
    // Clusters 5 and 9 whose "." sectors lie 32 sectors apart: 8 sectors per
    // cluster, cluster 0 at 3000 − 40.
    PutDotSector(image, 3000, 5);
    PutDotSector(image, 3032, 9);
    DiskEntry disk = WriteDisk(image, scratch);
    ProgressContext progress;
    ASSERT_EQ(DeepScan(disk, progress, 0, disk.sizeBytes / 512, nullptr), 1);

    EXPECT_EQ(disk.FoundDirectorySectors, (std::set<uint64_t>{3000, 3032}));
    // A "." sector does not tell the width of the FAT's entries, so the same geometry is expected
    // twice, once as FAT16 and once as FAT32.
    for (FsKind kind : {fs_kind::kFat16, fs_kind::kFat32}) {
        PartitionEntry* p = Find(disk, kind, 1, 2960);
        ASSERT_NE(p, nullptr) << int{kind};
        EXPECT_EQ(p->sectorsPerCluster, 8u);
        EXPECT_EQ(p->clusterBase, 2960u);
        EXPECT_EQ(p->sectorCount, kDeepScanChunkSectors - 2960);
        // The FAT's length follows from the cluster count times the bytes of an entry, 2 or 4, in
        // sectors of 512 bytes. With 2560 clusters, for example, that is 10 sectors for FAT16 and
        // 20 for FAT32. Both divisions round down, and their order matters for the result.
        EXPECT_EQ(p->fatSectors, (kDeepScanChunkSectors - 2960) / 8 * (kind == fs_kind::kFat16 ? 2 : 4) / 512);
    }
    EXPECT_EQ(disk.partitions.size(), 2u) << "nothing else, no catch-all entry without MFT records";
}

// Files found by content are recorded, and the sectors they cover are passed
// over: a signature inside one is no file of its own.
TEST(DeepScanTest, CarvedFilesAreRecordedAndSkipped) {
    test::ScratchFolder scratch;
    test::DiskImage image(kDeepScanChunkSectors);
    auto rar = test::BuildRarArchive({{"a.txt", std::vector<uint8_t>(3000, 'a')}});
    test::CompoundDocumentLayout word;
    word.stream = "WordDocument";
    auto document = test::BuildCompoundDocument(word);
    image.PutBytes(100 * test::kSector, rar);
    image.PutBytes(1000 * test::kSector, document);
    // Starts on a sector border, where a scan that did not pass over the document's sectors would
    // take it for an archive of its own.
    image.PutBytes(1000 * test::kSector + 12 * test::kSector, rar);  // inside the document's stream
    DiskEntry disk = WriteDisk(image, scratch);
    ProgressContext progress;
    ASSERT_EQ(DeepScan(disk, progress, 0, disk.sizeBytes / 512, nullptr), 1);

    // Two files and not three: the archive at sector 1012 belongs to the document. Finds are keyed
    // by start sector, which also gives them their name.
    ASSERT_EQ(disk.FoundFileSectors.size(), 2u);
    EXPECT_EQ(disk.FoundFileSectors.at(100).size, rar.size());
    EXPECT_EQ(disk.FoundFileSectors.at(100).name, "100.rar");
    EXPECT_EQ(disk.FoundFileSectors.at(1000).size, document.size());
    EXPECT_EQ(disk.FoundFileSectors.at(1000).name, "1000.doc");
}

// A movie written around other files (its media data in two pieces with
// them between, as on a fragmented volume) ends where the first of them
// starts, marked as possibly fragmented, and each file inside is found
// whole; a photo in a chunk of a movie's own (a motion-JPEG frame) stays the
// movie's. Tool-made files from the carving fixture, in data of no format.
TEST(DeepScanTest, FilesFoundInsideAMoviesMediaDataEndItThere) {
    const fs::path files = kCarvingFixture / "files";
    if (!fs::exists(files / "clip.mp4")) GTEST_SKIP() << "no carving fixture in " << kCarvingFixture;
    const auto mp4 = test::ReadWholeFile(files / "clip.mp4"), jpeg = test::ReadWholeFile(files / "photo-jfif.jpg"),
               avi = test::ReadWholeFile(files / "clip.avi"), png = test::ReadWholeFile(files / "picture.png");
    test::ScratchFolder scratch;
    // Sizes are in sectors, 2048 to the MiB: 24 << 11 is 24 MiB, and 20 << 11 further down is the
    // sector at 20 MiB.
    test::DiskImage image(24 << 11);
    // Replaces the zeroed bytes with a pattern of the same length, so that the gaps between files
    // are not zeros, which could make a file's end easier to tell.
    image.bytes() = test::PatternBytes(image.sizeBytes(), 9);
    // Rounds up so that the file that follows starts on a sector of its own: 513 bytes take 2
    // sectors.
    auto sectors = [](uint64_t bytes) { return (bytes + 511) / 512; };
    // The movie's first 128 KiB (its header and the start of its media
    // data), then the other files, then the rest of the movie.
    const uint64_t movie = 2048, cut = 128 << 10;
    // The cut is a whole number of sectors: 128 KiB is 256 of them, so the photo starts at 2048 +
    // 256 = 2304, directly after the movie's first piece.
    const uint64_t photo = movie + cut / 512, clip = photo + sectors(jpeg.size()), picture = clip + sectors(avi.size()),
                   rest = picture + sectors(png.size());
    image.PutBytes(movie * 512, std::span(mp4).first(cut));
    image.PutBytes(photo * 512, jpeg);
    image.PutBytes(clip * 512, avi);
    image.PutBytes(picture * 512, png);
    image.PutBytes(rest * 512, std::span(mp4).subspan(cut));
    // Another copy of the AVI holding a photo at a sector of its media data,
    // in a chunk sized for it.
    const uint64_t framed = 20 << 11, frame = 4096;
    std::vector<uint8_t> withFrame = avi;
    // A RIFF chunk has an 8-byte header, a four-character id and a 32-bit little-endian length,
    // before its data. Written 8 bytes ahead of the border, it leaves the JPEG itself at the start
    // of a sector, where the scan looks for signatures. Copying the integer as it lies in memory
    // relies on a little-endian host.
    std::memcpy(withFrame.data() + frame * 512 - 8, "00dc", 4);
    const uint32_t frameBytes = static_cast<uint32_t>(jpeg.size());
    std::memcpy(withFrame.data() + frame * 512 - 4, &frameBytes, 4);
    std::copy(jpeg.begin(), jpeg.end(), withFrame.begin() + frame * 512);
    image.PutBytes(framed * 512, withFrame);
    DiskEntry disk = WriteDisk(image, scratch);
    test::EventRecorder recorder;
    // The third argument receives the events; there is no progress sink here.
    ProgressContext progress(nullptr, nullptr, &recorder);
    ASSERT_EQ(DeepScan(disk, progress, 0, disk.sizeBytes / 512, nullptr), 1);

    struct Expected {
        uint64_t sector;
        uint64_t size;
        std::string name;
        bool fragmented;
    };
    const Expected expected[] = {
        {movie, cut, "2048.mp4", true},
        {photo, jpeg.size(), std::to_string(photo) + ".jpg", false},
        {clip, avi.size(), std::to_string(clip) + ".avi", false},
        {picture, png.size(), std::to_string(picture) + ".png", false},
        {framed, avi.size(), std::to_string(framed) + ".avi", false},
    };
    // Keyed by start sector, so a later event for the same file would replace the earlier size. A
    // file that was not reported reads as size 0 below and fails the comparison.
    std::map<uint64_t, uint64_t> reported;
    for (const FileFoundEvent& event : recorder.Of<FileFoundEvent>()) reported[event.startSector] = event.file.size;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(disk.FoundFileSectors.count(e.sector));
        const FoundFile& found = disk.FoundFileSectors.at(e.sector);
        EXPECT_EQ(found.size, e.size);
        EXPECT_EQ(found.name, e.name);
        EXPECT_EQ(found.possiblyFragmented, e.fragmented);
        EXPECT_EQ(reported[e.sector], e.size) << "reported once its end was known";
    }
    // The frame lies on a sector border at 40960 + 4096 = 45056 and has a valid JPEG start, so
    // only the chunk around it tells that it is part of the movie.
    EXPECT_EQ(disk.FoundFileSectors.count(framed + frame), 0u) << "the frame is the movie's";
}

// An opener a front end hands in serves the disk from memory, with sectors
// that cannot be read: the scan reads through it alone, and reports each file
// and volume it lists and the bad range as it meets them.
TEST(DeepScanTest, ScansThroughTheOpenerItIsHandedAndReportsWhatItMeets) {
    if (!fs::exists(kCarvingFixture / "planted.img")) GTEST_SKIP() << "no carving fixture in " << kCarvingFixture;
    // A path that exists nowhere: were the scan to open the disk by itself instead of through the
    // opener, it would fail.
    const std::string path = "/nonexistent/velmora-memory/planted.img";
    const std::set<uint64_t> bad{100, 101, 102, 103};  // random data before the first planted file
    test::MemoryOpener memory({{path, test::ReadWholeFile(kCarvingFixture / "planted.img")}},
                              [&](const std::vector<uint8_t>& bytes, const std::string& name) {
                                  return std::make_shared<const platform::DeviceHandle>(
                                      std::make_unique<test::FaultySource>(bytes, bad), name);
                              });
    DiskEntry disk;
    disk.path = path;
    disk.sizeBytes = 64 << 20;
    test::EventRecorder recorder;
    ProgressContext progress(nullptr, nullptr, &recorder);
    // Empties the log of read faults, so that the count taken at the end holds only this scan's
    // and not those of an earlier test in the same process.
    platform::TakeReadFaults();
    ASSERT_EQ(DeepScan(disk, progress, 0, disk.sizeBytes / 512, nullptr, memory.Opener()), 1);
    // One entry means that the opener was asked once, for this path and no other.
    EXPECT_EQ(memory.Asked(), std::vector<std::string>{path});

    std::map<uint64_t, std::pair<uint32_t, std::string>> listed, reported;
    for (const auto& [sector, file] : disk.FoundFileSectors) listed[sector] = {file.size, file.name};
    for (const FileFoundEvent& event : recorder.Of<FileFoundEvent>())
        EXPECT_TRUE(reported.emplace(event.startSector, std::pair(event.file.size, event.file.name)).second);
    EXPECT_EQ(reported, listed);
    EXPECT_EQ(listed.at(2048), (std::pair<uint32_t, std::string>(23650, "2048.jpg")));

    auto volumes = recorder.Of<VolumeFoundEvent>();
    // Each volume is announced with its index in the disk's list and in that order, so events and
    // partitions can be compared pairwise. The sizes have to agree before indexing.
    ASSERT_EQ(volumes.size(), disk.partitions.size());
    size_t index = 0;
    for (const PartitionEntry& p : disk.partitions) {
        EXPECT_EQ(volumes[index].index, index);
        EXPECT_EQ(volumes[index++].startSector, p.startSector);
    }

    // The events are taken apart into single sectors, so the check holds however the scan divided
    // its reads. The log taken below, in contrast, must hold the range as one fault of four
    // sectors.
    std::set<uint64_t> badReported;
    for (const platform::ReadFault& fault : recorder.Of<platform::ReadFault>()) {
        EXPECT_EQ(fault.device, path);
        EXPECT_EQ(fault.cause, platform::ReadFaultCause::kUnreadable);
        for (uint64_t s = fault.firstSector; s < fault.firstSector + fault.sectorCount; ++s) badReported.insert(s);
    }
    EXPECT_EQ(badReported, bad);
    auto logged = platform::TakeReadFaults();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].firstSector, 100u);
    EXPECT_EQ(logged[0].sectorCount, 4u);
}

// Serves an image from memory, and maps it from a copy in a file that it cuts
// short right after mapping the window holding sector cutAt: looking at that
// window faults.
class ShrinkingCopySource final : public platform::ByteSource {
public:
    // cut belongs to the test, which reads it after the source is gone; it has to outlive the
    // source.
    ShrinkingCopySource(std::vector<uint8_t> bytes, fs::path copy, uint64_t cutAt, bool& cut)
        : bytes_(std::move(bytes)), copy_(std::move(copy)), cutAt_(cutAt), cut_(cut) {
        // Uses the members, since the parameters were moved from above. The temporary stream
        // closes with this statement, so the copy is complete before it is opened for mapping.
        std::ofstream(copy_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
        fd_ = ::open(copy_.c_str(), O_RDONLY);
    }
    ~ShrinkingCopySource() override { ::close(fd_); }

    // Reads come from memory and never from the file, so they still give the full image after the
    // copy was cut. This is what lets the scan go on after a fault.
    platform::SourceRead ReadAt(uint64_t offset, std::span<uint8_t> buffer) const override {
        if (offset >= bytes_.size()) return {};
        // A read across the end is cut to the bytes that are left: with 100 bytes remaining, a
        // request for 512 gives 100.
        size_t n = std::min<uint64_t>(buffer.size(), bytes_.size() - offset);
        std::memcpy(buffer.data(), bytes_.data() + offset, n);
        return {n, 0};
    }
    std::optional<uint64_t> Size() const override { return bytes_.size(); }
    std::optional<platform::CachedBytes> MapCached(uint64_t offset, size_t length) const override {
        // Guards the test of cut_ and the shrinking together, so that calls from several threads
        // shorten the file once.
        std::lock_guard lock(mutex_);
        if (offset + length > bytes_.size()) return std::nullopt;
        // Maps before cutting, so that the window exists while the file still has its full length.
        // An empty result means the bytes are not in the page cache, and then nothing is cut.
        auto bytes = platform::CachedBytes::MapResident(fd_, offset, length);
        // True when the window [offset, offset + length) holds the whole of sector cutAt_. A
        // window of 1 MiB at offset 0 covers sectors 0 to 2047, so it matches 2047 but not 2048.
        if (bytes && !cut_ && offset / 512 <= cutAt_ && cutAt_ < (offset + length) / 512) {
            // Rounds down to a page border, so offset 10000 cuts the file at 8192. Only pages
            // wholly past the end of a file fault; cut at 10000, the page from 8192 would stay
            // readable, with zeros after the new end, and the scan would take those for data.
            fs::resize_file(copy_, offset - offset % 4096);
            cut_ = true;
        }
        return bytes;
    }

private:
    std::vector<uint8_t> bytes_;
    fs::path copy_;
    uint64_t cutAt_;
    int fd_ = -1;
    mutable std::mutex mutex_;
    bool& cut_;
};

// What a deep scan lists, to compare scans.
std::string Finds(const DiskEntry& disk) {
    // Text rather than a comparison of fields, so a failed check shows both lists. What is not
    // written here, such as cluster sizes, is not compared.
    std::ostringstream out;
    for (const auto& [sector, file] : disk.FoundFileSectors) out << "file " << sector << " " << file.size << " " << file.name << "\n";
    for (const auto& p : disk.partitions)
        out << "volume " << p.kind << " " << p.origin << " " << p.startSector << " " << p.sectorCount << " " << p.label << "\n";
    for (uint64_t sector : disk.FoundDirectorySectors) out << "directory " << sector << "\n";
    for (const auto& area : disk.FoundMftAreas) out << "mft " << area.startSector << " " << area.count << "\n";
    return out.str();
}

// The image of a FAT32 volume (made by mkfs.fat and mtools) holding deleted
// files of every known type, scanned four ways: read; looked at in place from
// the page cache; from memory; and from a mapping whose file shrinks mid-scan,
// after which the scan reads on from where the fault stopped it. All four list
// the same, and none meets a read fault.
TEST(DeepScanTest, CachedBytesLookedAtInPlaceListWhatReadsList) {
    const fs::path imagePath = kCarvingFixture / "fat32.img";
    if (!fs::exists(imagePath)) GTEST_SKIP() << "no carving fixture in " << kCarvingFixture;
    test::ScratchFolder scratch;
    const std::vector<uint8_t> bytes = test::ReadWholeFile(imagePath);  // also into the page cache
    // The middle sector of the image, so that finds on both sides of the fault have to come out
    // right.
    const uint64_t cutAt = bytes.size() / 512 / 2;
    bool cut = false;
    // Each run gets a fresh DiskEntry, so no finds carry over. Only the device made by make
    // differs between the runs; path, size and range stay the same.
    auto scan = [&](std::function<SharedDevice(const std::vector<uint8_t>&)> make) {
        const std::string path = "/nonexistent/velmora-memory/fat32.img";
        test::MemoryOpener opener({{path, bytes}}, [&](const std::vector<uint8_t>& b, const std::string&) { return make(b); });
        DiskEntry disk;
        disk.path = path;
        disk.sizeBytes = bytes.size();
        ProgressContext progress;
        EXPECT_EQ(DeepScan(disk, progress, 0, disk.sizeBytes / 512, nullptr, opener.Opener()), 1);
        return Finds(disk);
    };
    platform::TakeReadFaults();
    const std::string read = scan([](const std::vector<uint8_t>& b) {
        return std::make_shared<const platform::DeviceHandle>(std::make_unique<test::FaultySource>(b, std::set<uint64_t>{}));
    });
    // Makes sure the reference list has something of each sort; otherwise four empty lists would
    // agree as well.
    EXPECT_NE(read.find("file "), std::string::npos);
    EXPECT_NE(read.find("directory "), std::string::npos);
    EXPECT_NE(read.find("volume "), std::string::npos);
    // Leaves out the bytes it is handed and opens the image file itself, whose pages were brought
    // into the cache when it was read above.
    EXPECT_EQ(scan([&](const std::vector<uint8_t>&) {
                  return std::make_shared<const platform::DeviceHandle>(platform::DeviceHandle::OpenReadOnly(imagePath, nullptr));
              }),
              read)
        << "in place from the page cache";
    EXPECT_EQ(scan([](const std::vector<uint8_t>& b) {
                  return std::make_shared<const platform::DeviceHandle>(platform::DeviceHandle::FromBytes(b));
              }),
              read)
        << "in place from memory";
    EXPECT_EQ(scan([&](const std::vector<uint8_t>& b) {
                  return std::make_shared<const platform::DeviceHandle>(
                      std::make_unique<ShrinkingCopySource>(b, scratch.path() / "copy.img", cutAt, cut));
              }),
              read)
        << "from a mapping that faults at sector " << cutAt;
    // A fault in a mapping is made good by reading, so it must not be logged as damage to the
    // disk.
    EXPECT_TRUE(platform::TakeReadFaults().empty());
    // Whether the copy's pages are still cached is up to the system. Without them the last scan is
    // one more run by reads, which is noted instead of failing the test.
    if (!cut) std::cout << "note: the copy was not in the page cache; no mapping faulted\n";
}

// ---------------------------------------------------------------------------
// Volumes made by mkfs.fat and mkntfs.

DiskEntry OpenImage(DiskList& disks, const fs::path& path) {
    platform::OpenError error;
    EXPECT_TRUE(OpenImageFile(disks, path.string(), &error)) << error.message;
    // Returned by value, so the entry can be scanned and kept after the DiskList is gone, as in
    // Scan below.
    return disks.back();
}

class DeepScanFat32Test : public ::testing::Test {
protected:
    void SetUp() override {
        // One image stands for the whole fixture folder. The parameterized tests inherit this
        // check through their base class.
        if (!fs::exists(kFixture / "fat32-noboot.img")) GTEST_SKIP() << "no deep-scan fixture in " << kFixture;
    }
    DiskEntry Scan(const std::string& image) {
        DiskList disks;
        DiskEntry disk = OpenImage(disks, kFixture / image);
        ProgressContext progress;
        EXPECT_EQ(DeepScan(disk, progress, 0, disk.sizeBytes / 512, nullptr), 1);
        return disk;
    }
};

TEST_F(DeepScanFat32Test, VolumeWithItsTableEntryIsNotListedAgain) {
    DiskEntry disk = Scan("fat32-intact.img");
    int atStart = 0;
    // Counts FAT32 entries at the volume's start whatever their origin: the one from the partition
    // table must be there, and the scan must not add a second.
    for (const auto& p : disk.partitions) atStart += p.startSector == 2048 && IsFat32Kind(p.kind);
    EXPECT_EQ(atStart, 1);
}

TEST_F(DeepScanFat32Test, LostPrimaryBootSectorIsFoundByItsBackupOnce) {
    DiskEntry disk = Scan("fat32-backup.img");
    int found = 0;
    for (const auto& p : disk.partitions) {
        if (p.origin != 2) continue;
        ++found;
        EXPECT_EQ(p.kind, fs_kind::kFat32);
        // The volume's own first sector, not the sector in which the backup was found.
        EXPECT_EQ(p.startSector, 2048u);
        EXPECT_EQ(p.sectorCount, 143360u);
        // A FAT label fills 11 bytes, so the six letters are followed by five spaces.
        EXPECT_EQ(p.label, "LOST32     ") << "read with the backup's geometry";
    }
    EXPECT_EQ(found, 1);
}

// Every file of the volume below a folder, saved from the rebuilt partition,
// byte for byte.
struct RebuiltCase {
    std::string image;
    FsKind kind;
    uint32_t sectorsPerCluster;
};

class DeepScanRebuiltTest : public DeepScanFat32Test, public ::testing::WithParamInterface<RebuiltCase> {};

TEST_P(DeepScanRebuiltTest, VolumeWithoutBootSectorsIsRebuiltAndItsFilesRecovered) {
    DiskEntry disk = Scan(GetParam().image);
    // The entry rebuilt from the FATs and a "." sector knows the FAT's size.
    PartitionEntry* rebuilt = nullptr;
    for (auto& p : disk.partitions) {
        // Takes the first entry that fits. A known FAT length tells it from other origin 1
        // entries, such as the catch-all one.
        if (p.origin == 1 && p.kind == GetParam().kind && p.fatSectors != 0 && !rebuilt) rebuilt = &p;
        EXPECT_NE(p.origin, 2u) << "no boot sector is left";
    }
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->sectorsPerCluster, GetParam().sectorsPerCluster);

    platform::OpenError error;
    // The order matters: the reader gives access to the partition, OpenFatVolume builds the tree
    // through it, and only then does TopSaveItems have items to save.
    auto reader = OpenVolume(disk, rebuilt, &error);
    ASSERT_TRUE(reader);
    ProgressContext progress;
    ASSERT_TRUE(OpenFatVolume(*rebuilt, disk, *reader, IsFat32Kind(rebuilt->kind), progress));
    test::ScratchFolder target;
    SaveOptions options = test::WithTarget(target.path().string());
    SaveResult result = SaveItems(disk, rebuilt, *reader, TopSaveItems(disk, rebuilt), options, progress);
    ASSERT_EQ(result.status, SaveStatus::kDone);

    // Folders come back under a name of their own; match files by content.
    std::map<std::string, std::vector<uint8_t>> saved;
    for (const auto& entry : fs::recursive_directory_iterator(target.path())) {
        // Keyed by bare file name, which disregards the renamed folders but requires that the
        // names in the fixture are unique across them.
        if (entry.is_regular_file()) saved[entry.path().filename().string()] = test::ReadWholeFile(entry.path());
    }
    for (const auto& entry : fs::recursive_directory_iterator(kFixture / "files")) {
        if (!entry.is_regular_file()) continue;
        std::string name = entry.path().filename().string();
        if (name == "top.txt") continue;  // in the root folder, which no "." sector names
        std::string upper = name;
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which bytes above 0x7F are where char is signed.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // A file kept under its short name alone comes back in upper case, so that spelling is
        // tried when the original one is absent.
        auto it = saved.count(name) ? saved.find(name) : saved.find(upper);
        ASSERT_NE(it, saved.end()) << name;
        EXPECT_EQ(it->second, test::ReadWholeFile(entry.path())) << name;
    }
}

// "path kind size first cluster" of a node, as `ls --json` gives them.
std::string TreeEntry(const std::string& path, int kind, uint64_t size, uint64_t id) {
    return path + " " + std::to_string(kind) + " " + std::to_string(size) + " " + std::to_string(id);
}

// Browsed after the scan, saved, then loaded again by velmora-cli, every
// rebuilt volume lists the same tree: the file does not keep the length of
// its FAT, which is found again.
TEST_P(DeepScanRebuiltTest, EveryRebuiltVolumeListsTheSameTreeFromTheSavedScan) {
    DiskEntry disk = Scan(GetParam().image);
    std::map<std::string, std::vector<std::string>> before;
    int fromFolderPairs = 0;
    for (auto& p : disk.partitions) {
        // Keeps the rebuilt FAT volumes only: entries from boot sectors have another origin, and
        // kinds without a FAT have an entry width of 0.
        if (p.origin != 1 || FatEntryWidth(p.kind) == 0) continue;
        // An entry computed from a pair of "." sectors starts at its cluster base, as with 2960 in
        // the hand-built test above, so the comparison counts those entries.
        fromFolderPairs += p.clusterBase == p.startSector;
        auto reader = OpenVolume(disk, &p, nullptr);
        ASSERT_TRUE(reader);
        ProgressContext progress;
        ASSERT_TRUE(OpenFatVolume(p, disk, *reader, IsFat32Kind(p.kind), progress)) << p.name;
        auto& entries = before[p.name];
        const FatTree& tree = test::FatOf(p);
        for (const FatNode* top : tree.Tops()) {
            // The root is recorded even when it is empty, other tops only when they have children.
            // The lists are compared whole, so this choice has to match what the command line
            // lists.
            if (top != &tree.root && top->children.empty()) continue;
            auto add = [&](const FatNode& n) {
                entries.push_back(TreeEntry(TreeNodePath(n), static_cast<int>(n.Kind()), n.size, n.firstCluster));
            };
            add(*top);
            WalkBelow(*top, 0, [&](const FatNode& n, int) -> std::optional<int> {
                add(n);
                return 0;
            });
        }
    }
    EXPECT_GT(fromFolderPairs, 0);
    // More names than folder pairs means that at least one volume was rebuilt in another way, so
    // both ways are covered by the comparison.
    EXPECT_GT(before.size(), static_cast<size_t>(fromFolderPairs)) << "and some from their FAT copies";

    test::ScratchFolder scratch;
    const std::string scan = (scratch.path() / "scan.qmx_scn").string();
    ASSERT_TRUE(SaveScanResult(disk, scan));
    for (const auto& [name, entries] : before) {
        // Runs as a command with nothing but the image and the saved scan, so the trees have to be
        // rebuilt from what the file holds.
        auto result = test::RunVelmoraCli({"--json", "ls", "--image", (kFixture / GetParam().image).string(), "--load-scan",
                                           scan, "--part", name, "--recursive"});
        ASSERT_EQ(result.exitStatus, 0) << name << ": " << result.err;
        std::vector<std::string> after;
        auto listed = test::ParseCliJson(result.out);
        for (const auto& e : listed["entries"]) {
            std::string path = e["path"];
            // Entries are compared only below the two top names that trees use, the root directory
            // and the scattered directories.
            if (path.rfind("根目录", 0) != 0 && path.rfind("零散目录", 0) != 0) continue;  // carved files
            after.push_back(TreeEntry(path, e["nodeKind"], e["size"], e["id"]));
        }
        // Compares vectors, so the order of the entries has to be the same too, not just their
        // set.
        EXPECT_EQ(after, entries) << name;
    }
}

// The suffix of each test name is the first five characters of the image name, fat32 or fat16:
// googletest does not accept the "-" and "." of the full name.
INSTANTIATE_TEST_SUITE_P(Fat, DeepScanRebuiltTest,
                         ::testing::Values(RebuiltCase{"fat32-noboot.img", fs_kind::kFat32, 2},
                                           RebuiltCase{"fat16-noboot.img", fs_kind::kFat16, 4}),
                         [](const auto& info) { return info.param.image.substr(0, 5); });

TEST(DeepScanNtfsTest, VolumeWithoutItsFirstSectorIsFoundByItsBackupAndBrowsed) {
    if (!fs::exists(kNtfsFixture / "volume.img") || fs::exists(kNtfsFixture / "SKIPPED"))
        GTEST_SKIP() << "no NTFS fixture with files in " << kNtfsFixture;
    test::ScratchFolder scratch;
    fs::path image = scratch.path() / "disk.img";
    const uint64_t start = 2048;
    {
        auto volume = test::ReadWholeFile(kNtfsFixture / "volume.img");
        // Blanks the boot sector. NTFS keeps a copy of it in the volume's last sector, which is
        // now the only one left.
        std::fill(volume.begin(), volume.begin() + 512, uint8_t{0});
        std::ofstream out(image, std::ios::binary);
        // Seeking past the start of a new file leaves a gap that reads as zeros, so the volume
        // begins 1 MiB into the disk with no partition table before it.
        out.seekp(static_cast<std::streamoff>(start * 512));
        out.write(reinterpret_cast<const char*>(volume.data()), static_cast<std::streamsize>(volume.size()));
        // Zeros after the volume, so that its last sector, the backup, is not also the disk's
        // last.
        std::vector<char> tail(1 << 20);
        out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
    DiskList disks;
    DiskEntry disk = OpenImage(disks, image);
    uint64_t volumeSectors = fs::file_size(kNtfsFixture / "volume.img") / 512;
    ProgressContext progress;
    ASSERT_EQ(DeepScan(disk, progress, 0, disk.sizeBytes / 512, nullptr), 1);

    PartitionEntry* found = Find(disk, fs_kind::kNtfs, 2, start);
    ASSERT_NE(found, nullptr);
    // Start and total fit together: for a volume of 1000 sectors at 2048, the backup lies at 3047
    // and the total says 999, and 3047 − 999 gives 2048 again.
    EXPECT_EQ(found->sectorCount, volumeSectors - 1) << "the boot sector's total, which leaves out the backup";
    EXPECT_EQ(found->label, "VelmoraTest") << "read with the backup's geometry";
    ASSERT_FALSE(disk.FoundMftAreas.empty());
    PartitionEntry* all = Find(disk, fs_kind::kNtfs, 1, 0);
    ASSERT_NE(all, nullptr) << "the catch-all entry";

    // Browsed from the records the scan found, both lists hold the volume's files.
    for (PartitionEntry* p : {found, all}) {
        auto reader = OpenVolume(disk, p, nullptr);
        ASSERT_TRUE(reader);
        ASSERT_TRUE(OpenNtfsVolume(disk, *p, *reader, progress)) << p->name;
        std::set<std::string> names;
        // Looks at the root's direct children only, which is where readme.txt has to appear.
        for (const auto& child : test::NtfsOf(*p).root.children) names.insert(child.name);
        EXPECT_TRUE(names.count("readme.txt")) << p->name << ": " << names.size() << " names";
    }
}

}  // namespace
}  // namespace velmora
