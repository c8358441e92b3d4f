// Progress of a save and its tally of files and bytes written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/progress_context.h"
#include "disk/report_throttle.h"
#include "save/name_numbers.h"
#include "save/save_options.h"

namespace velmora {

struct SaveCounts {
    uint64_t files = 0;       // output files written whole
    uint64_t bytes = 0;       // bytes written into them
    uint64_t failed = 0;      // output files that could not be created or written
    uint64_t incomplete = 0;  // written with what could be read, but not whole
};

// A file that was not saved whole, and why.
struct SaveProblem {
    std::string path;
    bool failed = false;  // false: incomplete
    std::string reason;
};

// A deleted file read over the free clusters from its first on, stepping
// over skippedClusters that other files hold now: it may have lost those
// clusters rather than been laid around them.
struct PiecedFile {
    std::string path;
    uint64_t skippedClusters = 0;
};

// The single save shows each file's percentage; the batch save steps a bar of
// 100 (its range set once by the job) every `progressUnit` bytes. The bytes
// saved are reported as kBytesSaved, at most once per ReportThrottle interval
// while a file is written; every file closed is reported as a FileSavedEvent.
class SaveProgress {
public:
    SaveProgress(ProgressContext& context, SaveFamily family, uint64_t progressUnit);

    bool Stopped() const { return context_.StopRequested(); }
    void FileStarted();
    // bytes more were written; fileDone of fileSize are now in the file.
    void Written(uint64_t bytes, uint64_t fileDone, uint64_t fileSize);
    // The file at path is closed; unreadBytes of its data could not be read
    // (zeros in their place), missingBytes were not there to read, and cause
    // says why when the writer knows (a file with a cause is incomplete).
    void FileFinished(const std::string& path, uint64_t fileSize, uint64_t unreadBytes, uint64_t missingBytes,
                      const std::string& cause = {});
    void FileFailed(const std::string& path, std::string reason);
    void FilePieced(const std::string& path, uint64_t skippedClusters) { pieced_.push_back({path, skippedClusters}); }
    // The batch save's last byte count, once every item was saved.
    void Finish();
    void ShowMessageOnce(const std::string& caption, const std::string& text) {
        context_.ShowMessageOnce(caption, text);
    }
    const SaveCounts& Counts() const { return counts_; }
    const std::vector<SaveProblem>& Problems() const { return problems_; }
    const std::vector<PiecedFile>& Pieced() const { return pieced_; }
    // The numbers the save's clashing output names reached.
    NameNumbers& Numbers() { return numbers_; }

private:
    ProgressContext& context_;
    SaveFamily family_;
    uint64_t progressUnit_;
    uint64_t stepBytes_ = 0;
    ReportThrottle throttle_;
    uint64_t reportedBytes_ = 0;  // the batch count shown last
    SaveCounts counts_;
    std::vector<SaveProblem> problems_;
    std::vector<PiecedFile> pieced_;
    NameNumbers numbers_;
};

}  // namespace velmora
