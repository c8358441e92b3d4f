/*
 * Turns a status event into the text shown for it, in the user's language. The event's id picks
 * the wording, and the numbers in its args go to a helper for plain counts, byte totals or a found
 * volume. Formats are looked up through Translate before the values are filled in, so a
 * translation must keep the same placeholders. Nothing is kept between calls.
 */
#include <cstdio>

#include "disk/progress_events.h"
#include "platform/message_catalog.h"

namespace velmora {
namespace {

using platform::Translate;

// A count in the status text whose format (in the user's language) holds one %llu.
std::string CountText(const char* format, uint64_t count) {
    // snprintf cuts a longer translation at 127 bytes and still ends it with a zero.
    char text[128];
    std::snprintf(text, sizeof text, Translate(format), static_cast<unsigned long long>(count));
    return text;
}

// Units step at powers of 1024: 1023 stays a whole byte count, while 1536 gives 1.50 KB.
std::string BytesSavedText(uint64_t bytes) {
    char text[64];
    double value = static_cast<double>(bytes);
    if (bytes < 1024)
        return CountText("%llu BYTE被保存", bytes);
    else if (bytes < (1ull << 20))
        std::snprintf(text, sizeof text, Translate("%.2f KB被保存"), value / 1024);
    else if (bytes < (1ull << 30))
        std::snprintf(text, sizeof text, Translate("%.2f MB被保存"), value / (1ull << 20));
    else
        std::snprintf(text, sizeof text, Translate("%.2f GB被保存"), value / (1ull << 30));
    return text;
}

// "NTFS;label;cylinder,head,1;sectors;主;" ("逻辑;" below the first level).
std::string CandidateText(const StatusArgs& a) {
    // A kind that passes none of the three tests is named FAT16.
    const char* fs = IsNtfsKind(a.kind)          ? "NTFS;"
                     : IsFat32Kind(a.kind)       ? "FAT32;"
                     : a.kind == fs_kind::kExfat ? "exFAT;"
                                                 : "FAT16;";
    return fs + a.label + ";" + std::to_string(a.cylinder) + "," + std::to_string(a.head) + ",1;" +
           std::to_string(a.count) + ";" + Translate(a.tableLevel == 1 ? "主;" : "逻辑;");
}

}  // namespace

std::string StatusText(const StatusEvent& status) {
    const StatusArgs& a = status.args;
    switch (status.id) {
        case StatusId::kNone: return "";
        case StatusId::kItemsFound: return CountText("%llu 项被找到", a.count);
        case StatusId::kSectorsScanned: return CountText("%llu 扇区被扫描", a.count);
        case StatusId::kSectorsImaged: return CountText("%llu 扇区完成镜像", a.count);
        case StatusId::kBytesSaved: return BytesSavedText(a.count);
        case StatusId::kSavingFiles: return Translate("正在保存文件，请稍等...");
        case StatusId::kVolumeCandidate: return CandidateText(a);
    }
    // Reached only by an id that is none of the cases above.
    return "";
}

}  // namespace velmora
