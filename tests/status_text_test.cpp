// Every status an engine reports, worded as the windows have always shown it.
#include "disk/progress_events.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

StatusEvent Counted(StatusId id, uint64_t count) {
    StatusEvent status{id, {}};
    status.args.count = count;
    return status;
}

TEST(StatusText, WordsEveryStatusAsShownBefore) {
    struct Case {
        StatusEvent status;
        const char* text;
    };
    // kNone gives empty text even with a count of 7. 4294967296 is 2^32, so a count cut to 32 bits
    // would show as 0. 1023 stays in bytes, while 1536 / 1024 gives 1.50 KB. In the volume rows
    // the label keeps its trailing spaces, and the last argument picks the closing word: 2 gives
    // 逻辑, 1 gives 主.
    const Case cases[] = {
        {Counted(StatusId::kNone, 7), ""},
        {Counted(StatusId::kItemsFound, 0), "0 项被找到"},
        {Counted(StatusId::kItemsFound, 4294967296), "4294967296 项被找到"},
        {Counted(StatusId::kSectorsScanned, 20480), "20480 扇区被扫描"},
        {Counted(StatusId::kSectorsImaged, 0), "0 扇区完成镜像"},
        {Counted(StatusId::kBytesSaved, 1023), "1023 BYTE被保存"},
        {Counted(StatusId::kBytesSaved, 1536), "1.50 KB被保存"},
        {Counted(StatusId::kBytesSaved, 5ull << 20), "5.00 MB被保存"},
        {Counted(StatusId::kBytesSaved, 3ull << 30), "3.00 GB被保存"},
        {Counted(StatusId::kSavingFiles, 0), "正在保存文件，请稍等..."},
        {{StatusId::kVolumeCandidate, {69984, fs_kind::kFat32Lba, "LOGFAT32   ", 3, 1, 2}},
         "FAT32;LOGFAT32   ;3,1,1;69984;逻辑;"},
        {{StatusId::kVolumeCandidate, {8191, fs_kind::kNtfs, "", 0, 0, 1}}, "NTFS;;0,0,1;8191;主;"},
        {{StatusId::kVolumeCandidate, {8192, fs_kind::kFat16, "A", 13, 0, 1}}, "FAT16;A;13,0,1;8192;主;"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run shows every failing row.
    for (const Case& c : cases) EXPECT_EQ(StatusText(c.status), c.text) << static_cast<int>(c.status.id);
}

}  // namespace
}  // namespace velmora
