/*
 * Copies carved files from the disk's sector map into output files. The group call settles the
 * folder and walks the map, the single-file call filters, opens and finishes one output, and the
 * helper moves the bytes and adds up what was written or unreadable. A stop is checked before each
 * file and again after it in a group.
 */
#include "save/found_files_save.h"

#include <algorithm>
#include <vector>

#include "disk/boot_sectors.h"
#include "save/save_output.h"

#include "save/name_filter.h"
#include "save/output_files.h"
#include "save/output_names.h"

namespace velmora {

namespace {

// The file's bytes piece by piece in file order, or from its start on.
CopyOutcome CopyFoundFile(FoundSaveContext& save, uint64_t startSector, const FoundFile& file,
                          platform::OutputFile& output) {
    const uint64_t length = file.size;
    // A file without pieces becomes one piece with its sectors rounded up: 1000 bytes take 2
    // sectors of 512, and the copy below is cut back to 1000.
    const std::vector<FoundPiece> whole{{startSector, (length + kSectorSize - 1) / kSectorSize}};
    CopyOutcome total;
    uint64_t done = 0;
    for (const FoundPiece& piece : file.pieces.empty() ? whole : file.pieces) {
        uint64_t position = 0, bytes = 0;
        if (done == length || __builtin_mul_overflow(piece.startSector, kSectorSize, &position) ||
            __builtin_mul_overflow(piece.sectors, kSectorSize, &bytes))
            break;
        bytes = std::min(bytes, length - done);
        CopyOutcome copy = CopyVolumeRange(save.source, position, bytes, output, done, length, save.progress);
        total.written += copy.written;
        total.unread += copy.unread;
        total.writeFailed = total.writeFailed || copy.writeFailed;
        done += bytes;
        // A failed or short copy ends the file; SaveFoundFiles reports the bytes not reached as
        // length minus written.
        if (copy.writeFailed || copy.written < bytes) break;
    }
    return total;
}

}  // namespace

bool SaveFoundFiles(FoundSaveContext& save, const std::string& folder, uint64_t startSector, const FoundFile& file) {
    // A stop or a filtered name is no failure, so both give true.
    if (save.progress.Stopped()) return true;
    if (!save.options.nameFilter.empty() && !MatchNameFilter(file.name, save.options.nameFilter)) return true;
    if (save.options.family == SaveFamily::kBatch) MakeDirectoryChain(folder);
    auto output = OpenSaveOutput(save.progress, JoinOutputPath(folder, CleanPathPart(file.name)));
    if (!output) return false;
    save.progress.FileStarted();
    const uint64_t length = file.size;
    CopyOutcome copy = CopyFoundFile(save, startSector, file, *output);
    return FinishSaveOutput(save.progress, *output, {}, length, {copy.writeFailed, copy.unread, length - copy.written, {}});
}

void SaveFoundFileGroup(FoundSaveContext& save, const std::string& folder, const DiskEntry& disk,
                        const FoundFileRange& range) {
    auto groupFolder = OutputFolderPath(JoinOutputPath(folder, CleanPathPart(FoundFilesGroupName(disk))));
    if (!groupFolder) return;
    // A file belongs to the range by its first sector alone, even when its data runs past
    // endSector; one that fails does not end the loop.
    for (auto it = disk.FoundFileSectors.lower_bound(range.startSector);
         it != disk.FoundFileSectors.end() && it->first < range.endSector; ++it) {
        SaveFoundFiles(save, *groupFolder, it->first, it->second);
        if (save.progress.Stopped()) return;
    }
}

}  // namespace velmora
