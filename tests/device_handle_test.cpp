#include "platform/device_handle.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/cli_runner.h"
#include "support/faulty_source.h"

namespace velmora::platform {
namespace {

// A file read into pieces in one request: the bytes land in turn, and what
// lies past the file's end reads as zero, in the file and in memory alike.
TEST(DeviceHandleTest, PiecesFillInTurnAndZeroPastTheEnd) {
    test::ScratchFolder folder;
    auto path = folder.path() / "device.img";
    std::vector<uint8_t> bytes(10000);
    // Neighbouring bytes differ by 7, so a piece filled from one byte too early or too late does
    // not match.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 10000);

    OpenError error;
    DeviceHandle file = DeviceHandle::OpenReadOnly(path.string(), &error);
    ASSERT_TRUE(file.IsOpen()) << error.message;
    DeviceHandle memory = DeviceHandle::FromBytes(bytes);
    for (const DeviceHandle* device : {&file, &memory}) {
        std::vector<uint8_t> a(3000, 0xEE), b(5000, 0xEE), c(4000, 0xEE);
        std::vector<std::span<uint8_t>> pieces = {a, b, c};
        // The pieces ask for 3000 + 5000 + 4000 = 12000 bytes from 1000 on, but the data ends at
        // 10000. So 9000 bytes count as read: a and b are full, c gets its first 1000, and its
        // last 3000 are zeroed.
        EXPECT_EQ(device->ReadPiecesAt(1000, pieces).bytes, 9000u);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), bytes.begin() + 1000));
        EXPECT_TRUE(std::equal(b.begin(), b.end(), bytes.begin() + 4000));
        EXPECT_TRUE(std::equal(c.begin(), c.begin() + 1000, bytes.begin() + 9000));
        EXPECT_EQ(std::vector<uint8_t>(c.begin() + 1000, c.end()), std::vector<uint8_t>(3000, 0));

        std::vector<uint8_t> past(512, 0xEE);
        std::vector<std::span<uint8_t>> beyond = {past};
        // A read wholly past the end is no error: it counts 0 bytes and still clears the buffer.
        EXPECT_EQ(device->ReadPiecesAt(20000, beyond).bytes, 0u);
        EXPECT_EQ(past, std::vector<uint8_t>(512, 0));
    }
}


// A read that fails is tried sector by sector: exactly the bad sectors are
// missing (zero, and named with their cause), every other byte is the disk's,
// and the faults are recorded for the front end.
TEST(DeviceHandleTest, FailedReadsLoseOnlyTheirBadSectorsAndSayWhy) {
    struct Case {
        const char* what;
        // The request is in bytes and need not start on a sector border, while bad and stalled
        // hold sector numbers of the disk.
        uint64_t diskSectors, offset, length;
        std::set<uint64_t> bad, stalled;
        std::vector<ReadGap> gaps;  // offsets from the request's start
        // Numbered by sectors of the disk, unlike the gaps. With offset 100, bad sector 3 is a gap
        // at 3 * 512 - 100 = 1436 but a fault at sector 3. Running past the end makes a gap and no
        // fault.
        std::vector<ReadFault> faults;
    };
    using C = ReadFaultCause;
    const Case cases[] = {
        {"healthy", 400, 1000, 100000, {}, {}, {}, {}},
        {"one bad sector", 400, 0, 256 * 512, {10}, {}, {{10 * 512, 512, C::kUnreadable}},
         {{"faulty", 10, 1, C::kUnreadable}}},
        {"bad runs in two retry blocks, request not sector-aligned", 400, 100, 300 * 512, {3, 4, 200},
         {}, {{3 * 512 - 100, 1024, C::kUnreadable}, {200 * 512 - 100, 512, C::kUnreadable}},
         {{"faulty", 3, 2, C::kUnreadable}, {"faulty", 200, 1, C::kUnreadable}}},
        {"past the end of a truncated image", 100, 90 * 512, 20 * 512, {}, {}, {{10 * 512, 10 * 512, C::kPastEnd}}, {}},
        {"bad sector, then the end", 100, 90 * 512, 20 * 512, {95}, {},
         {{5 * 512, 512, C::kUnreadable}, {10 * 512, 10 * 512, C::kPastEnd}}, {{"faulty", 95, 1, C::kUnreadable}}},
        {"a stall gives up the rest at once", 400, 0, 64 * 512, {}, {20, 30},
         {{20 * 512, 44 * 512, C::kStalled}}, {{"faulty", 20, 44, C::kStalled}}},
    };
    for (const Case& c : cases) {
        // Drops what earlier cases or tests left in the log, so the faults compared below belong
        // to this case.
        TakeReadFaults();
        std::vector<uint8_t> disk(c.diskSectors * 512);
        for (size_t i = 0; i < disk.size(); ++i) disk[i] = static_cast<uint8_t>(i * 7 + 1);
        auto owned = std::make_unique<test::FaultySource>(disk, c.bad, c.stalled);
        // The handle takes over the source, so this plain pointer is kept for asking the request
        // count. It stays valid as long as device lives.
        const test::FaultySource* source = owned.get();
        DeviceHandle device(std::move(owned), "faulty");
        std::vector<uint8_t> buffer(c.length, 0xEE);
        ReadResult result = device.ReadAt(c.offset, buffer);

        uint64_t missing = 0;
        // The sizes are asserted first because the loop indexes both lists.
        ASSERT_EQ(result.gaps.size(), c.gaps.size()) << c.what;
        for (size_t i = 0; i < c.gaps.size(); ++i) {
            EXPECT_EQ(result.gaps[i].offset, c.gaps[i].offset) << c.what << " gap " << i;
            EXPECT_EQ(result.gaps[i].length, c.gaps[i].length) << c.what << " gap " << i;
            EXPECT_EQ(result.gaps[i].cause, c.gaps[i].cause) << c.what << " gap " << i;
            missing += c.gaps[i].length;
        }
        // Bytes in a gap do not count as read. For the stall, 64 sectors less the 44 given up
        // leave 20 * 512.
        EXPECT_EQ(result.bytes, c.length - missing) << c.what;
        for (uint64_t i = 0; i < c.length; ++i) {
            bool inGap = false;
            for (const auto& gap : c.gaps) inGap = inGap || (i >= gap.offset && i < gap.offset + gap.length);
            uint8_t expected = inGap ? 0 : static_cast<uint8_t>((c.offset + i) * 7 + 1);
            // ASSERT ends the test at the first wrong byte, where EXPECT could print a message for
            // each of many thousands.
            ASSERT_EQ(buffer[i], expected) << c.what << " at byte " << i;
        }
        auto faults = TakeReadFaults();
        ASSERT_EQ(faults.size(), c.faults.size()) << c.what;
        for (size_t i = 0; i < faults.size(); ++i) {
            EXPECT_EQ(faults[i].device, c.faults[i].device);
            EXPECT_EQ(faults[i].firstSector, c.faults[i].firstSector) << c.what;
            EXPECT_EQ(faults[i].sectorCount, c.faults[i].sectorCount) << c.what;
            EXPECT_EQ(faults[i].cause, c.faults[i].cause) << c.what;
        }
        // One bad sector costs a retry of its block, not of the whole rest.
        if (c.bad.size() == 1 && c.gaps.size() == 1) {
            // One request for the whole range, 128 for the single sectors of the bad block and one
            // for the other block: 130, where trying all 256 sectors singly would take 257.
            EXPECT_LE(source->Requests(), 1 + 128 + 1) << c.what;
        }
    }
}

// Cached bytes of an image file are seen in place, as reads would give them;
// bytes not in the page cache are not mapped, and a block of memory is seen
// as it is. A mapping whose file shrinks under it faults: a visit then ends
// early with false, while the same fault outside a visit still ends the
// process as it would have.
TEST(DeviceHandleTest, CachedBytesAreSeenInPlaceAndAShrunkFileEndsTheVisit) {
    test::ScratchFolder folder;
    auto path = folder.path() / "device.img";
    std::vector<uint8_t> bytes(1 << 20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 4096);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    OpenError error;
    DeviceHandle file = DeviceHandle::OpenReadOnly(path.string(), &error);
    ASSERT_TRUE(file.IsOpen()) << error.message;
    file.ReadBytes(0, bytes.size());  // into the page cache
    DeviceHandle memory = DeviceHandle::FromBytes(bytes);

    for (const DeviceHandle* device : {&file, &memory}) {
        auto cached = device->MapCached(1000, 300000);  // neither end on a page border
        ASSERT_TRUE(cached);
        ASSERT_EQ(cached->Bytes().size(), 300000u);
        EXPECT_TRUE(std::equal(cached->Bytes().begin(), cached->Bytes().end(), bytes.begin() + 1000));
        EXPECT_FALSE(device->MapCached(bytes.size() - 10, 11)) << "past the end";
    }

    // Dropped from the page cache: to be read, not mapped.
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::fsync(fd);  // written back, so that the pages can be dropped
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    struct statfs where {};
    ASSERT_EQ(::statfs(folder.path().c_str(), &where), 0);
    if (where.f_type == TMPFS_MAGIC) {
        std::cout << "note: the scratch folder is on tmpfs, which keeps files in memory; the dropped case is not checked\n";
    } else {
        EXPECT_FALSE(file.MapCached(0, bytes.size()));
    }

    file.ReadBytes(0, bytes.size());
    auto cached = file.MapCached(0, bytes.size());
    ASSERT_TRUE(cached);
    uint64_t sum = 0;
    auto look = [&] { sum = std::accumulate(cached->Bytes().begin(), cached->Bytes().end(), uint64_t{0}); };
    EXPECT_TRUE(cached->Visit(look));
    EXPECT_EQ(sum, std::accumulate(bytes.begin(), bytes.end(), uint64_t{0}));

    std::filesystem::resize_file(path, 4096);
    sum = 0;
    auto lookFar = [&] { sum = cached->Bytes()[bytes.size() / 2]; };
    EXPECT_FALSE(cached->Visit(lookFar));
    auto lookNear = [&] { sum = cached->Bytes()[100]; };
    EXPECT_TRUE(cached->Visit(lookNear));
    EXPECT_EQ(sum, bytes[100]);
    EXPECT_DEATH({ sum = cached->Bytes()[bytes.size() / 2]; }, "");
}

}  // namespace
}  // namespace velmora::platform
