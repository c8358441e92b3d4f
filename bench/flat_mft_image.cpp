// Writes the wide NTFS volume of bench/tree-memory-bench.sh: FILES files in
// folders of PER_FOLDER below the root, with names of the kinds a user's disk
// holds and every tenth file deleted, in the layout of the tests'
// HandNtfsVolume. The file is sparse: only the boot sectors and the records
// are written, so a million records take a gigabyte of address space but
// little disk. FILES 0 gives the empty volume to measure against.
//   flat_mft_image FILES PER_FOLDER FILE
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/ntfs_image.h"

namespace {

using velmora::test::HandNtfsVolume;
using velmora::test::kSector;

// Records 1 to 4 and 6 to 31 are never written and stay holes that read as zeros; the first folder
// takes this number.
constexpr uint32_t kFirstRecord = 32;
constexpr const char* kWords[] = {"Holiday", "Invoice", "Report", "Budget", "Family", "Scan", "Draft", "Backup",
                                  "Meeting notes", "Thesis", "Receipts", "Contract", "Summer", "Archive"};
constexpr const char* kExtensions[] = {".jpg", ".pdf", ".docx", ".txt", ".xlsx", ".mp3", ".png", ".zip"};

// The same names on every run: a fixed linear congruential sequence.
class Names {
public:
    // The year runs from 2005 to 2024 and the month from 01 to 12, so n = 25 ends in "2010-02".
    // Only the word draws on the sequence.
    std::string Folder(uint32_t n) {
        return Word() + " " + std::to_string(2005 + n % 20) + "-" + Two(1 + n % 12);
    }
    std::string File(uint32_t n) {
        switch (Next() % 4) {
            case 0: return "IMG_" + std::to_string(20100101 + Next() % 131231) + "_" + Two(Next() % 24) +
                           Two(Next() % 60) + Two(Next() % 60) + ".jpg";
            case 1: return Word() + " " + std::to_string(n) + Extension();
            case 2: return Word() + " - " + Word() + " (" + std::to_string(1 + Next() % 9) + ")" + Extension();
            default: return "track" + Two(Next() % 100) + Extension();
        }
    }

private:
    // Unsigned overflow gives the modulus 2^64. The low bits of such a sequence repeat after a few
    // steps, and callers take small remainders, so the top 31 bits are returned.
    uint32_t Next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state_ >> 33);
    }
    std::string Word() { return kWords[Next() % std::size(kWords)]; }
    std::string Extension() { return kExtensions[Next() % std::size(kExtensions)]; }
    // Keeps the last two decimal digits: 7 gives "07" and 123 gives "23".
    static std::string Two(uint32_t v) { return std::string(1, char('0' + v / 10 % 10)) + char('0' + v % 10); }

    uint64_t state_ = 42;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: flat_mft_image FILES PER_FOLDER FILE\n");
        return 2;
    }
    const uint32_t files = static_cast<uint32_t>(std::stoul(argv[1]));
    // At least 1, since the next line divides by it.
    const uint32_t perFolder = std::max<uint32_t>(1, static_cast<uint32_t>(std::stoul(argv[2])));
    // Rounded up: 25 files at 10 a folder need 3 folders, and 0 files need none.
    const uint32_t folders = (files + perFolder - 1) / perFolder;
    // Never fewer records than the fixed layout's MFT holds, so the subtraction of kMftClusters
    // below cannot wrap under zero.
    const uint64_t records = std::max<uint64_t>(HandNtfsVolume::kMftClusters * HandNtfsVolume::kRecordsPerCluster,
                                                kFirstRecord + uint64_t{folders} + files);
    const uint64_t mftClusters = (records + HandNtfsVolume::kRecordsPerCluster - 1) / HandNtfsVolume::kRecordsPerCluster;
    const uint64_t sectors =
        HandNtfsVolume::kSectors + (mftClusters - HandNtfsVolume::kMftClusters) * HandNtfsVolume::kSectorsPerCluster;

    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    // Seeking past the end before a write leaves a hole, which is what keeps the file sparse.
    auto put = [&](uint64_t at, const std::vector<uint8_t>& bytes) {
        out.seekp(static_cast<std::streamoff>(at));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    // Each record takes two sectors, counted from the start of the MFT's first cluster.
    auto putRecord = [&](uint64_t n, const std::vector<uint8_t>& record) {
        put((HandNtfsVolume::kMftCluster * HandNtfsVolume::kSectorsPerCluster + 2 * n) * kSector, record);
    };
    velmora::test::DiskImage boot(1);
    // The volume's last sector holds the backup boot sector, which NTFS leaves out of the total.
    velmora::test::PutNtfsBoot(boot, 0, {.totalSectors = sectors - 1,
                                         .sectorsPerCluster = HandNtfsVolume::kSectorsPerCluster,
                                         .mftCluster = HandNtfsVolume::kMftCluster});
    put(0, boot.bytes());
    put((sectors - 1) * kSector, boot.bytes());
    using velmora::test::NamedRecord;
    // The MFT describes itself as one run, so record n must lie where putRecord places it. The
    // arguments 1 and 5 are the in-use flag and the parent, the root folder.
    putRecord(0, NamedRecord(0, 1, 5, "$MFT")
                     .NonResident({.runs = velmora::test::EncodeRuns({{HandNtfsVolume::kMftCluster, mftClusters}}),
                                   .realSize = mftClusters * HandNtfsVolume::kClusterBytes})
                     .End()
                     .Build());
    // The root is its own parent; 3 marks a record in use that is a folder.
    putRecord(5, NamedRecord(5, 3, 5, ".").End().Build());

    Names names;
    uint32_t record = kFirstRecord;
    // Each folder's record comes just before those of its files. With 25 files at 10 a folder, the
    // folders are records 32, 43 and 54 and the last file is 59, which makes the 60 records
    // counted above.
    for (uint32_t f = 0, placed = 0; f < folders; ++f) {
        const uint32_t folder = record++;
        // NTFS counts time in units of 100 ns, so folders differ by one second per record number
        // and the files within one by a single unit each.
        const uint64_t t = 130000000000000000ull + uint64_t{folder} * 10000000;
        putRecord(folder, NamedRecord(folder, 3, 5, names.Folder(f), t).End().Build());
        for (uint32_t i = 0; i < perFolder && placed < files; ++i, ++placed, ++record) {
            // Flag 0 marks a record no longer in use. It keeps its name and parent, so the deleted
            // file can still be placed in its folder.
            velmora::test::MftRecordBuilder file =
                NamedRecord(record, placed % 10 == 9 ? 0 : 1, folder, names.File(placed), t + i);
            // From 1 to 200 bytes, held inside the record itself, so no clusters are needed for
            // file contents.
            putRecord(record, file.ResidentData(std::vector<uint8_t>(1 + placed % 200, 'x')).End().Build());
        }
    }
    return out ? 0 : 1;
}
