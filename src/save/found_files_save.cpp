#include "save/found_files_save.h"

#include "save/save_output.h"

#include "save/name_filter.h"
#include "save/output_files.h"
#include "save/output_names.h"

namespace velmora {

bool SaveFoundFiles(FoundSaveContext& save, const std::string& folder, uint64_t startSector, const FoundFile& file) {
    if (save.progress.Stopped()) return true;
    if (!save.options.nameFilter.empty() && !MatchNameFilter(file.name, save.options.nameFilter)) return true;
    if (save.options.family == SaveFamily::kBatch) MakeDirectoryChain(folder);
    auto output = OpenSaveOutput(save.progress, JoinOutputPath(folder, CleanPathPart(file.name)));
    if (!output) return false;
    uint64_t sector = save.bytesPerSector == 0 ? 512 : save.bytesPerSector;
    uint64_t length = file.size;
    uint64_t position = 0;
    CopyOutcome copy;
    save.progress.FileStarted();
    if (!__builtin_mul_overflow(startSector, sector, &position))
        copy = CopyVolumeRange(save.source, position, length, *output, 0, length, save.progress);
    return FinishSaveOutput(save.progress, *output, {}, length, {copy.writeFailed, copy.unread, length - copy.written, {}});
}

void SaveFoundFileGroup(FoundSaveContext& save, const std::string& folder, const DiskEntry& disk,
                        const FoundFileRange& range) {
    auto groupFolder = OutputFolderPath(JoinOutputPath(folder, CleanPathPart(FoundFilesGroupName(disk))));
    if (!groupFolder) return;
    for (auto it = disk.FoundFileSectors.lower_bound(range.startSector);
         it != disk.FoundFileSectors.end() && it->first < range.endSector; ++it) {
        SaveFoundFiles(save, *groupFolder, it->first, it->second);
        if (save.progress.Stopped()) return;
    }
}

}  // namespace velmora
