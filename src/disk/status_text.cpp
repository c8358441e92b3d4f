#include <cstdio>

#include "disk/progress_events.h"

namespace velmora {
namespace {

std::string BytesSavedText(uint64_t bytes) {
    char text[64];
    double value = static_cast<double>(bytes);
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu BYTE被保存", static_cast<unsigned long long>(bytes));
    else if (bytes < (1ull << 20))
        std::snprintf(text, sizeof text, "%.2f KB被保存", value / 1024);
    else if (bytes < (1ull << 30))
        std::snprintf(text, sizeof text, "%.2f MB被保存", value / (1ull << 20));
    else
        std::snprintf(text, sizeof text, "%.2f GB被保存", value / (1ull << 30));
    return text;
}

// "NTFS;label;cylinder,head,1;sectors;主;" ("逻辑;" below the first level).
std::string CandidateText(const StatusArgs& a) {
    const char* fs = IsNtfsKind(a.kind) ? "NTFS;" : IsFat32Kind(a.kind) ? "FAT32;" : "FAT16;";
    return fs + a.label + ";" + std::to_string(a.cylinder) + "," + std::to_string(a.head) + ",1;" +
           std::to_string(a.count) + ";" + (a.tableLevel == 1 ? "主;" : "逻辑;");
}

}  // namespace

std::string StatusText(const StatusEvent& status) {
    const StatusArgs& a = status.args;
    switch (status.id) {
        case StatusId::kNone: return "";
        case StatusId::kItemsFound: return std::to_string(a.count) + " 项被找到";
        case StatusId::kSectorsScanned: return std::to_string(a.count) + " 扇区被扫描";
        case StatusId::kSectorsImaged: return std::to_string(a.count) + " 扇区完成镜像";
        case StatusId::kBytesSaved: return BytesSavedText(a.count);
        case StatusId::kSavingFiles: return "正在保存文件，请稍等...";
        case StatusId::kVolumeCandidate: return CandidateText(a);
    }
    return "";
}

}  // namespace velmora
