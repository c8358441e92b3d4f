/*
 * Checks that a disk's scan findings can be saved to a line-based text file and opened again on a
 * disk entry. Builder functions make a disk with known findings, SaveScanResult writes it, and the
 * tests compare the raw lines or edit them before OpenScanResult reads them back. The format is
 * positional: the disk key, three counted lists, eleven disk fields, an optional block of file
 * pieces, the partitions with their volume members, then the logical volumes with their segments.
 * Opening needs an entry that already carries the disk's identity, because the key in the file is
 * matched against it. The comparison helpers serve both outcomes: a load that must reproduce the
 * scan, and a refusal that must leave the entry as it was.
 */
#include "scan/scan_result_file.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "disk/ldm_database.h"
#include "support/cli_runner.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CR LF pairs as they are on disk, which the exact comparisons depend on.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates first, so tests can write shorter contents to a path they have already used.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Ends the last line too, as the writer does, so that CrLfLines and CrLfSplit undo each other on
// saved files.
std::string CrLfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// The lines of a file written with CR LF ends, without them.
std::vector<std::string> CrLfSplit(const std::string& text) {
    std::vector<std::string> lines;
    // Blank lines are kept, as many fields are saved blank, but the end of the last line adds no
    // extra entry: "a\r\n\r\n" gives "a" and "", then pos is 5, the size of the text, and the loop
    // stops.
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find("\r\n", pos);
        // A last line without an end is taken up to the end of the text; pos then lands past the
        // size and stops the loop.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// These fields, joined without separators, make the first line of a saved file: "VND", "Model X",
// "3" and "1.0" give "VNDModel X31.0".
DiskEntry IdentifiedDisk() {
    DiskEntry disk;
    disk.path = "/dev/sdz";
    disk.vendorId = "VND";
    disk.productId = "Model X";
    disk.diskNumberText = "3";
    disk.productRevision = "1.0";
    return disk;
}

// The identity of disk without anything a scan learned: what a fresh
// enumeration gives before the file is opened.
DiskEntry SameDiskUnscanned(const DiskEntry& disk) {
    DiskEntry fresh;
    fresh.path = disk.path;
    fresh.vendorId = disk.vendorId;
    fresh.productId = disk.productId;
    fresh.diskNumberText = disk.diskNumberText;
    fresh.productRevision = disk.productRevision;
    return fresh;
}

// Gives 16 bytes that differ between seeds at each position. The sum wraps at 256: seed 1 gives 1,
// 18, 35 and so on up to 239, then 0 for the last byte, where 1 + 17 * 15 is 256.
std::array<uint8_t, 16> MemberId(uint8_t seed) {
    std::array<uint8_t, 16> id{};
    for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(seed + 17 * i);
    return id;
}

// The seed decides which drive the member belongs to, since MemberDrive builds its id from the
// same MemberId bytes. The device path given here is what gets saved, not what opening returns.
VolumeMember Member(uint8_t index, uint8_t seed, std::string devicePath, uint64_t start, uint64_t count) {
    VolumeMember member;
    member.memberIndex = index;
    auto id = MemberId(seed);
    std::copy(id.begin(), id.end(), member.memberDiskId);
    member.devicePath = std::move(devicePath);
    member.startSector = start;
    member.sectorCount = count;
    return member;
}

// Fields not passed in keep their defaults, among them 8 sectors per cluster, 512 bytes per sector
// and a stripe of 64 KiB, saved as 128 sectors.
PartitionEntry Partition(uint64_t start, uint64_t count, FsKind kind, uint32_t origin, std::string label) {
    PartitionEntry p;
    p.startSector = start;
    p.sectorCount = count;
    p.kind = kind;
    p.origin = origin;
    p.label = std::move(label);
    return p;
}

// A drive of the disk list that holds the member with MemberId(seed).
DiskEntry MemberDrive(const std::string& path, uint8_t seed) {
    DiskEntry drive;
    drive.path = path;
    // The drive holds its id as text while a volume member holds raw bytes; opening a file pairs
    // the two to find the member's device path.
    drive.memberDiskId = LdmGuidDigits(MemberId(seed));
    return drive;
}

// Every kind of thing a scan leaves on a disk, each field set apart from its default.
DiskEntry ScannedDisk() {
    DiskEntry disk = IdentifiedDisk();
    // 1 << 40 needs more than 32 bits, so a sector number cut to 32 bits on the way would show up
    // as a difference.
    disk.FoundDirectorySectors = {900, 70000, 1ull << 40};
    disk.FoundMftAreas = {{2048, 16}, {77777, 4}};
    // The name has commas of its own. In the file it follows the sector and the size on one
    // comma-separated line, so the reader must take everything after the second comma as the name.
    disk.FoundFileSectors[4096] = {123456, "照片,副本,2.jpg"};
    // The largest 32-bit size, which a signed 32-bit reading would not hold.
    disk.FoundFileSectors[8192] = {4294967295u, "plain.pdf"};
    // This name has no line in the file. Opening sets it by itself, so the round trip compares
    // equal only with this exact text.
    disk.foundFilesName = "Extra Found Files";
    disk.apmEntryCount = 3;
    disk.entryKind = kGroupEntryKind;
    disk.memberDiskId = "member-id";
    disk.groupId = "组-id";
    disk.peStart = 2048;
    disk.devSize = 1ull << 41;
    disk.peCount = 4000;
    disk.extentSize = 8192;

    PartitionEntry fromTable = Partition(2048, 409600, fs_kind::kNtfs, 0, "系统");
    fromTable.diskPath = "/dev/sdz1";
    fromTable.fsName = "NTFS";
    fromTable.driveLetter = "/mnt/c";
    fromTable.name = "sdz1";
    fromTable.extVersion = "3.1";
    fromTable.clusterBase = 2048;
    PartitionEntry rebuilt = Partition(411648, 1ull << 33, fs_kind::kFat32, 1, "数据盘");
    rebuilt.sectorsPerCluster = 64;
    // clusterBase counts from the start of the disk, not of the partition, so the partition's
    // start is part of the sum: 411648 + 32 + 16000 = 427680.
    rebuilt.clusterBase = 411648 + 32 + 2 * 8000;
    rebuilt.tableLevel = 2;
    rebuilt.hfsFlavor = 4;
    PartitionEntry found = Partition(99999999, 65536, fs_kind::kFat16, 2, "");
    found.sectorsPerCluster = 1;
    found.clusterBase = 99999999 + 1 + 2 * 64 + 32;
    // Two members of 131072 sectors each make the 262144 sectors of the volume.
    PartitionEntry striped = Partition(0, 2 * 131072, fs_kind::kNtfs, 0, "Stripe");
    striped.source.sourceKind = 1;
    striped.source.stripeSectors = 64;
    striped.source.members.emplace(0, Member(0, 1, "/dev/sdm", 2048, 131072));
    // The path has to be empty here: the round-trip tests list a drive for seed 1 but none for
    // seed 2, and a member without a matching drive comes back with an empty path.
    striped.source.members.emplace(1, Member(1, 2, "", 4096, 131072));
    // MalformedFilesLoadNothing finds its cutting points from this content, for example the
    // striped record by its label, so changes here must keep those offsets right.
    disk.partitions = {fromTable, rebuilt, found, striped};

    LvmLogicalVolume lv;
    lv.lvName = "home";
    lv.lvFlag = 200;
    lv.lvText1 = "id-1";
    lv.lvText2 = "read, write";
    lv.lvText3 = "";
    lv.lvSectors = 1ull << 35;
    lv.segmentCount = 2;
    lv.lvText4 = "主机";
    lv.segments = {{0, 100, "striped", 2, "pv0", 384}, {100, 50, "linear", 1, "pv1", 1ull << 34}};
    // A volume with nothing but a name covers a record that no segments follow.
    LvmLogicalVolume bare;
    bare.lvName = "swap";
    disk.logicalVolumes = {lv, bare};
    return disk;
}

// Compares field by field, so a failure names the field that differs. A field added to the saved
// record has to be added here as well, or its loss would go unnoticed.
void ExpectSamePartition(const PartitionEntry& a, const PartitionEntry& b) {
    EXPECT_EQ(a.diskPath, b.diskPath);
    EXPECT_EQ(a.fsName, b.fsName);
    EXPECT_EQ(a.hfsFlavor, b.hfsFlavor);
    EXPECT_EQ(a.label, b.label);
    EXPECT_EQ(a.driveLetter, b.driveLetter);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.extVersion, b.extVersion);
    EXPECT_EQ(a.sectorCount, b.sectorCount);
    EXPECT_EQ(a.startSector, b.startSector);
    EXPECT_EQ(a.tableLevel, b.tableLevel);
    EXPECT_EQ(a.sectorsPerCluster, b.sectorsPerCluster);
    EXPECT_EQ(a.clusterBase, b.clusterBase);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.bytesPerSector, b.bytesPerSector);
    EXPECT_EQ(a.origin, b.origin);
    EXPECT_EQ(a.source.sourceKind, b.source.sourceKind);
    EXPECT_EQ(a.source.stripeSectors, b.source.stripeSectors);
    // The loop below advances both iterators but tests only the first, so unequal sizes must stop
    // the helper here. ASSERT leaves just this helper; the calling test goes on.
    ASSERT_EQ(a.source.members.size(), b.source.members.size());
    for (auto ia = a.source.members.begin(), ib = b.source.members.begin(); ia != a.source.members.end(); ++ia, ++ib) {
        SCOPED_TRACE("member " + std::to_string(ia->first));
        EXPECT_EQ(ia->first, ib->first);
        EXPECT_EQ(ia->second.memberIndex, ib->second.memberIndex);
        EXPECT_TRUE(std::equal(std::begin(ia->second.memberDiskId), std::end(ia->second.memberDiskId),
                               std::begin(ib->second.memberDiskId)));
        EXPECT_EQ(ia->second.devicePath, ib->second.devicePath);
        EXPECT_EQ(ia->second.startSector, ib->second.startSector);
        EXPECT_EQ(ia->second.sectorCount, ib->second.sectorCount);
    }
}

void ExpectSameLogicalVolume(const LvmLogicalVolume& a, const LvmLogicalVolume& b) {
    EXPECT_EQ(a.lvName, b.lvName);
    EXPECT_EQ(a.lvFlag, b.lvFlag);
    EXPECT_EQ(a.lvText1, b.lvText1);
    EXPECT_EQ(a.lvText2, b.lvText2);
    EXPECT_EQ(a.lvText3, b.lvText3);
    EXPECT_EQ(a.lvSectors, b.lvSectors);
    EXPECT_EQ(a.segmentCount, b.segmentCount);
    EXPECT_EQ(a.lvText4, b.lvText4);
    // Equal sizes are required before the walk, which checks only the end of a.segments.
    ASSERT_EQ(a.segments.size(), b.segments.size());
    for (auto sa = a.segments.begin(), sb = b.segments.begin(); sa != a.segments.end(); ++sa, ++sb) {
        EXPECT_EQ(sa->startExtent, sb->startExtent);
        EXPECT_EQ(sa->extentCount, sb->extentCount);
        EXPECT_EQ(sa->segText, sb->segText);
        EXPECT_EQ(sa->stripeCount, sb->stripeCount);
        EXPECT_EQ(sa->pvId, sb->pvId);
        EXPECT_EQ(sa->pvStartExtent, sb->pvStartExtent);
    }
}

// Everything a scan result file carries, and the disk's identity.
void ExpectSameScanContent(const DiskEntry& a, const DiskEntry& b) {
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(DiskKey(a), DiskKey(b));
    EXPECT_EQ(a.FoundDirectorySectors, b.FoundDirectorySectors);
    EXPECT_EQ(a.FoundMftAreas, b.FoundMftAreas);
    // As in the other helpers, the walk tests one end only, so a size mismatch has to return
    // first.
    ASSERT_EQ(a.FoundFileSectors.size(), b.FoundFileSectors.size());
    for (auto fa = a.FoundFileSectors.begin(), fb = b.FoundFileSectors.begin(); fa != a.FoundFileSectors.end();
         ++fa, ++fb) {
        EXPECT_EQ(fa->first, fb->first);
        EXPECT_EQ(fa->second.size, fb->second.size);
        EXPECT_EQ(fa->second.name, fb->second.name);
        EXPECT_EQ(fa->second.pieces, fb->second.pieces);
        EXPECT_EQ(fa->second.possiblyFragmented, fb->second.possiblyFragmented);
    }
    EXPECT_EQ(a.foundFilesName, b.foundFilesName);
    // The count is not saved either: the round trip starts with 9 in the target and expects the
    // default back after opening.
    EXPECT_EQ(a.foundFilesCount, b.foundFilesCount);
    EXPECT_EQ(a.apmEntryCount, b.apmEntryCount);
    EXPECT_EQ(a.entryKind, b.entryKind);
    EXPECT_EQ(a.memberDiskId, b.memberDiskId);
    EXPECT_EQ(a.groupId, b.groupId);
    EXPECT_EQ(a.peStart, b.peStart);
    EXPECT_EQ(a.devSize, b.devSize);
    EXPECT_EQ(a.reserved2, b.reserved2);
    EXPECT_EQ(a.peCount, b.peCount);
    EXPECT_EQ(a.reserved1, b.reserved1);
    EXPECT_EQ(a.extentSize, b.extentSize);
    EXPECT_EQ(a.reserved3, b.reserved3);
    ASSERT_EQ(a.partitions.size(), b.partitions.size());
    size_t n = 0;
    for (auto pa = a.partitions.begin(), pb = b.partitions.begin(); pa != a.partitions.end(); ++pa, ++pb) {
        // Names the position of the partition in the failure output, as the helper's own messages
        // carry only field names.
        SCOPED_TRACE("partition " + std::to_string(n++));
        ExpectSamePartition(*pa, *pb);
    }
    ASSERT_EQ(a.logicalVolumes.size(), b.logicalVolumes.size());
    n = 0;
    for (auto la = a.logicalVolumes.begin(), lb = b.logicalVolumes.begin(); la != a.logicalVolumes.end(); ++la, ++lb) {
        SCOPED_TRACE("logical volume " + std::to_string(n++));
        ExpectSameLogicalVolume(*la, *lb);
    }
}

// GoogleTest builds a new fixture object for each test, so files written by one test go to that
// test's own folder_. The tests that count the files in it rely on starting with none.
class ScanResultFileTest : public ::testing::Test {
protected:
    // Only builds the path; nothing is created, which lets tests name files and folders that do
    // not exist.
    std::string PathOf(const std::string& name) const { return (folder_.path() / name).string(); }

    // The lines disk is saved as, without their line ends.
    std::vector<std::string> SavedLines(const DiskEntry& disk) {
        std::string path = PathOf("lines.qmx_scn");
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can be used only in
        // functions returning void. If saving fails, the read finds no file and the caller gets no
        // lines.
        EXPECT_TRUE(SaveScanResult(disk, path));
        return CrLfSplit(ReadBytes(path));
    }

    // Opens bytes written as a file on a copy of target; the copy is returned in loaded.
    ScanOpenOutcome OpenBytes(const std::string& bytes, const DiskEntry& target, DiskEntry& loaded,
                              const DiskList& disks = {}) {
        std::string path = PathOf("open.qmx_scn");
        WriteBytes(path, bytes);
        // The copy is made before opening, so after a refusal the caller can compare loaded with
        // the untouched target.
        loaded = target;
        return OpenScanResult(loaded, disks, path);
    }

    test::ScratchFolder folder_;
};

// Pins the exact bytes of the format. The round-trip tests would still pass if writer and reader
// changed together, but files saved earlier would then no longer open.
TEST_F(ScanResultFileTest, WritesEachFieldOnItsLineWithCrLf) {
    DiskEntry empty = IdentifiedDisk();

    DiskEntry small = IdentifiedDisk();
    small.FoundDirectorySectors = {77};
    small.FoundMftAreas = {{100, 16}};
    small.FoundFileSectors[200] = {4096, "a,b.jpg"};
    small.apmEntryCount = 1;
    small.entryKind = 2;
    small.memberDiskId = "m";
    small.groupId = "g";
    small.peStart = 5;
    small.devSize = 6;
    small.peCount = 7;
    small.extentSize = 8;
    PartitionEntry plain;
    plain.diskPath = "/dev/sdz1";
    plain.fsName = "FAT32";
    plain.label = "L";
    plain.name = "N";
    plain.sectorCount = 2048;
    plain.startSector = 63;
    plain.tableLevel = 2;
    plain.sectorsPerCluster = 16;
    plain.clusterBase = 1000;
    plain.kind = fs_kind::kFat32;
    plain.origin = 1;
    // Leaves most fields unset, so its record also pins how defaults are written: blank texts, 0
    // for numbers, 8 sectors per cluster and 512 bytes per sector.
    PartitionEntry spanned;
    spanned.hfsFlavor = 4;
    spanned.extVersion = "v";
    spanned.source.sourceKind = 2;
    spanned.source.stripeSectors = 64;
    // The running index is written, whatever the key.
    spanned.source.members.emplace(5, Member(5, 1, "/dev/sdq", 34, 99));
    small.partitions = {plain, spanned};
    // The initializers go by declaration order, which here is also the order of the lines in the
    // record.
    LvmLogicalVolume lv{"lv", 1, "t1", "t2", "t3", 4096, 1, "t4", {{0, 10, "striped", 2, "pv", 384}}};
    small.logicalVolumes = {lv};

    std::string id;
    // The saved id is a list of decimal bytes with a comma after the last one too: "1,18,35," and
    // so on up to "239,0,".
    for (uint8_t byte : MemberId(1)) id += std::to_string(byte) + ",";
    // A disk without findings takes fifteen lines: the key, three zero counts and eleven disk
    // fields, of which the two blank ones are memberDiskId and groupId. No marker line is written
    // when there are no partitions or logical volumes.
    const struct {
        const char* what;
        DiskEntry disk;
        std::vector<std::string> lines;
    } cases[] = {
        {"without found items", empty,
         {"VNDModel X31.0", "0", "0", "0", "0", "0", "", "", "0", "0", "0", "0", "0", "0", "0"}},
        {"with every record", small,
         {"VNDModel X31.0",
          "1", "77",
          "1", "100,16",
          "1", "200,4096,a,b.jpg",
          "1", "2", "m", "g", "5", "6", "0", "7", "0", "8", "0",
          "-----partition-----",
          "/dev/sdz1", "FAT32", "0", "L", "", "N", "", "2048", "63", "2", "16", "1000", "11", "512", "1", "0", "128",
          "-----partition-----",
          "", "", "4", "", "", "", "v", "0", "0", "1", "8", "0", "0", "512", "0", "2", "64",
          "0", id, "/dev/sdq", "34", "99",
          "-----Logical_Volumes-----",
          "lv", "1", "t1", "t2", "t3", "4096", "1", "t4",
          "-----Segment-----",
          "0", "10", "striped", "2", "pv", "384"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = PathOf("exact.qmx_scn");
        ASSERT_TRUE(SaveScanResult(c.disk, path));
        EXPECT_EQ(ReadBytes(path), CrLfLines(c.lines));
    }
}

// Opening treats two groups of data differently: partitions, logical volumes and disk fields are
// replaced by the file's, while found sectors, areas and files are merged into those already
// there.
TEST_F(ScanResultFileTest, RoundTripReproducesTheScanAndKeepsFoundItemsAlreadyThere) {
    DiskEntry scanned = ScannedDisk();
    std::string path = PathOf(DiskKey(scanned) + kScanResultExtension);
    ASSERT_TRUE(SaveScanResult(scanned, path));

    DiskEntry target = SameDiskUnscanned(scanned);
    // This partition and the logical volume after it must be gone after opening; left in place,
    // they would change the sizes compared at the end.
    target.partitions.push_back(Partition(1, 2, fs_kind::kLinux, 0, "stale"));
    target.logicalVolumes.emplace_back().lvName = "stale";
    // Sector 900 is in the file as well and must appear once; 6 is known only here and must
    // survive.
    target.FoundDirectorySectors = {900, 6};
    target.FoundMftAreas = {{1, 2}};
    // The file holds another size and name for sector 4096. The entry already on the disk wins, so
    // size 1 and "known.jpg" are expected afterwards.
    target.FoundFileSectors[4096] = {1, "known.jpg"};
    target.FoundFileSectors[1] = {2, "other.jpg"};
    target.foundFilesName = "old name";
    target.foundFilesCount = 9;
    // Only the drive for seed 1 is listed, so the striped volume's first member gets its path back
    // and the second stays without one.
    DiskList disks = {MemberDrive("/dev/sdm", 1), target};

    ASSERT_EQ(OpenScanResult(target, disks, path), ScanOpenOutcome::kLoaded);
    DiskEntry expected = scanned;
    expected.FoundDirectorySectors.insert(6);
    expected.FoundMftAreas.insert({1, 2});
    expected.FoundFileSectors[4096] = {1, "known.jpg"};
    expected.FoundFileSectors[1] = {2, "other.jpg"};
    ExpectSameScanContent(target, expected);
}

// Pieces go in a block of their own between the disk's fields and the first
// partition, where a reader that does not know its marker skips every line,
// so the lines of the older records stay as they were.
TEST_F(ScanResultFileTest, FragmentedFoundFilesKeepTheirPiecesInABlockOlderReadersSkip) {
    DiskEntry scanned = ScannedDisk();
    // The pieces cover the file exactly: 123456 bytes need 242 sectors of 512 bytes, and 200 + 42
    // = 242. The first piece starts at 4096, the sector the file is listed under.
    scanned.FoundFileSectors[4096].pieces = {{4096, 200}, {9000, 42}};
    // Has the mark but no pieces, so its line in the block is just the sector and a 1.
    scanned.FoundFileSectors[8192].possiblyFragmented = true;
    std::string path = PathOf("pieces.qmx_scn");
    ASSERT_TRUE(SaveScanResult(scanned, path));
    std::vector<std::string> lines = CrLfSplit(ReadBytes(path));
    auto block = std::find(lines.begin(), lines.end(), "-----Found_File_Pieces-----");
    ASSERT_NE(block, lines.end());
    // A piece line holds the file's sector, the possiblyFragmented mark as 0 or 1, then a start
    // and a length for each piece. The 2 before them counts the files listed in the block.
    EXPECT_EQ(std::vector<std::string>(block, block + 4),
              (std::vector<std::string>{"-----Found_File_Pieces-----", "2", "4096,0,4096,200,9000,42", "8192,1"}));
    EXPECT_EQ(*(block + 4), "-----partition-----");
    // Without the block the file is the one the older writer wrote.
    DiskEntry plain = ScannedDisk();
    std::string plainPath = PathOf("plain.qmx_scn");
    ASSERT_TRUE(SaveScanResult(plain, plainPath));
    std::vector<std::string> withoutBlock(lines.begin(), block);
    // Takes out the marker, the count and the two file lines; what remains must equal a save of
    // the same disk without pieces.
    withoutBlock.insert(withoutBlock.end(), block + 4, lines.end());
    EXPECT_EQ(withoutBlock, CrLfSplit(ReadBytes(plainPath)));

    DiskEntry target = SameDiskUnscanned(scanned);
    DiskList disks = {MemberDrive("/dev/sdm", 1), target};
    ASSERT_EQ(OpenScanResult(target, disks, path), ScanOpenOutcome::kLoaded);
    ExpectSameScanContent(target, scanned);

    // Pieces that cannot be the file's are dropped; the mark stays.
    const struct {
        const char* what;
        const char* line;
    } hostile[] = {
        {"short of the size", "4096,1,4096,200,9000,41"},
        {"not from the start", "4096,1,4097,400"},
        {"an empty run", "4096,1,4096,0,9000,400"},
        {"a run past 64 bits", "4096,1,4096,200,9000,18446744073709551615"},
        {"a sector that is no number", "4096,1,4096,x"},
        {"half a piece", "4096,1,4096,241,9000"},
    };
    // Each line fails for one reason. 200 + 41 is one sector short of the 242 needed, while the
    // run from 4097 and the one after the empty run are long enough and fail only for their start
    // or for the empty piece. The mark is 1 in these lines but was saved as 0, so finding it set
    // proves that the line was read and not skipped whole.
    for (const auto& c : hostile) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> edited = lines;
        // The block's marker is at its index 0 and the count at 1, so 2 is the line of the file at
        // sector 4096.
        edited[static_cast<size_t>(block - lines.begin()) + 2] = c.line;
        WriteBytes(path, CrLfLines(edited));
        DiskEntry loaded = SameDiskUnscanned(scanned);
        DiskList drives = {MemberDrive("/dev/sdm", 1), loaded};
        ASSERT_EQ(OpenScanResult(loaded, drives, path), ScanOpenOutcome::kLoaded);
        EXPECT_TRUE(loaded.FoundFileSectors[4096].pieces.empty());
        EXPECT_TRUE(loaded.FoundFileSectors[4096].possiblyFragmented);
        // Dropping the pieces must not lose the reader's place: the partition records after the
        // block still load in full.
        EXPECT_EQ(loaded.partitions.size(), scanned.partitions.size());
    }
}

TEST_F(ScanResultFileTest, SavingReplacesAnOldFileAndLeavesNoOtherFile) {
    DiskEntry disk = ScannedDisk();
    std::string fresh = PathOf("fresh.qmx_scn");
    std::string old = PathOf("old.qmx_scn");
    ASSERT_TRUE(SaveScanResult(disk, fresh));
    // At 1 MiB the old file is far longer than the new one, so bytes left over from it would break
    // the comparison.
    WriteBytes(old, std::string(1 << 20, 'x'));

    ASSERT_TRUE(SaveScanResult(disk, old));
    EXPECT_EQ(ReadBytes(old), ReadBytes(fresh));
    // The two files are fresh and old; a third would be a working file left behind by saving.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 2);
}

TEST_F(ScanResultFileTest, FileOfAnotherDiskIsRefusedAndChangesNothing) {
    std::string path = PathOf("a.qmx_scn");
    ASSERT_TRUE(SaveScanResult(ScannedDisk(), path));
    DiskEntry other = ScannedDisk();
    // The disk number is part of the key, so this one digit makes it another disk although the
    // path is the same.
    other.diskNumberText = "4";
    // The entry is made to differ from the file's contents; otherwise a load that went ahead in
    // spite of the refusal could not be told from no change.
    other.partitions.pop_back();
    other.FoundDirectorySectors = {1};
    DiskEntry before = other;

    std::string fileDisk;
    // The optional last argument receives the key stored in the file even though the file is
    // refused, so a caller can say which disk it belongs to.
    EXPECT_EQ(OpenScanResult(other, {}, path, &fileDisk), ScanOpenOutcome::kOtherDisk);
    EXPECT_EQ(fileDisk, DiskKey(ScannedDisk()));
    ExpectSameScanContent(other, before);
}

TEST_F(ScanResultFileTest, MalformedFilesLoadNothing) {
    DiskEntry scanned = ScannedDisk();
    std::vector<std::string> lines = SavedLines(scanned);
    // Gives lines.size() when the text is not found; the assertions after the offsets catch a
    // wrong position before the cases use it.
    auto lineOf = [&](const std::string& text, size_t from = 0) {
        return static_cast<size_t>(std::find(lines.begin() + from, lines.end(), text) - lines.begin());
    };
    // Cuts fall between lines, so the last line kept is whole and the reader has to notice that
    // the next one is missing.
    auto cutAt = [&](size_t count) { return CrLfLines({lines.begin(), lines.begin() + count}); };
    auto replaced = [&](size_t index, std::string text) {
        auto copy = lines;
        copy[index] = std::move(text);
        return CrLfLines(copy);
    };
    // Layout: key, 1 count + 3 sectors, 1 + 2 areas, 1 + 2 files, 11 disk lines.
    const size_t mftCount = 1 + 1 + 3, fileCount = mftCount + 3, diskLines = fileCount + 3;
    const size_t firstPartition = lineOf("-----partition-----");
    // The label is the fourth field of a partition record, four lines below its marker.
    const size_t stripedPartition = lineOf("Stripe") - 4;
    // Seventeen fields follow the marker, so the first member starts 18 lines below it. A member
    // takes five lines, so the cut at firstMember + 9 falls inside the second one.
    const size_t firstMember = stripedPartition + 18;
    const size_t logicalVolume = lineOf("-----Logical_Volumes-----");
    const size_t segment = lineOf("-----Segment-----");
    ASSERT_EQ(lines[firstPartition - 1], "0");
    ASSERT_EQ(lines[stripedPartition], "-----partition-----");
    ASSERT_EQ(lines[firstMember], "0");

    // The first group ends the file inside each kind of record, mostly one line short of its end.
    // The second spoils a count. With "-3" the list reads as empty, so the three sector lines that
    // still follow are taken for the next parts of the file and nothing fits any more.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"key only", cutAt(1)},
        {"in the directory sectors", cutAt(3)},
        {"before the area count", cutAt(mftCount)},
        {"in the areas", cutAt(mftCount + 2)},
        {"in the carved files", cutAt(fileCount + 1)},
        {"in the disk lines", cutAt(diskLines + 10)},
        {"in a partition", cutAt(firstPartition + 17)},
        {"in a member", cutAt(firstMember + 4)},
        {"in the second member", cutAt(firstMember + 9)},
        {"in a logical volume", cutAt(logicalVolume + 8)},
        {"in a segment", cutAt(segment + 6)},
        {"count that is no number", replaced(1, "three")},
        {"count with trailing text", replaced(mftCount, "2 areas")},
        {"count of a sign only", replaced(fileCount, "-")},
        {"count beyond the file", replaced(1, "1000000")},
        {"count beyond 64 bits", replaced(mftCount, "99999999999999999999999")},
        {"negative count before its elements", replaced(1, "-3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiskEntry target = SameDiskUnscanned(scanned);
        // This partition and sector 42 are not in the file. They must be there alone afterwards,
        // which shows that nothing read before the error reached the entry.
        target.partitions.push_back(Partition(7, 8, fs_kind::kFat16, 1, "kept"));
        target.FoundDirectorySectors = {42};
        DiskEntry loaded;
        EXPECT_EQ(OpenBytes(c.bytes, target, loaded), ScanOpenOutcome::kMalformed);
        ExpectSameScanContent(loaded, target);
    }
}

TEST_F(ScanResultFileTest, NegativeCountsReadAsNoElements) {
    DiskEntry disk = IdentifiedDisk();
    std::vector<std::string> lines = SavedLines(disk);
    lines[1] = "-1";
    lines[2] = "-2147483648";
    lines[3] = "-0";
    DiskEntry loaded;
    ASSERT_EQ(OpenBytes(CrLfLines(lines), disk, loaded), ScanOpenOutcome::kLoaded);
    EXPECT_TRUE(loaded.FoundDirectorySectors.empty());
    EXPECT_TRUE(loaded.FoundMftAreas.empty());
    EXPECT_TRUE(loaded.FoundFileSectors.empty());
}

TEST_F(ScanResultFileTest, LineBreaksInsideTextsCannotShiftLines) {
    DiskEntry disk = ScannedDisk();
    // The vendor is part of the key, so the saved key must still match this disk with the break in
    // its name, or opening would refuse the file as another disk's.
    disk.vendorId = "V\nD";
    disk.groupId = "g\r";
    disk.partitions.front().label = "a\r\nb";
    disk.partitions.front().name = "\n";
    disk.FoundFileSectors[4096].name = "x\r\ny,z.jpg";
    disk.logicalVolumes.front().lvName = "l\nv";
    disk.logicalVolumes.front().segments.front().pvId = "p\r\nv";
    std::string path = PathOf("breaks.qmx_scn");
    ASSERT_TRUE(SaveScanResult(disk, path));
    std::string bytes = ReadBytes(path);
    // Line ends bring one of each character, so a lone break written through from a text would
    // upset the balance. The comparison after loading then checks the texts one by one.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), std::count(bytes.begin(), bytes.end(), '\r'));

    DiskEntry loaded = SameDiskUnscanned(disk);
    DiskList disks = {MemberDrive("/dev/sdm", 1)};
    ASSERT_EQ(OpenScanResult(loaded, disks, path), ScanOpenOutcome::kLoaded);
    DiskEntry expected = disk;
    // Each break character becomes one "$", so a CR LF pair becomes two: "a\r\nb" comes back as
    // "a$$b".
    expected.groupId = "g$";
    expected.partitions.front().label = "a$$b";
    expected.partitions.front().name = "$";
    expected.FoundFileSectors[4096].name = "x$$y,z.jpg";
    expected.logicalVolumes.front().lvName = "l$v";
    expected.logicalVolumes.front().segments.front().pvId = "p$$v";
    ExpectSameScanContent(loaded, expected);
}

// A path in the file may name a device that now belongs to another drive, or no drive at all, so
// members are found again by their ids.
TEST_F(ScanResultFileTest, MemberPathsComeFromTheDrivesNotFromTheFile) {
    DiskEntry disk = IdentifiedDisk();
    PartitionEntry spanned = Partition(0, 100, fs_kind::kNtfs, 0, "");
    spanned.source.sourceKind = 2;
    spanned.source.members.emplace(0, Member(0, 1, "/etc/shadow", 0, 50));
    spanned.source.members.emplace(1, Member(1, 2, "/dev/sda", 0, 50));
    spanned.source.members.emplace(2, Member(2, 3, "", 0, 50));
    disk.partitions = {spanned};
    std::string path = PathOf("members.qmx_scn");
    ASSERT_TRUE(SaveScanResult(disk, path));
    // Shows that the saved path really is in the file; without it the checks below could pass just
    // because nothing was written.
    ASSERT_NE(ReadBytes(path).find("/etc/shadow\r\n"), std::string::npos);

    // The drives are listed in another order than the members, with none for seed 2. Member 0 must
    // get "/dev/sdj", member 1 loses its saved path, and member 2, saved without one, gains
    // "/dev/sdk".
    DiskList disks = {MemberDrive("/dev/sdk", 3), MemberDrive("/dev/sdj", 1), IdentifiedDisk()};
    DiskEntry loaded = IdentifiedDisk();
    ASSERT_EQ(OpenScanResult(loaded, disks, path), ScanOpenOutcome::kLoaded);
    const auto& members = loaded.partitions.front().source.members;
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members.at(0).devicePath, "/dev/sdj");
    EXPECT_EQ(members.at(1).devicePath, "");
    EXPECT_EQ(members.at(2).devicePath, "/dev/sdk");
}

TEST_F(ScanResultFileTest, MoreMembersThanKeysAreMalformed) {
    DiskEntry disk = IdentifiedDisk();
    // With no logical volumes this default record is the last in the file, so lines added at the
    // end are read as its members.
    disk.partitions.emplace_back();
    std::vector<std::string> lines = SavedLines(disk);
    // Members are kept by an 8-bit index, which has 256 values, so 257 members cannot each have a
    // key. The limit goes by the number of members read, not by distinct keys: the index line is 0
    // in each of them.
    for (int i = 0; i < 257; ++i) {
        for (const char* line : {"0", "1,2,", "", "0", "0"}) lines.push_back(line);
    }
    DiskEntry loaded;
    EXPECT_EQ(OpenBytes(CrLfLines(lines), disk, loaded), ScanOpenOutcome::kMalformed);
    // Five lines less is one member less, which leaves 256, the largest number accepted.
    lines.resize(lines.size() - 5);
    ASSERT_EQ(OpenBytes(CrLfLines(lines), disk, loaded), ScanOpenOutcome::kLoaded);
    EXPECT_EQ(loaded.partitions.front().source.members.size(), 1u);  // running indexes all read as key 0
}

TEST_F(ScanResultFileTest, GbkFileReadsItsTextsAsUtf8) {
    DiskEntry disk = IdentifiedDisk();
    disk.partitions = {Partition(63, 1000, fs_kind::kFat32, 2, "LABEL")};
    disk.FoundFileSectors[10] = {512, "NAME"};
    std::vector<std::string> lines = SavedLines(disk);
    // The GBK bytes are put in after saving, to stand for a file that was not written as UTF-8.
    // Whole lines are compared, so this replaces the label's line and nothing else.
    std::replace(lines.begin(), lines.end(), std::string("LABEL"), std::string("\xD6\xD0\xCE\xC4\xBE\xED\xB1\xEA"));
    // The dot also ends the last hex escape, which would otherwise take in following hex digits
    // such as the "d" of "doc".
    std::replace(lines.begin(), lines.end(), std::string("10,512,NAME"), std::string("10,512,\xCA\xFD\xBE\xDD.doc"));
    // Old files may end their lines with LF alone.
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\n";

    DiskEntry loaded;
    ASSERT_EQ(OpenBytes(bytes, IdentifiedDisk(), loaded), ScanOpenOutcome::kLoaded);
    ASSERT_EQ(loaded.partitions.size(), 1u);
    EXPECT_EQ(loaded.partitions.front().label, "中文卷标");
    EXPECT_EQ(loaded.partitions.front().startSector, 63u);
    EXPECT_EQ(loaded.FoundFileSectors.at(10).name, "数据.doc");
}

// A saved file that went through an editor which put a byte-order mark
// before the key, and perhaps also rewrote its line ends.
TEST_F(ScanResultFileTest, FileStartingWithAByteOrderMarkIsRead) {
    DiskEntry scanned = ScannedDisk();
    std::string path = PathOf("saved.qmx_scn");
    ASSERT_TRUE(SaveScanResult(scanned, path));
    std::string saved = ReadBytes(path);
    std::string lfEnds;
    // The same lines with LF ends only, as an editor may save them.
    for (const auto& line : CrLfSplit(saved)) lfEnds += line + "\n";
    DiskEntry target = SameDiskUnscanned(scanned);
    DiskList disks = {MemberDrive("/dev/sdm", 1), target};
    for (const std::string& body : {saved, lfEnds}) {
        DiskEntry loaded;
        // The mark stands right before the key. If it were read as part of the key, the file would
        // be refused as another disk's.
        ASSERT_EQ(OpenBytes("\xEF\xBB\xBF" + body, target, loaded, disks), ScanOpenOutcome::kLoaded);
        ExpectSameScanContent(loaded, scanned);
    }
}

TEST_F(ScanResultFileTest, UnreadablePathsCannotBeOpened) {
    std::string fifo = PathOf("fifo");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so an open
    // that did not check the file type could hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string huge = PathOf("huge.qmx_scn");
    WriteBytes(huge, "");
    // One byte more than 256 MiB. The file takes its size without the data being written, so the
    // test stays quick.
    fs::resize_file(huge, (256ull << 20) + 1);  // sparse

    for (const std::string& path : {PathOf("missing.qmx_scn"), folder_.path().string(), fifo, huge}) {
        SCOPED_TRACE(path);
        DiskEntry disk = ScannedDisk();
        EXPECT_EQ(OpenScanResult(disk, {}, path), ScanOpenOutcome::kCannotOpen);
        // The entry was full of findings before the attempt and must still hold them, whichever
        // path failed.
        ExpectSameScanContent(disk, ScannedDisk());
    }
}

TEST_F(ScanResultFileTest, SavingWhereNoFileCanBeMadeFails) {
    DiskEntry disk = ScannedDisk();
    EXPECT_FALSE(SaveScanResult(disk, PathOf("no-folder/x.qmx_scn")));
    // A folder already has the name the file should get. Saving must fail and leave the folder
    // there.
    fs::create_directory(PathOf("taken"));
    EXPECT_FALSE(SaveScanResult(disk, PathOf("taken")));
    EXPECT_TRUE(fs::is_directory(PathOf("taken")));
    // The only entry is the folder "taken": neither failed save may leave a partly written file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);
}

TEST_F(ScanResultFileTest, FieldsAreReadAsTheirWidthAndUnusableGeometryIsReplaced) {
    DiskEntry disk = IdentifiedDisk();
    disk.partitions.emplace_back();
    const std::vector<std::string> lines = SavedLines(disk);
    // Index of the partition's marker. Field n of the record is n lines below it, which is why the
    // enum counts from 1 and starts at 8 for the sector count.
    const size_t record = static_cast<size_t>(std::find(lines.begin(), lines.end(), "-----partition-----") - lines.begin());
    // Field numbers as the record lists them, counting from 1.
    enum Line { kSectorCount = 8, kStartSector, kTableLevel, kSectorsPerCluster, kClusterBase, kKind,
                kBytesPerSector, kOrigin, kSourceKind, kStripeSectors };
    // Numbers are cut to the width of their field before they are checked: 259 becomes 3 in an
    // 8-bit field, and a stripe of 65536 becomes 0 in 16 bits and so turns into the default 128,
    // while 65537 becomes 1. Text that is not a whole number, such as "12x", reads as 0, and -1
    // gives the largest value of the field.
    const struct {
        Line line;
        const char* text;
        // Returns 64 bits for fields of any width, so one expected value type serves the whole
        // table.
        std::function<uint64_t(const PartitionEntry&)> field;
        uint64_t expected;
        const char* kind = nullptr;  // the partition's kind line, when the case needs one
    } cases[] = {
        // A volume's own sectors, kept for what it is; positions stay 512-byte sectors.
        {kBytesPerSector, "4096", [](auto& p) { return p.bytesPerSector; }, 4096},
        {kBytesPerSector, "8192", [](auto& p) { return p.bytesPerSector; }, 512},
        {kBytesPerSector, "1536", [](auto& p) { return p.bytesPerSector; }, 512},
        {kBytesPerSector, "0", [](auto& p) { return p.bytesPerSector; }, 512},
        {kSectorsPerCluster, "0", [](auto& p) { return p.sectorsPerCluster; }, 8},
        {kSectorsPerCluster, "3", [](auto& p) { return p.sectorsPerCluster; }, 8},
        // 128 FAT sectors of 4096 bytes.
        {kSectorsPerCluster, "1024", [](auto& p) { return p.sectorsPerCluster; }, 1024},
        {kSectorsPerCluster, "2048", [](auto& p) { return p.sectorsPerCluster; }, 8},
        {kSectorsPerCluster, "-128", [](auto& p) { return p.sectorsPerCluster; }, 8},
        {kSectorsPerCluster, "128", [](auto& p) { return p.sectorsPerCluster; }, 128},
        {kSectorsPerCluster, "1", [](auto& p) { return p.sectorsPerCluster; }, 1},
        // NTFS clusters go up to 2 MiB.
        {kSectorsPerCluster, "256", [](auto& p) { return p.sectorsPerCluster; }, 256, "7"},
        {kSectorsPerCluster, "4096", [](auto& p) { return p.sectorsPerCluster; }, 4096, "7"},
        {kSectorsPerCluster, "8192", [](auto& p) { return p.sectorsPerCluster; }, 8, "7"},
        {kSectorsPerCluster, "768", [](auto& p) { return p.sectorsPerCluster; }, 8, "7"},
        {kSourceKind, "4", [](auto& p) { return p.source.sourceKind; }, 0},
        {kSourceKind, "3", [](auto& p) { return p.source.sourceKind; }, 3},
        {kSourceKind, "259", [](auto& p) { return p.source.sourceKind; }, 3},
        {kStripeSectors, "0", [](auto& p) { return p.source.stripeSectors; }, 128},
        {kStripeSectors, "65536", [](auto& p) { return p.source.stripeSectors; }, 128},
        {kStripeSectors, "65537", [](auto& p) { return p.source.stripeSectors; }, 1},
        {kTableLevel, "258", [](auto& p) { return p.tableLevel; }, 2},
        {kKind, "-1", [](auto& p) { return p.kind; }, 255},
        {kOrigin, "-1", [](auto& p) { return p.origin; }, 4294967295u},
        {kStartSector, "x12", [](auto& p) { return p.startSector; }, 0},
        {kStartSector, "12x", [](auto& p) { return p.startSector; }, 0},
        {kStartSector, "18446744073709551615", [](auto& p) { return p.startSector; }, UINT64_MAX},
        {kSectorCount, "-1", [](auto& p) { return p.sectorCount; }, UINT64_MAX},
        {kClusterBase, "+7", [](auto& p) { return p.clusterBase; }, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.line) + " = " + c.text);
        auto edited = lines;
        edited[record + c.line] = c.text;
        // The largest cluster depends on the kind: 4096 sectors pass for NTFS, while 2048 are
        // already too many for the default kind.
        if (c.kind) edited[record + kKind] = c.kind;
        DiskEntry loaded;
        // A bad number in a field never makes the file malformed, unlike a bad count, because the
        // lines after it keep their places; the field just takes a usable value.
        ASSERT_EQ(OpenBytes(CrLfLines(edited), disk, loaded), ScanOpenOutcome::kLoaded);
        ASSERT_EQ(loaded.partitions.size(), 1u);
        EXPECT_EQ(c.field(loaded.partitions.front()), c.expected);
    }
}

}  // namespace
}  // namespace velmora
