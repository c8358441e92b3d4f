#include "save/ntfs_save.h"

#include <algorithm>

#include "disk/time_text.h"
#include "fs/ntfs/ntfs_file_data.h"
#include "fs/ntfs/ntfs_volume.h"
#include "fs/tree_walk.h"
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

// What a writer put into the file, and where its data ends. Ranges it
// leaves out (sparse runs, units without clusters) become holes of the file,
// which read as zeros.
struct Written {
    uint64_t end = 0;
    FileCopy copy;
};

// The bytes of the file that hold data: past the valid data length the file
// reads as zeros, whatever its clusters still hold.
uint64_t ValidBytes(const MftRecordInfo& record) { return std::min(record.fileSize, record.initializedSize); }

Written WriteCompressed(NtfsSaveContext& save, const MftRecordInfo& record, platform::OutputFile& file) {
    CompressedFileReader units(save.reader, save.partition, record);
    uint64_t size = record.fileSize;
    uint64_t valid = ValidBytes(record);
    Written written;
    for (uint64_t u = 0; u < units.UnitCount() && u * units.UnitBytes() < valid; ++u) {
        uint64_t at = u * units.UnitBytes();
        uint64_t length = std::min(units.UnitBytes(), valid - at);
        auto unit = units.ReadUnit(u);
        if (!unit.empty()) {
            if (!file.WriteAt(at, unit.first(length))) return {written.end, {true, units.UnreadBytes(), 0, {}}};
            written.end = at + length;
        }
        save.progress.Written(length, at + length, size);
        if (save.progress.Stopped()) {
            written.copy.missingBytes = size - (at + length);
            break;
        }
    }
    written.copy.unreadBytes = units.UnreadBytes();
    return written;
}

std::string ReusedCause(uint64_t clusters) {
    return clusters == 1 ? "1 cluster now belongs to another file"
                         : std::to_string(clusters) + " clusters now belong to another file";
}

// Copies one extent of the file; for a deleted file only its clusters that
// are still free, leaving zeros in place of those that belong to another
// file now (counted in taken).
void CopyExtent(NtfsSaveContext& save, const FileExtent& extent, bool deleted, uint64_t fileSize,
                platform::OutputFile& file, Written& written, uint64_t& taken) {
    CopySource source{save.reader, PartitionEndPosition(save.partition)};
    uint64_t clusterBytes = NtfsClusterBytes(save.partition);
    std::vector<ClusterRange> busy;
    if (deleted && clusterBytes != 0)
        busy = save.bitmap.InUse(extent.firstCluster, (extent.length + clusterBytes - 1) / clusterBytes);
    uint64_t at = 0;  // of the extent
    auto copyTo = [&](uint64_t end) {
        if (end <= at || written.copy.writeFailed) return;
        CopyOutcome copy = CopyVolumeRange(source, extent.volumePosition + at, end - at, file, extent.fileOffset + at,
                                           fileSize, save.progress);
        written.copy.writeFailed = copy.writeFailed;
        if (copy.written != 0) written.end = extent.fileOffset + at + copy.written;
        written.copy.unreadBytes += copy.unread;
        written.copy.missingBytes += end - at - copy.written;
    };
    for (const ClusterRange& range : busy) {
        uint64_t from = (range.first - extent.firstCluster) * clusterBytes;
        uint64_t to = std::min(extent.length, from + range.count * clusterBytes);
        copyTo(from);
        taken += to - from;
        save.progress.Written(to - from, extent.fileOffset + to, fileSize);
        at = to;
    }
    copyTo(extent.length);
}

Written WriteRuns(NtfsSaveContext& save, const MftRecordInfo& record, bool deleted, platform::OutputFile& file) {
    Written written;
    uint64_t valid = ValidBytes(record);
    uint64_t covered = 0;  // of the file, by the runs
    uint64_t taken = 0;    // bytes in clusters that belong to another file now
    ForEachFileExtent(save.partition, record.runs, valid, [&](const FileExtent& extent) {
        covered = extent.fileOffset + extent.length;
        if (extent.sparse) save.progress.Written(extent.length, covered, record.fileSize);
        else CopyExtent(save, extent, deleted, record.fileSize, file, written, taken);
        return !written.copy.writeFailed && !save.progress.Stopped();
    });
    // Runs that end before the valid data, or a stop, leave the rest unknown.
    if (covered < valid) written.copy.missingBytes += valid - covered;
    if (taken != 0) {
        uint64_t clusterBytes = NtfsClusterBytes(save.partition);
        written.copy.missingBytes += taken;
        written.copy.cause = ReusedCause((taken + clusterBytes - 1) / clusterBytes);
    }
    return written;
}

// The name a file is saved under: the node's while its record still has
// that name (each hard link is saved under its own), else the record's now.
std::string SavedName(const MftRecordInfo& record, const NtfsNode& node) {
    if (record.name.empty() || record.name == node.LinkName() || HasLinkName(record, node.LinkName())) return node.name;
    return node.IsStream() ? record.name + ":" + node.StreamName() : record.name;
}

void SaveNtfsFile(NtfsSaveContext& save, const NtfsNode& node, const std::string& folder) {
    MftRecordInfo record;
    bool noRecord = false;
    if (!ReadNodeRecord(save.reader, save.partition, node, record, &noRecord)) {
        if (noRecord) save.progress.ShowMessageOnce(kMftErrorCaption, kMftErrorText);
        save.progress.FileFailed(JoinOutputPath(folder, CleanPathPart(node.name)), "its MFT record cannot be read");
        return;
    }
    auto file = OpenSaveOutput(save.progress, JoinOutputPath(folder, CleanPathPart(SavedName(record, node))));
    if (!file) return;
    uint64_t size = record.fileSize;
    Written written;
    if (size != 0) {
        save.progress.FileStarted();
        if (record.nonResident == 0) {
            size_t bytes = record.residentData ? std::min<uint64_t>(record.residentData->size(), size) : 0;
            written.copy.writeFailed =
                !file->WriteAt(0, std::span(record.residentData ? record.residentData->data() : nullptr, bytes));
            written.end = bytes;
            written.copy.missingBytes = size - bytes;
            save.progress.Written(size, size, size);
        } else {
            bool deleted = IsDeletedKind(node.Kind());
            if (IsCompressedData(record)) {
                written = WriteCompressed(save, record, *file);
                // Compression units are taken whole; what another file holds now is only named.
                if (uint64_t taken = deleted ? save.bitmap.CountInUse(record.runs) : 0) written.copy.cause = ReusedCause(taken);
            } else {
                written = WriteRuns(save, record, deleted, *file);
            }
        }
        // The file gets its whole size even where nothing was written.
        if (!written.copy.writeFailed && written.end < size) written.copy.writeFailed = !file->SetLength(size);
    }
    if (!record.dataGap.empty()) {
        // Zeros stand in for the pieces of data that are gone.
        if (!written.copy.cause.empty()) written.copy.cause = ", " + written.copy.cause;
        uint64_t clusterBytes = std::max<uint64_t>(NtfsClusterBytes(save.partition), 1);
        uint64_t gapBytes = record.gapClusters > size / clusterBytes ? size : record.gapClusters * clusterBytes;
        written.copy.missingBytes = std::min(size, written.copy.missingBytes + gapBytes);
        written.copy.cause = record.dataGap + written.copy.cause;
    }
    FinishSaveOutput(save.progress, *file, RecordTimes(record), size, written.copy);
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
    if (node.IsStream() && !save.options.includeStreams) return std::nullopt;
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
