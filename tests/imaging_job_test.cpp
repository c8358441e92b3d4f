// The imaging job on devices in memory that fail, stall or refuse writes
// where a test says: chunk and sector copies, spaces and rows for bad
// sectors, buffers of given-up requests never reused, stop, refusals.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "imaging/imaging_job.h"
#include "platform/message_hook.h"
#include "support/fat_volume.h"

namespace velmora {
namespace {

using platform::IoBuffer;
using platform::TimedIo;

// Runs RunImagingJob against devices whose storage is a plain vector, so faults strike at exact
// sectors and no test waits for a real timeout. The fixture owns the source and copy bytes and the
// fault settings; Run hands them to new MemoryDevice objects through the open and create
// callbacks, and collects messages, reported sectors and write-back ranges on the way. A test
// therefore calls SetSource and sets its faults before Run, then compares the result and the copy
// with what Expected or the source says. The last test needs no device and checks only how
// descriptions resolve to byte ranges.
class MemoryDevice final : public platform::TimedDevice {
public:
    // Keeps a reference, so the vector must outlive the device. In return the written bytes stay
    // in the test's own vector after the device is gone.
    explicit MemoryDevice(std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    // One faulty sector fails the whole request with no bytes delivered, so the good sectors
    // around it can only be had through smaller reads. The time limit is ignored: a stall is
    // reported at once as ETIMEDOUT.
    TimedIo ReadAt(uint64_t offset, const IoBuffer& buffer, size_t length, std::chrono::milliseconds) override {
        ScribbleOnGivenUp();
        // Visits each sector the request touches, even partly: 1 MiB at offset 1048576 covers
        // sectors 2048 to 4095. The lowest faulty one decides the error.
        for (uint64_t s = offset / 512; s * 512 < offset + length; ++s) {
            if (bad.count(s)) return {0, EIO};
            if (stalled.count(s)) {
                // Given up on by the caller, but may still be written into.
                givenUp_.push_back(buffer);
                return {0, ETIMEDOUT};
            }
        }
        // A read across the end is cut short without an error: asking for 1 MiB at 3 MiB of a
        // source of 3 MiB + 1536 bytes gives 1536. The test for an offset past the end keeps the
        // unsigned subtraction from wrapping.
        uint64_t n = offset >= bytes_.size() ? 0 : std::min<uint64_t>(length, bytes_.size() - offset);
        std::copy_n(bytes_.begin() + static_cast<ptrdiff_t>(offset), n, buffer->begin());
        return {n, 0};
    }

    TimedIo WriteAt(uint64_t offset, const IoBuffer& buffer, size_t length, std::chrono::milliseconds) override {
        ScribbleOnGivenUp();
        // With the limit at 1048676, a 1 MiB write at 1048576 stores 100 bytes and reports success
        // for those; only the next write, starting at the limit, gets the error. A write ending
        // exactly on the limit goes through whole.
        if (failWritesFrom && offset + length > *failWritesFrom) {
            if (offset >= *failWritesFrom) return {0, failError};
            length = *failWritesFrom - offset;  // cut short, as a file system running out of room does
        }
        // The vector grows to the end of the furthest write and never shrinks, so its size tells
        // how far the job wrote; a gap before the offset is filled with zeros.
        if (bytes_.size() < offset + length) bytes_.resize(offset + length);
        std::copy_n(buffer->begin(), length, bytes_.begin() + static_cast<ptrdiff_t>(offset));
        ++writes;
        return {length, 0};
    }

    void StartWriteBack(uint64_t offset, uint64_t length, std::chrono::milliseconds) override {
        // Null on source devices, which record nothing.
        if (writeBacks) writeBacks->push_back({offset, length});
    }
    bool Flush() override { return true; }
    std::optional<uint64_t> Size() const override { return bytes_.size(); }

    // Numbers of 512-byte sectors counted from the start of the device, even when the job copies a
    // partition.
    std::set<uint64_t> bad, stalled;
    // A byte offset, not a sector number, so that a write can be cut in the middle of a sector.
    // Empty means every write succeeds.
    std::optional<uint64_t> failWritesFrom;
    int failError = EIO;
    size_t writes = 0;
    std::vector<std::pair<uint64_t, uint64_t>>* writeBacks = nullptr;

private:
    // A late completion of a request given up on.
    void ScribbleOnGivenUp() {
        // Runs at the start of each read and write of this device. Data the job still held in a
        // given-up buffer at the next source read would turn into 0xEE and, once written, show up
        // in the copy.
        for (auto& buffer : givenUp_) std::fill(buffer->begin(), buffer->end(), uint8_t{0xEE});
    }
    std::vector<uint8_t>& bytes_;
    std::vector<IoBuffer> givenUp_;
};

class ImagingJobTest : public ::testing::Test {
protected:
    // Adds a source disk with one partition reaching to its end, and a target listed as 64 MiB. It
    // appends to disks, so a test that calls it in a loop must clear the list first.
    void SetSource(uint64_t size, uint64_t partitionStart = 0) {
        source = test::PatternBytes(size, 7);
        DiskEntry disk;
        disk.path = "memory:source";
        disk.vendorId = "source.img";
        disk.sizeBytes = size;
        PartitionEntry partition;
        partition.name = "Partition0";
        partition.startSector = partitionStart;
        // Rounds down to whole sectors: a size of 3000 gives 5, while the disk entry keeps all
        // 3000 bytes.
        partition.sectorCount = (size / 512) - partitionStart;
        disk.partitions.push_back(partition);
        disks.push_back(disk);
        DiskEntry target;
        target.path = "memory:target";
        target.vendorId = "target.img";
        target.sizeBytes = 64 << 20;
        disks.push_back(target);
    }

    // Takes the job by value because it may fill in the target name. Only shown is cleared between
    // runs; reported, writeBacks and progress carry over within a test.
    ImagingResult Run(ImagingJob job) {
        ImagingDevices devices;
        devices.openSource = [&](const std::string&, platform::OpenError*) {
            auto device = std::make_unique<MemoryDevice>(source);
            // The faults are copied when the device is opened, so changing the fixture's sets
            // later has no effect on a device already open.
            device->bad = bad;
            device->stalled = stalled;
            return device;
        };
        // Serves both modes: a disk target and a created file end up in the same copy vector,
        // which is not emptied on opening.
        auto makeTarget = [&](const std::string&, platform::OpenError*) {
            auto device = std::make_unique<MemoryDevice>(copy);
            device->failWritesFrom = failWritesFrom;
            device->failError = failError;
            device->writeBacks = &writeBacks;
            return device;
        };
        devices.openTarget = makeTarget;
        devices.createFile = [&](const std::string& path, bool, platform::OpenError* error) {
            return makeTarget(path, error);
        };
        // The name also appears in error texts, where FailedWriteEndsTheJobAsFailedAndSaysWhy
        // expects it.
        if (job.targetFile.empty() && job.mode == ImagingMode::kToFile) job.targetFile = "memory:file";
        shown.clear();
        // The hook captures the fixture and outlives this call unless removed, so it is set back
        // to null once the job returns.
        platform::SetMessageHook([&](const std::string& caption, const std::string& text) { shown.push_back(caption + "|" + text); });
        ImagingResult result = RunImagingJob(disks, job, progress, [&](const BadSector& s) {
            reported.push_back(s.sector);
            // Asks for the stop from inside the job's own callback, which fixes the moment to the
            // sector just reported and needs no second thread.
            if (stopAtFirstBad) progress.RequestStop();
        }, devices);
        platform::SetMessageHook(nullptr);
        return result;
    }

    // Builds the wanted copy of a source range. Sector numbers count from the start of the disk,
    // so from is subtracted: sector 2155 in a copy starting at byte 51200 is blanked at 1103360 -
    // 51200 = 1052160.
    std::vector<uint8_t> Expected(uint64_t from, uint64_t length) const {
        std::vector<uint8_t> out(source.begin() + static_cast<ptrdiff_t>(from),
                                 source.begin() + static_cast<ptrdiff_t>(from + length));
        for (uint64_t s : bad)
            if (s * 512 >= from && s * 512 < from + length) std::fill_n(out.begin() + static_cast<ptrdiff_t>(s * 512 - from), 512, 0x20);
        for (uint64_t s : stalled)
            if (s * 512 >= from && s * 512 < from + length) std::fill_n(out.begin() + static_cast<ptrdiff_t>(s * 512 - from), 512, 0x20);
        return out;
    }

    DiskList disks;
    std::vector<uint8_t> source, copy;
    std::set<uint64_t> bad, stalled;
    std::optional<uint64_t> failWritesFrom;
    int failError = EIO;
    bool stopAtFirstBad = false;
    std::vector<uint64_t> reported;
    std::vector<std::string> shown;
    std::vector<std::pair<uint64_t, uint64_t>> writeBacks;
    ProgressContext progress;
};

TEST_F(ImagingJobTest, CopiesSourcesOfEverySizeWhole) {
    // Whole chunks only, less than a chunk with a broken last sector (3000 = 5 * 512 + 440), a
    // single sector, and whole chunks plus a remainder.
    for (uint64_t size : {uint64_t{2} << 20, uint64_t{3000}, uint64_t{512}, (uint64_t{3} << 20) + 1536}) {
        SCOPED_TRACE(size);
        disks.clear();
        // Without this the 3000-byte case would keep the tail of the 2 MiB copy before it, since
        // the target never shrinks.
        copy.clear();
        SetSource(size);
        ImagingJob job;
        job.sourceDescription = "source.img";
        ImagingResult result = Run(job);
        EXPECT_EQ(result.status, ImagingStatus::kDone);
        EXPECT_EQ(result.bytesCopied, size);
        EXPECT_TRUE(copy == source);
        EXPECT_TRUE(result.badSectors.empty());
        EXPECT_EQ(shown, std::vector<std::string>{"|镜像完毕"});
    }
}

TEST_F(ImagingJobTest, UnreadableSectorBecomesSpacesAndARow) {
    SetSource(4 << 20, 100);
    bad = {100 + 2048 + 7};  // in the partition's chunk 1, numbered on the disk
    ImagingJob job;
    job.sourceDescription = "source.img,Partition0";
    ImagingResult result = Run(job);
    EXPECT_EQ(result.status, ImagingStatus::kDone);
    ASSERT_EQ(result.badSectors.size(), 1u);
    EXPECT_EQ(result.badSectors[0].label, "第1个坏扇区");
    EXPECT_EQ(result.badSectors[0].sector, 100u + 2048 + 7);
    EXPECT_EQ(reported, (std::vector<uint64_t>{100 + 2048 + 7}));
    uint64_t length = source.size() - 100 * 512;
    // Sectors replaced by spaces count as copied, so the total is the full partition: 4194304 -
    // 51200 = 4143104 bytes.
    EXPECT_EQ(result.bytesCopied, length);
    EXPECT_TRUE(copy == Expected(100 * 512, length));
}

TEST_F(ImagingJobTest, StalledSectorIsGivenUpAndItsBufferNeverReused) {
    SetSource((3 << 20) + 1536);
    stalled = {2048 + 1, 3 * 2048 + 2};  // one in a chunk, one in the remainder
    bad = {10};
    ImagingJob job;
    job.sourceDescription = "source.img";
    ImagingResult result = Run(job);
    EXPECT_EQ(result.status, ImagingStatus::kDone);
    std::vector<uint64_t> sectors;
    for (const BadSector& s : result.badSectors) sectors.push_back(s.sector);
    // Failed and timed-out sectors share one list in disk order, and the labels count along it.
    // Sector 6146 is the very last of this source.
    EXPECT_EQ(sectors, (std::vector<uint64_t>{10, 2048 + 1, 3 * 2048 + 2}));
    EXPECT_EQ(result.badSectors[2].label, "第3个坏扇区");
    // Late writes into given-up buffers (0xEE) show nowhere in the copy.
    EXPECT_TRUE(copy == Expected(0, source.size()));
}

TEST_F(ImagingJobTest, StopDuringTheSectorCopyEndsAfterThatSector) {
    SetSource(2 << 20);
    bad = {2048 + 5};
    stopAtFirstBad = true;
    ImagingJob job;
    job.sourceDescription = "source.img";
    ImagingResult result = Run(job);
    EXPECT_EQ(result.status, ImagingStatus::kStopped);
    // Sectors 0 to 2053 are in the copy, the bad one included as spaces: 2054 * 512 = 1051648
    // bytes.
    EXPECT_EQ(result.bytesCopied, (2048 + 6) * 512u);
    // Names the first sector not copied, one past the bad one.
    EXPECT_EQ(result.stoppedAtSector, 2048u + 6);
    EXPECT_EQ(copy.size(), (2048 + 6) * 512u);
    EXPECT_TRUE(shown.empty());  // no "镜像完毕"
}

// A write cut short is written on until the target says why; a full target
// says so instead of blaming bad sectors, and nothing is shown from the job:
// the front end shows the result's message once.
TEST_F(ImagingJobTest, FailedWriteEndsTheJobAsFailedAndSaysWhy) {
    struct Case {
        int error;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {EIO, "磁盘有坏道，请重新选择目标文件"},
             {ENOSPC, "the target is full: memory:file (No space left on device)"},
             {EDQUOT, "the target is full: memory:file (Disk quota exceeded)"},
         }) {
        SCOPED_TRACE(c.error);
        disks.clear();
        copy.clear();
        SetSource(3 << 20);
        failWritesFrom = (1 << 20) + 100;
        failError = c.error;
        ImagingJob job;
        job.sourceDescription = "source.img";
        ImagingResult result = Run(job);
        EXPECT_EQ(result.status, ImagingStatus::kWriteFailed);
        EXPECT_EQ(result.message, c.message);
        // The 100 bytes of the cut-short write are in the target but not in this count, which
        // stands at the end of the last chunk written whole.
        EXPECT_EQ(result.bytesCopied, 1u << 20);
        EXPECT_EQ(copy.size(), (1u << 20) + 100);
        EXPECT_TRUE(shown.empty());
    }
}

// Write-out of the copy is started as it goes, a stretch at a time, at the
// target's own offsets.
TEST_F(ImagingJobTest, ToDiskAtATargetStartSector) {
    SetSource(40 << 20);
    // Filled to the full 64 MiB beforehand so that the bytes just before and just after the copied
    // range exist and can be seen to stay zero.
    copy.assign(64 << 20, 0);
    ImagingJob job;
    job.mode = ImagingMode::kToDisk;
    job.sourceDescription = "source.img";
    job.targetDescription = "target.img";
    job.targetStartSector = 1000;
    ASSERT_EQ(Run(job).status, ImagingStatus::kDone);
    EXPECT_TRUE(std::equal(source.begin(), source.end(), copy.begin() + 1000 * 512));
    EXPECT_EQ(copy[1000 * 512 - 1], 0);
    EXPECT_EQ(copy[1000 * 512 + source.size()], 0);
    const uint64_t start = 1000 * 512, stretch = 16 << 20;
    // The 40 MiB give two full stretches, at 512000 and 17289216; the last 8 MiB fall short of a
    // stretch and get no call of their own.
    EXPECT_EQ(writeBacks, (std::vector<std::pair<uint64_t, uint64_t>>{{start, stretch}, {start + stretch, stretch}}));
}

TEST_F(ImagingJobTest, RefusedBeforeAnythingIsWritten) {
    SetSource(1 << 20);
    DiskEntry group;
    group.path = "Group1";
    group.vendorId = "Group1";
    group.entryKind = kGroupEntryKind;
    group.sizeBytes = 1 << 30;
    disks.push_back(group);
    struct Case {
        const char* name;
        ImagingMode mode;
        const char* source;
        uint64_t sourceStart;
        const char* target;
        uint64_t targetStart;
    };
    // Two rows sit on a limit. A 1 MiB source has sectors 0 to 2047, so start 2048 leaves nothing
    // to copy. The 64 MiB target has 64 << 11 = 131072 sectors, and starting 100 before its end
    // leaves 51200 bytes for 1 MiB.
    for (const Case& c : std::vector<Case>{
             {"unknown source", ImagingMode::kToFile, "nothing", 0, "", 0},
             {"group source", ImagingMode::kToFile, "Group1", 0, "", 0},
             {"group target", ImagingMode::kToDisk, "source.img", 0, "Group1", 0},
             {"start past the end", ImagingMode::kToFile, "source.img", 2048, "", 0},
             {"target too small", ImagingMode::kToDisk, "source.img", 0, "target.img", (64 << 11) - 100},
             {"unknown target", ImagingMode::kToDisk, "source.img", 0, "nothing", 0},
         }) {
        SCOPED_TRACE(c.name);
        ImagingJob job;
        job.mode = c.mode;
        job.sourceDescription = c.source;
        job.sourceStartSector = c.sourceStart;
        job.targetDescription = c.target;
        job.targetStartSector = c.targetStart;
        copy.clear();
        ImagingResult result = Run(job);
        EXPECT_EQ(result.status, ImagingStatus::kRefused);
        EXPECT_FALSE(result.message.empty());
        // Any write of data would have made the vector grow, so an empty one shows the refusal
        // came first.
        EXPECT_TRUE(copy.empty());
    }
}

TEST(ImagingDescriptionTest, NamesADiskOrOneOfItsPartitions) {
    DiskList disks(1);
    DiskEntry& disk = disks.front();
    disk.path = "/dev/sdz";
    disk.vendorId = "ACME,";  // a comma inside the key
    disk.productId = "Disk";
    disk.sizeBytes = 1 << 30;
    PartitionEntry a, b;
    a.name = "Partition0";
    a.startSector = 2048;
    a.sectorCount = 4096;
    b.name = "Partition1";
    b.driveLetter = "/mnt/data";
    b.startSector = 8192;
    b.sectorCount = 100;
    disk.partitions = {a, b};
    // The tests append the partition to this key, so the description holds more than one comma and
    // cutting it at the first would miss the disk.
    std::string key = DiskKey(disk);
    auto whole = ResolveDescription(disks, key);
    EXPECT_EQ(whole.path, "/dev/sdz");
    EXPECT_EQ(whole.sizeBytes, 1u << 30);
    auto first = ResolveDescription(disks, key + ",Partition0");
    // A partition resolves to a byte range on its disk: sector 2048 becomes base 1048576, and 4096
    // sectors become 2097152 bytes.
    EXPECT_EQ(first.baseBytes, 2048u * 512);
    EXPECT_EQ(first.sizeBytes, 4096u * 512);
    // Partition1 can be named by its mount path as well as by its name.
    EXPECT_EQ(ResolveDescription(disks, key + ",/mnt/data").baseBytes, 8192u * 512);
    EXPECT_EQ(ResolveDescription(disks, key + ",Partition1").sizeBytes, 100u * 512);
    // An empty path is the sign that nothing matched, both for an unknown partition on a known
    // disk and for an unknown disk.
    EXPECT_TRUE(ResolveDescription(disks, key + ",Partition9").path.empty());
    EXPECT_TRUE(ResolveDescription(disks, "other").path.empty());
}

}  // namespace
}  // namespace velmora
