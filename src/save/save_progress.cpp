/*
 * Turns the events of a save into progress reports and a running tally. Each written piece adds to
 * the byte count, and each closed or failed file to the file counts and the problem list. The
 * family decides whether the position follows the current file or the bytes of the whole job.
 * Reports during writing are throttled, so FileFinished (single) or Finish (batch) must supply the
 * last count.
 */
#include "save/save_progress.h"

#include <algorithm>

namespace velmora {

// A unit of 0 is raised to 1, since Written divides by it.
SaveProgress::SaveProgress(ProgressContext& context, SaveFamily family, uint64_t progressUnit)
    : context_(context), family_(family), progressUnit_(std::max<uint64_t>(progressUnit, 1)) {}

void SaveProgress::FileStarted() {
    if (family_ == SaveFamily::kSingle) context_.SetRange(100, 1);
}

void SaveProgress::Written(uint64_t bytes, uint64_t fileDone, uint64_t fileSize) {
    counts_.bytes += bytes;
    bool due = throttle_.Due();
    if (family_ == SaveFamily::kSingle) {
        if (!due) return;
        context_.SetStatus(StatusId::kBytesSaved, fileDone);
        // Floating point keeps fileDone * 100 from overflowing; the result is cut down, so 2 of 3
        // bytes show as 66.
        if (fileSize > 0) context_.SetPosition(static_cast<uint64_t>(static_cast<double>(fileDone) * 100 / fileSize));
        return;
    }
    if (due) {
        context_.SetStatus(StatusId::kBytesSaved, counts_.bytes);
        reportedBytes_ = counts_.bytes;
    }
    stepBytes_ += bytes;
    // The bar holds 100 steps; more than that in one write only fill it.
    uint64_t steps = stepBytes_ / progressUnit_;
    // The remainder carries over: with a unit of 1000, two writes of 700 give no step, then one
    // step with 400 left.
    stepBytes_ %= progressUnit_;
    for (uint64_t i = 0; i < std::min<uint64_t>(steps, 100); ++i) context_.Step();
}

void SaveProgress::FileFailed(const std::string& path, std::string reason) {
    ++counts_.failed;
    // The event needs reason intact, so the move comes after it.
    context_.FileSaved({path, FileSavedEvent::Outcome::kFailed, 0, reason});
    problems_.push_back({path, true, std::move(reason)});
}

void SaveProgress::FileFinished(const std::string& path, uint64_t fileSize, uint64_t unreadBytes,
                                uint64_t missingBytes, const std::string& cause) {
    if (unreadBytes == 0 && missingBytes == 0 && cause.empty()) {
        ++counts_.files;
        context_.FileSaved({path, FileSavedEvent::Outcome::kSaved, fileSize, ""});
    } else {
        ++counts_.incomplete;
        std::string reason = cause;
        if (missingBytes != 0) {
            if (!reason.empty())
                reason += ": " + std::to_string(missingBytes) + " bytes of it are missing";
            else
                reason = std::to_string(missingBytes) + " bytes lie past the end of the disk or of the file's clusters";
        }
        if (unreadBytes != 0) {
            if (!reason.empty()) reason += ", ";
            reason += std::to_string(unreadBytes) + " bytes could not be read";
        }
        context_.FileSaved({path, FileSavedEvent::Outcome::kIncomplete, fileSize, reason});
        problems_.push_back({path, false, std::move(reason)});
    }
    if (family_ == SaveFamily::kSingle) {
        context_.SetStatus(StatusId::kBytesSaved, fileSize);
        context_.SetPosition(100);
    }
}

void SaveProgress::Finish() {
    // Skipped when the last throttled report already showed the full count, or when nothing was
    // written (both are 0).
    if (family_ == SaveFamily::kBatch && reportedBytes_ != counts_.bytes)
        context_.SetStatus(StatusId::kBytesSaved, counts_.bytes);
}

}  // namespace velmora
