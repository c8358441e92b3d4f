#include "save/ntfs_save.h"

#include <algorithm>

#include "disk/time_text.h"
#include "disk/tree_walk.h"
#include "fs/ntfs/ntfs_file_data.h"
#include "fs/ntfs/ntfs_volume.h"
#include "save/fat_save.h"
#include "save/name_filter.h"
#include "save/output_files.h"
#include "save/output_names.h"
#include "save/save_output.h"
#include "save/volume_copy.h"

namespace velmora {
namespace {

FileTimes RecordTimes(const MftRecordInfo& record) {
    return {FiletimeUnixSeconds(record.siModified), FiletimeUnixSeconds(record.siAccessed)};
}

// Each writer returns where the data it wrote ends, or nullopt when a write
// failed. Ranges it leaves out (sparse runs, units without clusters) become
// holes of the file, which read as zeros.
std::optional<uint64_t> WriteCompressed(NtfsSaveContext& save, const MftRecordInfo& record,
                                        platform::OutputFile& file) {
    CompressedFileReader units(save.reader, save.partition, record);
    uint64_t size = record.fileSize, end = 0;
    for (uint64_t u = 0; u < units.UnitCount(); ++u) {
        uint64_t at = u * units.UnitBytes();
        uint64_t length = std::min(units.UnitBytes(), size - at);
        auto unit = units.ReadUnit(u);
        if (!unit.empty()) {
            if (!file.WriteAt(at, unit.first(length))) return std::nullopt;
            end = at + length;
        }
        save.progress.Written(length, at + length, size);
        if (save.progress.Stopped()) break;
    }
    return end;
}

std::optional<uint64_t> WriteRuns(NtfsSaveContext& save, const MftRecordInfo& record, platform::OutputFile& file) {
    CopySource source{save.reader, PartitionEndPosition(save.partition)};
    bool writeFailed = false;
    uint64_t end = 0;
    ForEachFileExtent(save.partition, record.runs, record.fileSize, [&](const FileExtent& extent) {
        if (extent.sparse) {
            save.progress.Written(extent.length, extent.fileOffset + extent.length, record.fileSize);
        } else {
            CopyOutcome copy = CopyVolumeRange(source, extent.volumePosition, extent.length, file, extent.fileOffset,
                                               record.fileSize, save.progress);
            writeFailed = copy.writeFailed;
            end = extent.fileOffset + copy.written;
        }
        return !writeFailed && !save.progress.Stopped();
    });
    if (writeFailed) return std::nullopt;
    return end;
}

void SaveNtfsFile(NtfsSaveContext& save, const NtfsNode& node, const std::string& folder) {
    MftRecordInfo record;
    if (!ReadNodeRecord(save.reader, save.partition, node, record)) {
        save.progress.FileFailed();
        return;
    }
    // The record's name now, which the node had when the tree was built
    // unless the record was rewritten since.
    const std::string& name = record.name.empty() ? node.name : record.name;
    auto file = OpenSaveOutput(save.progress, JoinOutputPath(folder, CleanPathPart(name)));
    if (!file) return;
    uint64_t size = record.fileSize;
    bool written = true;
    if (size != 0) {
        save.progress.FileStarted();
        std::optional<uint64_t> end;
        if (record.nonResident == 0) {
            size_t bytes = record.residentData ? std::min<uint64_t>(record.residentData->size(), size) : 0;
            if (file->WriteAt(0, std::span(record.residentData ? record.residentData->data() : nullptr, bytes)))
                end = bytes;
            save.progress.Written(size, size, size);
        } else {
            end = IsCompressedData(record) ? WriteCompressed(save, record, *file) : WriteRuns(save, record, *file);
        }
        // The file gets its whole size even where nothing was written.
        written = end && (*end >= size || file->SetLength(size));
    }
    FinishSaveOutput(save.progress, *file, RecordTimes(record), size, !written);
}

// Saves a file node into folder; for a folder node, the folder its children
// go into (made with its first file). nullopt for anything else.
std::optional<std::string> SaveNtfsEntry(NtfsSaveContext& save, const NtfsNode& node, const std::string& folder) {
    if (save.progress.Stopped()) return std::nullopt;
    switch (node.Kind()) {
        case NodeKind::kDirectory:
        case NodeKind::kDeletedDirectory:
            return OutputFolderPath(JoinOutputPath(folder, CleanPathPart(node.name)));
        case NodeKind::kDeletedFile:
            if (!save.options.includeDeleted) return std::nullopt;
            break;
        case NodeKind::kFile:
            if (!save.options.includeNormal) return std::nullopt;
            break;
        default:
            return std::nullopt;
    }
    if (save.options.nameFilter.empty() || MatchNameFilter(node.name, save.options.nameFilter))
        SaveNtfsFile(save, node, folder);
    return std::nullopt;
}

}  // namespace

void SaveNtfsNode(NtfsSaveContext& save, const NtfsNode& node, const std::string& folder) {
    auto saveEntry = [&](const NtfsNode& n, const std::string& into) { return SaveNtfsEntry(save, n, into); };
    if (auto inside = saveEntry(node, folder)) WalkBelow(node, std::move(*inside), saveEntry);
}

}  // namespace velmora
