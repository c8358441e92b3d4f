#include "save/save_progress.h"

#include <algorithm>
#include <cstdio>

namespace velmora {

std::string SavedBytesText(uint64_t bytes) {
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

SaveProgress::SaveProgress(ProgressContext& context, SaveFamily family, uint64_t progressUnit)
    : context_(context), family_(family), progressUnit_(std::max<uint64_t>(progressUnit, 1)) {}

void SaveProgress::FileStarted() {
    if (family_ == SaveFamily::kSingle) context_.SetRange(100, 1);
}

void SaveProgress::Written(uint64_t bytes, uint64_t fileDone, uint64_t fileSize) {
    counts_.bytes += bytes;
    if (family_ == SaveFamily::kSingle) {
        context_.SetStatus(SavedBytesText(fileDone));
        if (fileSize > 0) context_.SetPosition(static_cast<uint64_t>(static_cast<double>(fileDone) * 100 / fileSize));
        return;
    }
    context_.SetStatus(SavedBytesText(counts_.bytes));
    stepBytes_ += bytes;
    // The bar holds 100 steps; more than that in one write only fill it.
    uint64_t steps = stepBytes_ / progressUnit_;
    stepBytes_ %= progressUnit_;
    for (uint64_t i = 0; i < std::min<uint64_t>(steps, 100); ++i) context_.Step();
}

void SaveProgress::FileFailed(const std::string& path, std::string reason) {
    ++counts_.failed;
    problems_.push_back({path, true, std::move(reason)});
}

void SaveProgress::FileFinished(const std::string& path, uint64_t fileSize, uint64_t unreadBytes,
                                uint64_t missingBytes) {
    if (unreadBytes == 0 && missingBytes == 0) {
        ++counts_.files;
    } else {
        ++counts_.incomplete;
        std::string reason;
        if (unreadBytes != 0) reason = std::to_string(unreadBytes) + " bytes could not be read";
        if (missingBytes != 0) {
            if (!reason.empty()) reason += ", ";
            reason += std::to_string(missingBytes) + " bytes lie past the end of the disk or of the file's clusters";
        }
        problems_.push_back({path, false, std::move(reason)});
    }
    if (family_ == SaveFamily::kSingle) {
        context_.SetStatus(SavedBytesText(fileSize));
        context_.SetPosition(100);
    }
}

}  // namespace velmora
