#include "save/fat_save.h"

#include <algorithm>

#include "fs/fat/fat_file_data.h"
#include "fs/tree_walk.h"
#include "save/fat_entry_times.h"
#include "save/first_cluster_search.h"
#include "save/name_filter.h"
#include "save/output_files.h"
#include "save/output_names.h"
#include "save/type_signatures.h"

namespace velmora {
namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool PassesFilter(const FatSaveContext& save, const FatNode& node) {
    return save.options.nameFilter.empty() || MatchNameFilter(node.name, save.options.nameFilter);
}

// The batch save makes the folder before each file; the single save lets
// OpenOutputFile make it when the first file inside needs it.
std::optional<platform::OutputFile> OpenFatOutput(FatSaveContext& save, const std::string& path) {
    return OpenSaveOutput(save.progress, path);
}

}  // namespace

uint64_t PartitionEndPosition(const PartitionEntry& partition) {
    uint64_t endSector = 0;
    uint64_t end = 0;
    if (partition.sectorCount == 0 || __builtin_add_overflow(partition.startSector, partition.sectorCount, &endSector) ||
        __builtin_mul_overflow(endSector, static_cast<uint64_t>(partition.bytesPerSector), &end))
        return UINT64_MAX;
    return end;
}

void StartFatSave(const VolumeReader& reader, const PartitionEntry& partition, const FatNode& node,
                  const SaveOptions& options, SaveProgress& progress) {
    FatSaveContext save{{reader, PartitionEndPosition(partition)}, partition, options, progress, {}};
    SaveFatNode(save, node, options.targetFolder);
}

namespace {

// Saves a file node into folder; for a folder node, the folder its children
// go into. nullopt for anything else.
std::optional<std::string> SaveFatEntry(FatSaveContext& save, const FatNode& node, const std::string& folder) {
    if (save.progress.Stopped()) return std::nullopt;
    std::string name = OutputName(node.name);
    std::string path = JoinOutputPath(folder, name);
    bool useFat = save.options.useFat && FollowsFatChain(save.partition, node);
    switch (node.Kind()) {
        case NodeKind::kDeletedFile:
            if (!PassesFilter(save, node) || !save.options.includeDeleted) return std::nullopt;
            SaveFatFileContiguous(save, path, FatExtension(name), node);
            return std::nullopt;
        case NodeKind::kFile:
            if (!save.options.includeNormal || !PassesFilter(save, node)) return std::nullopt;
            if (!useFat) {
                SaveFatFileContiguous(save, path, FatExtension(name), node);
                return std::nullopt;
            }
            if (IsTypedExtension(Lower(FatExtension(name)), save.options.family)) save.claimed.insert(node.firstCluster);
            SaveFatFileByChain(save, path, node);
            return std::nullopt;
        case NodeKind::kDirectory:
        case NodeKind::kDeletedDirectory:
            return OutputFolderPath(path);
        default:
            return std::nullopt;
    }
}

}  // namespace

void SaveFatNode(FatSaveContext& save, const FatNode& node, const std::string& folder) {
    auto saveEntry = [&](const FatNode& n, const std::string& into) { return SaveFatEntry(save, n, into); };
    if (auto inside = saveEntry(node, folder)) WalkBelow(node, std::move(*inside), saveEntry);
}

bool FinishFatOutputFile(FatSaveContext& save, platform::OutputFile& file, const FatNode& node,
                         const CopyOutcome& copy) {
    uint64_t lacking = node.size > copy.written ? node.size - copy.written : 0;
    return FinishSaveOutput(save.progress, file, FatNodeTimes(node), node.size, {copy.writeFailed, copy.unread, lacking, {}});
}

bool SaveFatFileByChain(FatSaveContext& save, const std::string& path, const FatNode& node) {
    auto file = OpenFatOutput(save, path);
    if (!file) return false;
    uint64_t clusterBytes = FatClusterBytes(save.partition);
    CopyOutcome done;
    if (node.size == 0 || clusterBytes == 0) return FinishFatOutputFile(save, *file, node, done);
    save.progress.FileStarted();
    ForEachChainRun(save.partition, node.firstCluster, (node.size + clusterBytes - 1) / clusterBytes,
                    [&](ClusterRun run) {
                        if (save.progress.Stopped()) return false;
                        auto position = FatClusterPosition(save.partition, run.first);
                        if (!position) return false;
                        uint64_t length = std::min<uint64_t>(uint64_t{run.count} * clusterBytes, node.size - done.written);
                        CopyOutcome copy = CopyVolumeRange(save.source, *position, length, *file, done.written,
                                                           node.size, save.progress);
                        done.written += copy.written;
                        done.unread += copy.unread;
                        done.writeFailed = copy.writeFailed;
                        return copy.written == length && !copy.writeFailed && done.written < node.size;
                    });
    // A chain that ends before the size leaves the rest unsaved.
    return FinishFatOutputFile(save, *file, node, done);
}

bool SaveFatFileContiguous(FatSaveContext& save, const std::string& path, const std::string& extension,
                           const FatNode& node) {
    save.progress.FileStarted();
    if (save.progress.Stopped()) return false;
    std::string x = Lower(extension);
    bool typed = IsTypedExtension(x, save.options.family);
    uint32_t first = node.firstCluster;
    if (node.Kind() == NodeKind::kDeletedFile && node.size != 0 && !typed) {
        // Data read from a guessed start would be some other file's.
        auto start = DeletedFileStart(save.partition, node);
        if (!start) {
            save.progress.FileFailed(
                path, "its first cluster cannot be told: no candidate has the free clusters its size needs");
            return false;
        }
        first = *start;
    }
    auto file = OpenFatOutput(save, path);
    if (!file) return false;
    bool isFile = node.Kind() == NodeKind::kFile || node.Kind() == NodeKind::kDeletedFile;
    if (node.size == 0 || !isFile) return FinishFatOutputFile(save, *file, node, {});
    if (typed) return FinishFatOutputFile(save, *file, node, SearchFirstCluster(save, *file, path, x, node));
    auto position = FatClusterPosition(save.partition, first);
    CopyOutcome copy;
    if (position && first >= kFirstDataCluster)
        copy = CopyVolumeRange(save.source, *position, node.size, *file, 0, node.size, save.progress);
    return FinishFatOutputFile(save, *file, node, copy);
}

}  // namespace velmora
