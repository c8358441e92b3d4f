// Writes the fuzz seeds no tool on Linux makes, from the test builders:
// dynamic-disk databases, LVM2 labels, Apple maps, hand-built MFTs with
// sparse, compressed and split files, MFT records, LZNT1 streams, RAR
// archives and compound documents.
//   velmora_fuzz_seed_writer OUTDIR
// Writes OUTDIR/<target>/<name>.img, a disk image that make-seeds.sh packs,
// and OUTDIR/<target>/<name>.bin, an input as the target reads it.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/carving_builders.h"
#include "support/disk_builder.h"
#include "support/ldm_builder.h"
#include "support/lvm_builder.h"
#include "support/lznt1_writer.h"
#include "support/mft_builder.h"
#include "support/ntfs_image.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora::test;
using Bytes = std::vector<uint8_t>;

fs::path outdir;

// The name comes with its extension, while WriteImage adds .img itself. A failed open is caught by
// the test after the write, and main turns the exception into exit code 1.
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(outdir / target);
    std::ofstream out(outdir / target / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (outdir / target / name).string());
}

// Sparse: only the sectors holding data are written.
void WriteImage(const std::string& target, const std::string& name, DiskImage& image) {
    fs::path path = outdir / target / (name + ".img");
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary);
        const std::vector<uint8_t>& bytes = image.bytes();
        // Each step reads kSector bytes, so the buffer has to be whole sectors. Seeking over a
        // skipped one leaves a gap that reads as zeros.
        for (size_t at = 0; at < bytes.size(); at += kSector) {
            auto sector = bytes.begin() + static_cast<std::ptrdiff_t>(at);
            if (std::all_of(sector, sector + kSector, [](uint8_t b) { return b == 0; })) continue;
            out.seekp(static_cast<std::streamoff>(at));
            out.write(reinterpret_cast<const char*>(&*sector), kSector);
        }
        if (!out) throw std::runtime_error("cannot write " + path.string());
    }
    // Zero sectors at the end were skipped too and left the file short; this restores the disk's
    // full length.
    fs::resize_file(path, image.sizeBytes());
}

Bytes Text(size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line) text += "seed line " + std::to_string(line) + " of velmora\n";
    // The loop ends on a whole line, so the surplus is cut off: the first lines have 23 bytes, and
    // Text(40) keeps one of them and 17 bytes of the next.
    return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

// Bytes that do not compress, from a fixed linear congruential sequence.
Bytes Noise(size_t size, uint32_t state) {
    Bytes bytes(size);
    for (uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a sequence repeat quickly, the low
        // byte after at most 256 steps.
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// --- partition tables ------------------------------------------------------------

void PartitionTables() {
    {
        // A primary NTFS, then an extended partition with three logicals.
        DiskImage image(8192);
        image.Sign(0);
        PutSlot(image, 0, 0, {0x07, 2048, 1000});
        PutNtfs(image, 2048, {.totalSectors = 1000, .label = u"Win"});
        PutSlot(image, 0, 1, {0x0F, 4096, 4000});
        for (uint64_t ebr : {4096, 5096, 6096}) image.Sign(ebr);
        // A logical partition's start counts from its own EBR, so 63 means sector 4096 + 63, where
        // the volume is put.
        PutSlot(image, 4096, 0, {0x06, 63, 500});
        PutFat16(image, 4096 + 63, {.totalSectors16 = 500, .root = {{"LOGIC1", 0x08}}});
        PutSlot(image, 4096, 1, {0x05, 1000, 600});
        PutSlot(image, 5096, 0, {0x0C, 63, 400});
        PutFat32(image, 5096 + 63, {.totalSectors = 400, .root = {{"LOGIC2", 0x08}}});
        // A link to the next EBR counts from the start of the extended partition, not from the EBR
        // holding it: 2000 leads to 4096 + 2000 = 6096. The EBR there gets no link, which ends the
        // chain.
        PutSlot(image, 5096, 1, {0x05, 2000, 600});
        PutSlot(image, 6096, 0, {0x83, 63, 300});
        PutExt(image, 6096 + 63, {.compatFeatures = kExtCompatJournal, .volumeName = "home"});
        WriteImage("partition_tables", "mbr-logicals", image);
    }
    {
        DiskImage image(8192);
        image.Sign(0);
        PutSlot(image, 0, 0, {0xEE, 1, 8191});
        // Both ends are inclusive: 2048 to 3071 is 1024 sectors, the size of the FAT32 volume.
        // Data and Camera share a type but hold NTFS and exFAT, so the type alone does not settle
        // the file system.
        PutGpt(image, {}, {{kEfiSystemType, 2048, 3071, u"EFI"},
                           {kBasicDataType, 3072, 4095, u"Data"},
                           {kBasicDataType, 4096, 6143, u"Camera"},
                           {kHfsPlusType, 6144, 7167, u"Mac"},
                           {kLinuxDataType, 7168, 8000, u"linux"}});
        PutFat32(image, 2048, {.totalSectors = 1024, .root = {{"EFI", 0x08}}});
        // One sector less than the partition's 1024, as NTFS keeps its backup boot sector in the
        // last one, outside the count.
        PutNtfs(image, 3072, {.totalSectors = 1023, .label = u"Store"});
        PutExfat(image, 4096, {.totalSectors = 2048, .label = u"CAM"});
        PutHfs(image, 6144, "H+");
        PutExt(image, 7168, {.incompatFeatures = kExtIncompatExtents, .volumeName = "root"});
        WriteImage("partition_tables", "gpt", image);
    }
    {
        DiskImage image(4096);
        PutExfat(image, 0, {.totalSectors = 4096, .label = u"Whole"});
        WriteImage("partition_tables", "whole-exfat", image);
    }
    {
        DiskImage image(4096);
        PutExt(image, 0, {.compatFeatures = kExtCompatJournal, .volumeName = "whole"});
        WriteImage("partition_tables", "whole-ext", image);
    }
}

// --- dynamic disks ---------------------------------------------------------------

void DynamicDisks() {
    const std::string disk1 = "11111111-0000-4000-8000-000000000001";
    const std::string disk2 = "22222222-0000-4000-8000-000000000002";
    const std::string disk3 = "33333333-0000-4000-8000-000000000003";
    // Striped, spanned and parity volumes over three drives.
    LdmGroupImage group;
    auto add = [&](LdmGroupImage& to, const LdmRecord& record) { to.slots.push_back(record.Slot()); };
    add(group, LdmDiskRecord(1, "Disk1", disk1));
    add(group, LdmDiskRecord(2, "Disk2", disk2));
    add(group, LdmDiskRecord(3, "Disk3", disk3));
    // Records refer to each other by number: component 11 names volume 10, and partitions 12 and
    // 13 name component 11 and drives 1 and 2. Their 64 sectors each make the volume's 128.
    add(group, LdmVolumeRecord(10, "Stripe", 128, 7, "G:"));
    add(group, LdmComponentRecord(11, "Stripe-01", 1, 10, 2, 8));
    add(group, LdmPartitionRecord(12, "Disk1-01", 0, 64, 11, 1));
    add(group, LdmPartitionRecord(13, "Disk2-01", 0, 64, 11, 2));
    // The pieces differ in length and the first lies on Disk2: 32 + 48 sectors make 80. Both start
    // at 64, right behind the striped pieces.
    add(group, LdmVolumeRecord(20, "Span", 80, 7, ""));
    add(group, LdmComponentRecord(21, "Span-01", 2, 20, 2, 0));
    add(group, LdmPartitionRecord(22, "Disk2-02", 64, 32, 21, 2));
    add(group, LdmPartitionRecord(23, "Disk1-02", 64, 48, 21, 1));
    // Three pieces of 32 sectors give only 64 of data, since one piece's worth is parity.
    add(group, LdmVolumeRecord(30, "Raid", 64, 7, "R:"));
    add(group, LdmComponentRecord(31, "Raid-01", 3, 30, 3, 8));
    add(group, LdmPartitionRecord(32, "Disk1-03", 128, 32, 31, 1));
    add(group, LdmPartitionRecord(33, "Disk2-03", 128, 32, 31, 2));
    add(group, LdmPartitionRecord(34, "Disk3-03", 128, 32, 31, 3));
    DiskImage member1 = group.Member(disk1);
    // The stripe begins at offset 0 of Disk1, so the boot sector belongs on this member. It counts
    // 128 sectors although this drive holds 64 of them.
    PutNtfs(member1, kLdmLogicalStart, {.totalSectors = 128, .label = u"Striped"});
    WriteImage("dynamic_disk", "three-drive-member", member1);
    DiskImage member3 = group.Member(disk3);
    WriteImage("dynamic_disk", "three-drive-last-member", member3);

    // One simple volume on one drive.
    LdmGroupImage simple;
    simple.groupName = "Single";
    add(simple, LdmDiskRecord(1, "Disk1", disk1));
    add(simple, LdmVolumeRecord(10, "Volume1", 2048, 7, "D:"));
    add(simple, LdmComponentRecord(11, "Volume1-01", 2, 10, 1, 0));
    add(simple, LdmPartitionRecord(12, "Disk1-01", 0, 2048, 11, 1));
    DiskImage only = simple.Member(disk1);
    PutNtfs(only, kLdmLogicalStart, {.totalSectors = 2047, .label = u"Simple"});
    WriteImage("dynamic_disk", "simple", only);
}

// --- LVM2 ------------------------------------------------------------------------

void Lvm() {
    DiskImage twoVolumes = MakePhysicalVolume(kLvmGroupText);
    WriteImage("lvm_label", "striped-group", twoVolumes);

    // The numbers have to agree: pe_start 2048 plus 7 extents of 2048 sectors is the dev_size of
    // 16384. The volume home starts at extent 1, sector 2048 + 2048 = 4096, and takes the 6
    // extents left. A single stripe is how LVM2 writes a linear volume.
    const std::string linear = R"(data {
id = "Data00-1111-2222-3333-4444-5555-666666"
seqno = 1
format = "lvm2"
extent_size = 2048

physical_volumes {

pv0 {
id = "Single-0123-4567-89Gh-IjKl-0123-456789"
dev_size = 16384
pe_start = 2048
pe_count = 7
}
}

logical_volumes {

home {
id = "LvHome-1111-2222-3333-4444-5555-666666"
segment_count = 1

segment1 {
start_extent = 0
extent_count = 6
type = "striped"
stripe_count = 1
stripes = [
"pv0", 1
]
}
}
}
}
)";
    // The last argument is pv0's id without the dashes, as the label header stores it. Change both
    // together, or the label no longer matches the metadata.
    DiskImage one = MakePhysicalVolume(linear, {}, "Single0123456789GhIjKl0123456789");
    WriteImage("lvm_label", "linear", one);
}

// --- Apple partition maps ----------------------------------------------------------

void AppleMaps() {
    {
        DiskImage image(8192);
        PutAppleDescriptor(image, 512, 8192);
        // The entries leave no gap, from block 1 up to 8096 + 96 = 8192, the end of the disk.
        PutAppleMap(image, 512, 7,
                    {{1, 63, "Apple", "Apple_partition_map"},
                     {64, 32, "Macintosh", "Apple_Driver43"},
                     {96, 2000, "Mac HD", "Apple_HFS"},
                     {2096, 2000, "Archive", "Apple_HFS"},
                     {4096, 2000, "Wrapped", "Apple_HFS"},
                     {6096, 2000, "Case", "Apple_HFSX"},
                     {8096, 96, "Extra", "Apple_Free"}});
        // Three entries of type Apple_HFS hold HFS+, plain HFS and an HFS wrapper around HFS+, so
        // here too the contents decide.
        PutHfs(image, 96, "H+");
        PutHfs(image, 2096, "BD", "", "Archive");
        PutHfs(image, 4096, "BD", "H+", "Wrap");
        PutHfs(image, 6096, "HX");
        WriteImage("apple_map", "usual", image);
    }
    {
        // 2048-byte blocks: four sectors each.
        DiskImage image(4096);
        // 1024 blocks of 2048 bytes cover the 4096 sectors. The map counts in blocks, so the
        // volume at block 10 goes to sector 40.
        PutAppleDescriptor(image, 2048, 1024);
        PutAppleMap(image, 2048, 2, {{1, 2, "Apple", "Apple_partition_map"}, {10, 100, "Vol", "Apple_HFS"}});
        PutHfs(image, 40, "BD", "", "Big blocks");
        WriteImage("apple_map", "big-blocks", image);
    }
    for (auto [name, signature, embedded] : {std::tuple{"whole-hfsplus", "H+", ""},
                                             std::tuple{"whole-hfs-wrapper", "BD", "H+"}}) {
        DiskImage image(4096);
        PutHfs(image, 0, signature, embedded, "Classic");
        WriteImage("apple_map", name, image);
    }
}

// --- NTFS ------------------------------------------------------------------------

// A volume with a folder tree, live and deleted files, resident, sparse,
// compressed and split data, filling 8192 sectors from sector 0.
HandNtfsVolume NtfsVolumeWithFiles() {
    // Clusters are assigned by hand and must stay apart: 100 to 131 for plain runs, from 200 and
    // 300 for packed units, from 500, 520 and 540 for the pieced files.
    constexpr uint64_t kCluster = HandNtfsVolume::kClusterBytes;
    HandNtfsVolume v;
    // The arguments are record number, flags, parent record and name. Flag 1 means in use and 2 a
    // folder, so 3 is a live folder and 0 a deleted file; parent 5 is the root.
    v.PutRecord(3, NamedRecord(3, 1, 5, "$Volume").End().Build());
    v.PutRecord(30, NamedRecord(30, 3, 5, "docs").End().Build());
    v.PutRecord(31, NamedRecord(31, 1, 30, "readme.txt").ResidentData(Text(300)).End().Build());
    v.PutRecord(32, NamedRecord(32, 0, 30, "gone.txt").ResidentData(Text(120)).End().Build());
    v.PutRecord(33, NamedRecord(33, 2, 5, "old").End().Build());
    v.PutRecord(34, NamedRecord(34, 0, 33, "in-old.txt").ResidentData(Text(40)).End().Build());

    // Two clusters, three sparse ones, two more of which the file uses part.
    v.PutCluster(100, Noise(2 * kCluster, 1));
    v.PutCluster(110, Noise(2 * kCluster, 2));
    // A run starting at 0 is a hole. The runs map 2 + 3 + 2 clusters, and the size reaches just 99
    // bytes into the seventh, cluster 111.
    v.PutRecord(35, NamedRecord(35, 1, 30, "holes.bin")
                        .NonResident({.runs = EncodeRuns({{100, 2}, {0, 3}, {110, 2}}), .realSize = 6 * kCluster + 99})
                        .End()
                        .Build());

    // Compression units: LZNT1 text, none (zeros), LZNT1 text again.
    Bytes packed0 = CompressLznt1(Text(16 * kCluster));
    Bytes packed2 = CompressLznt1(Text(10 * kCluster));
    // Rounded up, so a stream one byte over a cluster takes two. Both counts have to stay below
    // 16: the hole filling a unit up to 16 clusters is what shows that it is compressed.
    uint64_t c0 = (packed0.size() + kCluster - 1) / kCluster, c2 = (packed2.size() + kCluster - 1) / kCluster;
    v.PutCluster(200, packed0);
    v.PutCluster(300, packed2);
    // The hole of 32 - c0 closes the first unit and also forms the whole second one. The runs map
    // 48 clusters, but the size ends at 42: two full units and 10 clusters of the third.
    v.PutRecord(36, NamedRecord(36, 1, 30, "packed.txt")
                        .NonResident({.runs = EncodeRuns({{200, c0}, {0, 32 - c0}, {300, c2}, {0, 16 - c2}}),
                                      .realSize = 42 * kCluster,
                                      .flags = 0x0001})
                        .End()
                        .Build());

    // $DATA in two segments, the second in an extension record.
    v.PutCluster(120, Noise(2 * kCluster, 3));
    v.PutCluster(130, Noise(2 * kCluster, 4));
    // Each list entry gives an attribute type and the record holding it: $FILE_NAME (0x30) and the
    // first part of $DATA (0x80) are here, the second part in record 38.
    v.PutRecord(37, NamedRecord(37, 1, 5, "split.bin")
                        .AttributeList({{0x30, 37}, {0x80, 37}, {0x80, 38}})
                        .NonResident({.runs = EncodeRuns({{120, 2}}), .realSize = 4 * kCluster})
                        .End()
                        .Build());
    // baseReference leads back to record 37, and lowestVcn 2 continues the data after the two
    // clusters mapped there.
    v.PutRecord(38, MftRecordBuilder({.flags = 1, .baseReference = 37, .recordNumber = 38})
                        .NonResident({.runs = EncodeRuns({{130, 2}}), .realSize = 4 * kCluster, .lowestVcn = 2})
                        .End()
                        .Build());

    // A named stream beside the data, and a record of the older layout.
    v.PutRecord(39, NamedRecord(39, 1, 30, "streams.txt")
                        .ResidentData(Text(50))
                        .ResidentData(Text(20), "author")
                        .End()
                        .Build());
    // An update sequence at 0x2A covers the place where newer headers store the record number, so
    // the number 40 comes only from the record's position in the MFT.
    MftRecordBuilder older({.sequenceOffset = 0x2A, .flags = 1});
    older.StandardInformation({1, 2, 3, 4}).FileName({.parentReference = 5, .name = "older.txt"});
    v.PutRecord(40, older.ResidentData(Text(64)).End().Build());

    // Files whose data continues in extension records, named by a list in
    // clusters of its own and by one in the record.
    PutPiecedFile(v, {.record = 44, .name = "pieced.bin", .extensions = {45, 46, 47}, .firstCluster = 500,
                            .listCluster = 520, .nameInExtension = true});
    PutPiecedFile(v, {.record = 48, .flags = 0, .sequence = 2, .name = "deleted pieced.bin",
                            .extensions = {49, 50}, .firstCluster = 540});
    return v;
}

void Ntfs() {
    HandNtfsVolume v = NtfsVolumeWithFiles();
    WriteImage("ntfs_volume", "hand-built", v.image());
    WriteImage("deep_scan", "hand-built-ntfs", v.image());
    // Without its boot sectors the volume is found by its MFT records alone.
    HandNtfsVolume headless = NtfsVolumeWithFiles();
    DiskImage& image = headless.image();
    // NTFS keeps a boot sector in the first sector and its backup in the last, so both have to go.
    std::fill_n(image.bytes().begin(), kSector, uint8_t{0});
    std::fill_n(image.bytes().end() - kSector, kSector, uint8_t{0});
    WriteImage("ntfs_volume", "no-boot-sector", image);
    WriteImage("deep_scan", "ntfs-no-boot-sector", image);
}

// --- MFT records -------------------------------------------------------------------

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The target reads one record and takes the bytes behind it as a run list and an attribute list. A
// tail therefore only works after a record of full size; otherwise it would be read as part of the
// record.
void MftRecords() {
    Write("mft_record", "resident.bin", NamedRecord(40, 1, 5, "notes.txt").ResidentData(Text(400)).End().Build());
    Write("mft_record", "folder.bin", NamedRecord(41, 3, 5, "folder").End().Build());

    // Runs are stored as signed distances from the previous start, so 300 to 50 needs a step of
    // -250, while the hole has no start to store. The 4 + 2 + 8 + 1 clusters make the 15 in the
    // size below.
    velmora::RunList runs = {{100, 4}, {0, 2}, {300, 8}, {50, 1}};
    Bytes encoded = EncodeRuns(runs);
    Write("mft_record", "runs.bin",
          Concat(NamedRecord(42, 1, 5, "data.bin")
                     .NonResident({.runs = encoded, .realSize = 15 * 4096 - 10})
                     .NonResident({.runs = EncodeRuns({{900, 16}}), .realSize = 65536, .flags = 0x0001, .name = "Zone"})
                     .End()
                     .Build(),
                 encoded));

    MftRecordBuilder listed = NamedRecord(43, 1, 5, "split.bin");
    // Has to be read before AttributeList is called, as it is the offset where that attribute will
    // begin.
    uint32_t at = listed.NextOffset();
    const size_t entries = 5;
    listed.AttributeList({{0x10, 43}, {0x30, 43}, {0x80, 43}, {0x80, 52}, {0xA0, 53}});
    Bytes record = listed.NonResident({.runs = EncodeRuns({{10, 2}}), .realSize = 8192}).End().Build();
    // In its stored form a record has the last two bytes of each sector replaced by the update
    // sequence number. The list is cut from a restored copy, while the seed keeps the stored form.
    Bytes plain = FixedUp(record);
    // Skips the 24-byte resident attribute header and takes 5 entries of 32 bytes, 160 in all;
    // entries must follow changes to the list.
    Bytes list(plain.begin() + at + 24, plain.begin() + at + 24 + entries * 32);
    Write("mft_record", "attribute-list.bin", Concat(record, list));

    Write("mft_record", "extension.bin",
          MftRecordBuilder({.flags = 1, .baseReference = 43, .recordNumber = 52})
              .NonResident({.runs = EncodeRuns({{130, 2}}), .realSize = 16384, .lowestVcn = 2})
              .End()
              .Build());

    MftRecordBuilder older({.sequenceOffset = 0x2A, .flags = 0});
    older.StandardInformation({1, 2, 3, 4}).FileName({.parentReference = 5, .name = "deleted.txt", .nameNamespace = 3});
    Write("mft_record", "older-layout-deleted.bin", older.ResidentData(Text(30)).End().Build());
}

// --- LZNT1 -----------------------------------------------------------------------

void Lznt1() {
    auto write = [](const std::string& name, const Bytes& data) {
        // The target adds 1 to this little-endian prefix, so sizes from 1 to 65536 fit: 4096 is
        // stored as 4095, bytes FF 0F. Empty data would wrap round and announce 65536 bytes.
        uint16_t last = static_cast<uint16_t>(data.size() - 1);
        Write("lznt1", name, Concat({static_cast<uint8_t>(last), static_cast<uint8_t>(last >> 8)}, CompressLznt1(data)));
    };
    write("text-chunk.bin", Text(4096));
    write("text-three-chunks.bin", Text(3 * 4096 - 100));
    write("stored-chunk.bin", Noise(4096, 5));
    // A chunk covers 4096 bytes, so the second one changes from zeros to text after 1904 bytes.
    write("zeros-then-text.bin", Concat(Bytes(6000, 0), Text(6000)));
    write("full-unit.bin", Text(65536));
}

// --- carving ---------------------------------------------------------------------

void Carving() {
    auto image = [](const std::string& name, const Bytes& file) {
        // Rounds up to whole sectors and adds one, so a file of 1000 bytes gets two sectors and a
        // third behind it.
        DiskImage disk((file.size() + kSector - 1) / kSector + 1);
        disk.PutBytes(0, file);
        WriteImage("carving", name, disk);
    };
    image("archive-rar", BuildRarArchive({{"notes.txt", Text(3000)}, {"data.bin", Bytes(7000, 7)}}));
    image("word-doc", BuildCompoundDocument({"WordDocument", true, "Budget", "", "Microsoft Office Word"}));
    // This seed and the next differ only in the first string, which alone tells a workbook from
    // slides.
    image("workbook-xls", BuildCompoundDocument({"Workbook", false, "", "", ""}));
    image("slides-ppt", BuildCompoundDocument({"PowerPoint Document", false, "", "", ""}));
    image("titled-doc", BuildCompoundDocument({"", true, "Plan Q1", "Ann", "Microsoft Excel"}));
    const NamedBytes types = {"[Content_Types].xml", Text(200)};
    // The part word/document.xml marks a Word document; [Content_Types].xml is found in other
    // Office packages too.
    image("package-docx", BuildZipArchive({types, {"word/document.xml", Text(900)}, {"docProps/app.xml", Text(50)}}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_fuzz_seed_writer OUTDIR\n");
        return 2;
    }
    outdir = argv[1];
    // The writers share only outdir, which is set by now, so their order is free. The first
    // exception skips the writers after it and leaves the files already written in place.
    try {
        PartitionTables();
        DynamicDisks();
        Lvm();
        AppleMaps();
        Ntfs();
        MftRecords();
        Lznt1();
        Carving();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora_fuzz_seed_writer: %s\n", error.what());
        return 1;
    }
    return 0;
}
