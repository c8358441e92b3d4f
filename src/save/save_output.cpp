#include "save/save_output.h"

#include "save/output_files.h"

namespace velmora {

std::optional<platform::OutputFile> OpenSaveOutput(SaveProgress& progress, const std::string& path) {
    // OpenOutputFile makes the folder when the file cannot be created without
    // it, so a folder is looked at only once, not before each of its files.
    auto file = OpenOutputFile(path, nullptr, &progress.Numbers());
    if (!file) progress.FileFailed(path, "could not be created");
    return file;
}

bool FinishSaveOutput(SaveProgress& progress, platform::OutputFile& file, const FileTimes& times, uint64_t fileSize,
                      const FileCopy& copy) {
    if (progress.Stopped() && copy.missingBytes != 0) {
        // The stop cut the copy short; left with its length set, it would look whole.
        file.Discard();
        progress.FileFailed(file.Path(), "the stop came before its end; removed");
        return false;
    }
    if (times.modified || times.accessed) file.SetTimes(times.modified, times.accessed);
    bool ok = file.Close() && !copy.writeFailed;
    if (!ok) {
        progress.FileFailed(file.Path(), "could not be written");
        return false;
    }
    progress.FileFinished(file.Path(), fileSize, copy.unreadBytes, copy.missingBytes, copy.cause);
    if (copy.skippedClusters != 0) progress.FilePieced(file.Path(), copy.skippedClusters);
    return true;
}

}  // namespace velmora
