// EnumerateDisks over a fake sysfs tree whose device files are image files,
// and, as root, over a loop device of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "disk/enumerate_disks.h"
#include "platform/block_devices.h"
#include "support/cli_runner.h"
#include "support/loop_device.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

struct FakeSlot {
    uint8_t type;
    uint32_t start;
    uint32_t count;
};

struct FakePartition {
    std::string name;  // "sda1"
    std::string dev;   // "8:1"
    uint64_t start;
};

struct FakeDisk {
    std::string name{};
    std::string dev{};
    std::vector<FakeSlot> slots{};  // the MBR written to the device file
    std::vector<FakePartition> partitions{};
    std::string vendor{}, model{}, rev{};
    std::string removable = "0\n";
    std::string backingFile{};  // loop devices
    std::string ro{};           // the "ro" attribute; none when empty
    bool deviceFile = true;
    bool sectorZeroVolume = false;  // a volume boot sector instead of an MBR
};

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

constexpr uint64_t kFakeDiskBytes = 4 << 20;

void WriteDeviceImage(const fs::path& path, const FakeDisk& disk) {
    std::string sector(512, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) sector[at + i] = static_cast<char>(v >> (8 * i));
    };
    if (disk.sectorZeroVolume) {
        // The jump of a FAT boot sector; no file-system test holds.
        sector[0] = '\xEB';
        sector[1] = '\x3C';
        sector[2] = '\x90';
    }
    for (size_t i = 0; i < disk.slots.size(); ++i) {
        size_t at = 446 + 16 * i;
        sector[at + 4] = static_cast<char>(disk.slots[i].type);
        put32(at + 8, disk.slots[i].start);
        put32(at + 12, disk.slots[i].count);
    }
    sector[510] = '\x55';
    sector[511] = '\xAA';
    WriteFile(path, sector);
    fs::resize_file(path, kFakeDiskBytes);
}

class FakeSystem {
public:
    fs::path sys() const { return scratch_.path() / "sys"; }
    fs::path dev() const { return scratch_.path() / "dev"; }
    fs::path mountInfo() const { return scratch_.path() / "mountinfo"; }

    void Add(const FakeDisk& disk) {
        fs::path dir = sys() / "block" / disk.name;
        WriteFile(dir / "dev", disk.dev + "\n");
        WriteFile(dir / "removable", disk.removable);
        if (!disk.vendor.empty()) WriteFile(dir / "device" / "vendor", disk.vendor);
        if (!disk.model.empty()) WriteFile(dir / "device" / "model", disk.model);
        if (!disk.rev.empty()) WriteFile(dir / "device" / "rev", disk.rev);
        if (disk.name.starts_with("loop")) WriteFile(dir / "loop" / "backing_file", disk.backingFile);
        if (!disk.ro.empty()) WriteFile(dir / "ro", disk.ro);
        for (const auto& part : disk.partitions) {
            WriteFile(dir / part.name / "dev", part.dev + "\n");
            WriteFile(dir / part.name / "start", std::to_string(part.start) + "\n");
            WriteFile(dir / part.name / "partition", "1\n");
        }
        if (disk.deviceFile) WriteDeviceImage(dev() / disk.name, disk);
    }
    // A whole disk with one data partition: the common case.
    void AddPlain(const std::string& name, const std::string& dev = "8:0") {
        FakeDisk disk{.name = name, .dev = dev, .slots = {{0xDA, 2048, 4096}}};
        if (name.starts_with("loop")) disk.backingFile = "/images/" + name + ".img\n";
        Add(disk);
    }
    // A loop device over a file: one written into the scratch folder with
    // that content when content is given, else a path that does not exist.
    void AddLoop(const std::string& name, const std::string& dev, const std::string& file, bool readOnly,
                 const std::optional<std::string>& content = std::nullopt) {
        std::string backing = file;
        if (content) {
            backing = (scratch_.path() / "backing" / file).string();
            WriteFile(backing, *content);
        }
        Add({.name = name, .dev = dev, .slots = {{0xDA, 2048, 4096}}, .backingFile = backing + "\n",
             .ro = readOnly ? "1\n" : "0\n"});
    }
    void SetMounts(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        WriteFile(mountInfo(), text);
    }

    DiskList Enumerate(EnumerationReport* report = nullptr) {
        if (!fs::exists(mountInfo())) SetMounts({});
        fs::create_directories(dev());
        DiskList disks;
        auto r = EnumerateDisks(disks, {sys().string(), dev().string(), mountInfo().string()});
        if (report) *report = r;
        return disks;
    }

private:
    ScratchFolder scratch_;
};

const DiskEntry* DiskNamed(const DiskList& disks, const std::string& path) {
    for (const auto& d : disks) {
        if (d.path == path) return &d;
    }
    return nullptr;
}

std::vector<std::string> NamesAndNumbers(const DiskList& disks, const fs::path& devRoot) {
    std::vector<std::string> out;
    for (const auto& d : disks) out.push_back(fs::path(d.path).lexically_relative(devRoot).string() + "=" + d.diskNumberText);
    return out;
}

TEST(EnumerationTest, ListsWholeDisksInVersionOrderAndSkipsTheRest) {
    FakeSystem system;
    for (const char* name : {"sdb", "loop10", "nvme0n1", "vda", "sda", "loop2", "mmcblk0", "xvda", "hda"}) {
        system.AddPlain(name);
    }
    // Not whole disks, or loop devices with nothing behind them.
    for (const char* name : {"zram0", "dm-0", "sda1", "md127", "mmcblk0boot0", "nvme0n1p1", "sr0", "loop"}) {
        system.AddPlain(name);
    }
    system.Add({.name = "loop3", .dev = "7:3", .slots = {{0xDA, 2048, 4096}}, .backingFile = ""});
    system.Add({.name = "loop4", .dev = "7:4", .slots = {{0xDA, 2048, 4096}}, .backingFile = "\n"});
    EnumerationReport report;
    auto disks = system.Enumerate(&report);
    // Drives first, loop devices after them, each in version order.
    EXPECT_EQ(NamesAndNumbers(disks, system.dev()),
              (std::vector<std::string>{"hda=0", "mmcblk0=1", "nvme0n1=2", "sda=3", "sdb=4", "vda=5", "xvda=6",
                                        "loop2=7", "loop10=8"}));
    EXPECT_EQ(report.drivesListed, 9);
    EXPECT_EQ(report.drivesOpened, 9);
    // Each drive is read like any disk.
    ASSERT_FALSE(disks.empty());
    ASSERT_EQ(disks.front().partitions.size(), 1u);
    EXPECT_EQ(disks.front().partitions.front().startSector, 2048u);
    EXPECT_EQ(disks.front().sizeBytes, kFakeDiskBytes);
}

TEST(EnumerationTest, ListsEveryDrive) {
    FakeSystem system;
    for (char c = 'a'; c <= 't'; ++c) system.AddPlain(std::string("sd") + c);
    EnumerationReport report;
    auto disks = system.Enumerate(&report);
    ASSERT_EQ(disks.size(), 20u);
    EXPECT_EQ(disks.back().path, (system.dev() / "sdt").string());
    EXPECT_EQ(disks.back().diskNumberText, "19");
    EXPECT_EQ(report.drivesListed, 20);
}

// A machine with snaps: twenty loop devices, some over read-only squashfs
// images. The two drives come first, numbered 0 and 1 in name order; the
// squashfs loops are left out and every other loop device follows.
TEST(EnumerationTest, DrivesComeBeforeLoopDevicesAndSquashfsLoopsAreLeftOut) {
    FakeSystem system;
    const std::string squashfs = "hsqs" + std::string(96, '\x01');
    for (int n = 0; n < 20; ++n) {
        std::string name = "loop" + std::to_string(n), dev = "7:" + std::to_string(n);
        switch (n) {
            // Read-only over a snap that cannot be read here: the name decides.
            case 0: system.AddLoop(name, dev, "/var/lib/snapd/snaps/core22_1380.snap", true); break;
            case 12: system.AddLoop(name, dev, "/var/lib/snapd/snaps/snapd_21759.snap", true); break;
            // The kernel marks a backing file deleted since.
            case 3: system.AddLoop(name, dev, "/var/lib/snapd/snaps/firefox_4173.snap (deleted)", true); break;
            // Read-only over a squashfs image of any name: the magic decides.
            case 7: system.AddLoop(name, dev, "rootfs.sqfs", true, squashfs); break;
            case 15: system.AddLoop(name, dev, "gnome_42.snap", true, squashfs); break;
            // Kept: a ".snap" file that holds no squashfs, a writable loop
            // device over a snap or a squashfs image, a read-only disk image.
            case 9: system.AddLoop(name, dev, "not-really.snap", true, std::string(512, '\0')); break;
            case 10: system.AddLoop(name, dev, "/var/lib/snapd/snaps/writable_1.snap", false); break;
            case 11: system.AddLoop(name, dev, "writable.sqfs", false, squashfs); break;
            case 13: system.AddLoop(name, dev, "evidence.img", true, std::string(512, '\0')); break;
            default: system.AddPlain(name, dev); break;
        }
    }
    system.AddPlain("sda", "8:0");
    system.AddPlain("nvme0n1", "259:0");
    EnumerationReport report;
    auto disks = system.Enumerate(&report);
    std::vector<std::string> expected = {"nvme0n1=0", "sda=1"};
    int number = 2;
    for (int n : {1, 2, 4, 5, 6, 8, 9, 10, 11, 13, 14, 16, 17, 18, 19}) {
        expected.push_back("loop" + std::to_string(n) + "=" + std::to_string(number++));
    }
    EXPECT_EQ(NamesAndNumbers(disks, system.dev()), expected);
    EXPECT_EQ(report.drivesListed, 17);
    EXPECT_EQ(report.drivesOpened, 17);
}

TEST(EnumerationTest, SquashfsLoopRule) {
    ScratchFolder scratch;
    fs::path loop = scratch.path() / "loop0";
    fs::path image = scratch.path() / "image";
    WriteFile(image, "hsqs and more");
    fs::path empty = scratch.path() / "empty";
    WriteFile(empty, "");
    struct Case {
        const char* ro;  // nullptr: no attribute
        std::string backing;
        bool squashfs;
    } cases[] = {
        {"1\n", image.string(), true},
        {"0\n", image.string(), false},
        {nullptr, image.string(), false},
        {"1\n", empty.string(), false},  // readable: the magic decides, whatever the name
        {"1\n", "/nowhere/a.snap", true},
        {"1\n", "/nowhere/a.snap (deleted)", true},
        {"1\n", "/nowhere/a.snapshot", false},
        {"1\n", "/nowhere/a.img", false},
        {"1\n", scratch.path().string(), false},  // a folder is no image
    };
    for (const auto& c : cases) {
        fs::remove(loop / "ro");
        if (c.ro) WriteFile(loop / "ro", c.ro);
        EXPECT_EQ(platform::IsSquashfsLoop(loop.string(), c.backing), c.squashfs)
            << (c.ro ? c.ro : "no ro") << " " << c.backing;
    }
}

TEST(EnumerationTest, DriveThatCannotBeOpenedKeepsItsNumber) {
    FakeSystem system;
    system.AddPlain("sda");
    system.Add({.name = "sdb", .dev = "8:16", .deviceFile = false});
    system.AddPlain("sdc");
    for (char c = 'd'; c <= 'q'; ++c) system.AddPlain(std::string("sd") + c);
    EnumerationReport report;
    auto disks = system.Enumerate(&report);
    ASSERT_GE(disks.size(), 2u);
    auto it = disks.begin();
    EXPECT_EQ(it->diskNumberText, "0");
    ++it;
    EXPECT_EQ(it->path, (system.dev() / "sdc").string());
    EXPECT_EQ(it->diskNumberText, "2");
    EXPECT_EQ(disks.back().path, (system.dev() / "sdq").string());
    EXPECT_EQ(disks.back().diskNumberText, "16");
    EXPECT_EQ(disks.size(), 16u);
    EXPECT_EQ(report.drivesListed, 17);
    EXPECT_EQ(report.drivesOpened, 16);
}

TEST(EnumerationTest, IdentityAndMediaComeFromSysfs) {
    FakeSystem system;
    system.Add({.name = "sda", .dev = "8:0", .slots = {{0xDA, 2048, 4096}}, .vendor = "ATA     \n",
                .model = "WDC WD10EZEX-08W\n", .rev = "01.0\n"});
    system.Add({.name = "sdb", .dev = "8:16", .vendor = "4142\n", .model = "1234\n", .rev = "\x01junk\n",
                .removable = "1\n"});
    auto disks = system.Enumerate();
    ASSERT_EQ(disks.size(), 2u);
    const auto& a = disks.front();
    EXPECT_EQ(a.vendorId, "ATA");
    EXPECT_EQ(a.productId, "WDC WD10EZEX-08W");
    EXPECT_EQ(a.productRevision, "01.0");
    EXPECT_EQ(DiskKey(a), "ATAWDC WD10EZEX-08W001.0");
    EXPECT_EQ(a.fixedMedia, 1u);
    const auto& b = disks.back();
    EXPECT_EQ(b.vendorId, "AB");          // hexadecimal pairs of printable bytes
    EXPECT_EQ(b.productId, "1234");       // 0x12 is not printable: kept as text
    EXPECT_EQ(b.productRevision, "");     // not printable at all
    EXPECT_EQ(b.fixedMedia, 0u);
    // Geometry falls back to 255 heads and 63 sectors for files.
    EXPECT_EQ(b.tracksPerCylinder, 255u);
    EXPECT_EQ(b.sectorsPerTrack, 63u);
}

TEST(EnumerationTest, DescriptorStringDecoding) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"4142", "AB"},
        {"41 42", "41 42"},       // a blank counts as '0': " 4" is 0x04, not printable, so text
        {"  ATA", "ATA"},         // not hexadecimal: the text, trimmed
        {"3031  ", "01"},         // decodes up to the zero byte the blanks make
        {"414", "414"},           // odd length: the last pair has no low digit
        {"Samsung SSD 860  ", "Samsung SSD 860"},
        {"caf\xc3\xa9", ""},      // bytes outside printable ASCII: empty
        {"\tWD", ""},              // control characters: empty
    };
    for (const auto& [raw, want] : cases) {
        EXPECT_EQ(DecodeDescriptorString(raw), want) << "raw \"" << raw << "\"";
    }
}

TEST(EnumerationTest, MountPointsGoToThePartitionsAtTheMountedStart) {
    FakeSystem system;
    // Two table entries at sector 2048 and one at 8192.
    system.Add({.name = "sda", .dev = "8:0",
                .slots = {{0xDA, 2048, 2048}, {0xDA, 2048, 1024}, {0xDA, 8192, 1024}},
                .partitions = {{"sda1", "8:1", 2048}, {"sda2", "8:2", 2048}, {"sda3", "8:3", 8192}}});
    // Same starts as sda: only the disk the mounted device is on counts.
    system.Add({.name = "sdb", .dev = "8:16", .slots = {{0xDA, 2048, 2048}, {0xDA, 8192, 1024}},
                .partitions = {{"sdb1", "8:17", 2048}, {"sdb2", "8:18", 8192}}});
    // A volume from sector 0, mounted through the disk's own device.
    system.Add({.name = "sdc", .dev = "8:32", .sectorZeroVolume = true});
    system.SetMounts({
        "22 28 0:21 / /proc rw,relatime - proc proc rw",
        "30 28 8:1 / /mnt/data rw,relatime shared:1 - ext4 /dev/sda1 rw",
        // A folder of sda3 bound elsewhere is not the volume's own mount.
        "31 28 8:3 /photos /srv/photos rw,relatime - ext4 /dev/sda3 rw",
        "32 28 8:18 / /mnt/with\\040space rw - vfat /dev/sdb2 rw",
        "33 28 8:32 / /media/whole rw - vfat /dev/sdc rw",
        "34 28 9:0 / /mnt/elsewhere rw - ext4 /dev/md0 rw",
    });
    auto disks = system.Enumerate();
    ASSERT_EQ(disks.size(), 3u);
    auto letters = [](const DiskEntry& d) {
        std::vector<std::string> out;
        for (const auto& p : d.partitions) out.push_back(p.driveLetter);
        return out;
    };
    auto it = disks.begin();
    EXPECT_EQ(letters(*it++), (std::vector<std::string>{"/mnt/data", "/mnt/data", ""}));
    EXPECT_EQ(letters(*it++), (std::vector<std::string>{"", "/mnt/with space"}));
    EXPECT_EQ(letters(*it++), (std::vector<std::string>{"/media/whole"}));
    // The disk list shows the mount point once, then the name.
    EXPECT_EQ(PartitionRowTexts(disks.front()), (std::vector<std::string>{"/mnt/data", "Partition1", "Partition2"}));
}

// ---- a real loop device (root only) ---------------------------------------

// Detaches the loop device it attached, whatever the test's outcome.
::testing::AssertionResult Succeeded(const CommandResult& run, const std::string& what) {
    if (run.exitStatus == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " failed (" << run.exitStatus << "): " << run.err;
}

// A 40 MiB disk with one FAT16 partition of 16 MiB at sector 2048.
::testing::AssertionResult BuildFatDisk(const fs::path& folder, const fs::path& image) {
    std::ofstream(image).close();
    fs::resize_file(image, 40 << 20);
    fs::path table = folder / "table.sfdisk";
    WriteFile(table, "label: dos\nstart=2048, size=32768, type=6\n");
    auto sfdisk = RunCommand({"sfdisk", "--quiet", image.string()}, {.stdinFile = table});
    if (!sfdisk.started || sfdisk.exitStatus != 0) return Succeeded(sfdisk, "sfdisk");
    return Succeeded(RunCommand({"mkfs.fat", "-F", "16", "-n", "LOOPFAT", "-h", "2048", "--offset", "2048",
                                 image.string(), "16384"}),
                     "mkfs.fat");
}

// Where the real system numbers path; -1 when it is not a listed whole disk.
int RealDriveIndex(const std::string& path) {
    auto devices = platform::ListWholeDisks("/sys", "/dev");
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].devicePath == path) return static_cast<int>(i);
    }
    return -1;
}

class EnumerationLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "attaching a loop device needs root";
        if (auto missing = FirstMissingProgram({"losetup", "sfdisk", "mkfs.fat"}); !missing.empty()) {
            GTEST_SKIP() << "needs " << missing << ", which is not installed";
        }
    }

    // The entry EnumerateDisks makes from the real system for path.
    void FindRealDisk(const std::string& path, DiskEntry& found) {
        int index = RealDriveIndex(path);
        ASSERT_GE(index, 0) << path << " is not listed under /sys/block";
        DiskList disks;
        EnumerateDisks(disks);
        const auto* d = DiskNamed(disks, path);
        ASSERT_NE(d, nullptr) << path << " is not among the " << disks.size() << " disks listed";
        EXPECT_EQ(d->diskNumberText, std::to_string(index));
        found = *d;
    }

    ScratchFolder scratch_;
};

TEST_F(EnumerationLoopTest, LoopDeviceIsListedWithItsPartitions) {
    fs::path image = scratch_.path() / "loop-disk.img";
    ASSERT_TRUE(BuildFatDisk(scratch_.path(), image));
    LoopDevice loop(image);
    ASSERT_FALSE(loop.path().empty()) << "losetup failed: " << loop.error();
    DiskEntry disk;
    FindRealDisk(loop.path(), disk);
    if (HasFatalFailure() || IsSkipped()) return;
    EXPECT_EQ(disk.sizeBytes, 40u << 20);
    EXPECT_EQ(disk.fixedMedia, 1u);
    EXPECT_EQ(disk.entryKind, 0u);
    ASSERT_EQ(disk.partitions.size(), 1u);
    const auto& part = disk.partitions.front();
    EXPECT_EQ(part.name, "Partition0");
    EXPECT_EQ(part.kind, 6);
    EXPECT_EQ(part.startSector, 2048u);
    EXPECT_EQ(part.sectorCount, 32768u);
    EXPECT_EQ(part.label, "LOOPFAT    ");
}

TEST_F(EnumerationLoopTest, MountedPartitionGetsItsMountPoint) {
    fs::path image = scratch_.path() / "loop-disk.img";
    ASSERT_TRUE(BuildFatDisk(scratch_.path(), image));
    LoopDevice loop(image);
    ASSERT_FALSE(loop.path().empty()) << "losetup failed: " << loop.error();
    std::string partition = loop.Partition(1);
    if (partition.empty()) GTEST_SKIP() << "the kernel made no partition device of " << loop.path() << " here";
    fs::path folder = scratch_.path() / "mnt";
    fs::create_directory(folder);
    folder = fs::canonical(folder);
    Mount mount(partition, "vfat", folder);
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount vfat here: " << mount.error();
    DiskEntry disk;
    FindRealDisk(loop.path(), disk);
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(disk.partitions.size(), 1u);
    EXPECT_EQ(disk.partitions.front().driveLetter, folder.string());
}

// Mounted through the whole disk's own device: the volume from sector 0.
TEST_F(EnumerationLoopTest, MountedWholeDiskVolumeGetsItsMountPoint) {
    if (auto missing = FirstMissingProgram({"mkfs.ext4", "debugfs", "mount"}); !missing.empty()) {
        GTEST_SKIP() << "needs " << missing << ", which is not installed";
    }
    fs::path image = scratch_.path() / "loop-ext4.img";
    std::ofstream(image).close();
    fs::resize_file(image, 16 << 20);
    ASSERT_TRUE(Succeeded(RunCommand({"mkfs.ext4", "-q", "-F", "-L", "loopext4", image.string()}), "mkfs.ext4"));
    ASSERT_TRUE(Succeeded(RunCommand({"debugfs", "-w", "-R", "ssv mtime 20240101120000", image.string()}), "debugfs"));
    LoopDevice loop(image);
    ASSERT_FALSE(loop.path().empty()) << "losetup failed: " << loop.error();
    fs::path folder = scratch_.path() / "mnt";
    fs::create_directory(folder);
    folder = fs::canonical(folder);
    Mount mount(loop.path(), "ext4", folder);
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount ext4 here: " << mount.error();
    DiskEntry disk;
    FindRealDisk(loop.path(), disk);
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(disk.partitions.size(), 1u);
    EXPECT_EQ(disk.partitions.front().kind, 131);
    EXPECT_EQ(disk.partitions.front().label, "loopext4");
    EXPECT_EQ(disk.partitions.front().driveLetter, folder.string());
}

}  // namespace
}  // namespace velmora::test
