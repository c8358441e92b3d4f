// An output file of a save from its creation to its close: made below the
// target folder, given its source's times, and counted as written or failed.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/output_file.h"
#include "save/save_progress.h"

namespace velmora {

struct FileTimes {
    std::optional<std::time_t> modified;
    std::optional<std::time_t> accessed;
};

// Creates the file at path (or a numbered name beside it), and its folder
// when that is missing; counts a failure when it cannot be created.
std::optional<platform::OutputFile> OpenSaveOutput(SaveProgress& progress, const std::string& path);

// What a writer put into an output file.
struct FileCopy {
    bool writeFailed = false;
    uint64_t unreadBytes = 0;   // written as zeros: the device could not read them
    uint64_t missingBytes = 0;  // not there to read: past the disk's end, or past where the file's clusters end
    std::string cause;          // why the file is not whole, when the writer knows
    uint64_t skippedClusters = 0;  // clusters in use that a deleted file was pieced around
};

// Gives the file its times and closes it; counts it as written whole
// (fileSize bytes), as incomplete when bytes of its data were unread or
// missing, or as failed when a write or the close failed. A file pieced
// around clusters in use is noted as such, whole or not. A file still
// missing bytes when a stop came is removed and counted as failed.
bool FinishSaveOutput(SaveProgress& progress, platform::OutputFile& file, const FileTimes& times, uint64_t fileSize,
                      const FileCopy& copy);

}  // namespace velmora
