#include "save/fat_save.h"

#include <algorithm>

#include "disk/boot_sectors.h"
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
        __builtin_mul_overflow(endSector, uint64_t{kSectorSize}, &end))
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
    // Matters for live files only; a deleted file is saved contiguously whatever the option says.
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
            // Claimed before the copy, so that a search for a deleted file later in the walk does
            // not take this cluster as its start. The contiguous route claims inside the search
            // instead.
            if (IsTypedExtension(Lower(FatExtension(name)), save.options.family)) save.claimed.insert(node.firstCluster);
            SaveFatFileByChain(save, path, node);
            return std::nullopt;
        case NodeKind::kDirectory:
        case NodeKind::kDeletedDirectory:
            // Folders skip the flags and the filter, so a matching file is still reached below a
            // folder whose own name does not match.
            return OutputFolderPath(path);
        default:
            return std::nullopt;
    }
}

}  // namespace

void SaveFatNode(FatSaveContext& save, const FatNode& node, const std::string& folder) {
    auto saveEntry = [&](const FatNode& n, const std::string& into) { return SaveFatEntry(save, n, into); };
    // The same lambda serves the chosen node and everything below it; nullopt, as for a file or
    // after a stop, means there is nothing to descend into.
    if (auto inside = saveEntry(node, folder)) WalkBelow(node, std::move(*inside), saveEntry);
}

bool FinishFatOutputFile(FatSaveContext& save, platform::OutputFile& file, const FatNode& node,
                         const CopyOutcome& copy, std::string cause, uint64_t skippedClusters) {
    uint64_t lacking = node.size > copy.written ? node.size - copy.written : 0;
    return FinishSaveOutput(save.progress, file, FatNodeTimes(node), node.size,
                            {copy.writeFailed, copy.unread, lacking, std::move(cause), skippedClusters});
}

namespace {

uint64_t ClustersOf(uint64_t bytes, uint64_t clusterBytes) { return (bytes + clusterBytes - 1) / clusterBytes; }

// Appends a run of clusters to the file at done.written; false when the copy
// fell short or the file is full.
bool CopyClusterRun(FatSaveContext& save, platform::OutputFile& file, const FatNode& node, ClusterRun run,
                    CopyOutcome& done) {
    if (save.progress.Stopped()) return false;
    auto position = FatClusterPosition(save.partition, run.first);
    if (!position) return false;
    uint64_t length = std::min<uint64_t>(uint64_t{run.count} * FatClusterBytes(save.partition), node.size - done.written);
    CopyOutcome copy = CopyVolumeRange(save.source, *position, length, file, done.written, node.size, save.progress);
    done.written += copy.written;
    done.unread += copy.unread;
    done.writeFailed = copy.writeFailed;
    return copy.written == length && !copy.writeFailed && done.written < node.size;
}

bool FatLoaded(const PartitionEntry& partition) {
    const FatTree* tree = partition.tree.Get<FatTree>();
    return tree && !tree->fatTable.empty();
}

// A deleted file over the free clusters from first on, stepping over those
// other files hold now. A first cluster in use lost the file's start: the
// rest keeps its place after it.
// Whether the cluster reads as zeros only: what a free cluster that no file
// ever used holds.
bool ZeroCluster(FatSaveContext& save, uint32_t cluster) {
    auto position = FatClusterPosition(save.partition, cluster);
    if (!position) return false;
    std::vector<uint8_t> bytes(FatClusterBytes(save.partition));
    save.source.reader.ReadVolume(*position, bytes);
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// guessed: first is a candidate for a start whose upper half was lost, not
// the cluster the entry names.
bool SaveDeletedFilePieced(FatSaveContext& save, platform::OutputFile& file, const FatNode& node, uint32_t first,
                           bool guessed) {
    uint64_t clusterBytes = FatClusterBytes(save.partition);
    CopyOutcome done;
    std::string cause;
    // A guessed start that holds nothing is no start: the file's own one was
    // taken, or never lay there.
    if (guessed && ZeroCluster(save, first))
        cause = "its start is not known: the free cluster " + std::to_string(first) + " taken for it holds only zeros";
    if (!IsFreeCluster(save.partition, first)) {
        cause = "its first cluster now belongs to another file";
        done.written = std::min<uint64_t>(clusterBytes, node.size);
        ++first;
    }
    uint64_t wanted = ClustersOf(node.size - done.written, clusterBytes);
    FreeRunsOutcome pieces = ForEachFreeRun(save.partition, first, wanted, [&](ClusterRun run) {
        return CopyClusterRun(save, file, node, run, done);
    });
    if (pieces.clusters < wanted) {
        if (!cause.empty()) cause += "; ";
        cause += "the free clusters up to the volume's end hold " + std::to_string(pieces.clusters) + " of the " +
                 std::to_string(wanted) + " it needs";
    }
    return FinishFatOutputFile(save, file, node, done, std::move(cause), pieces.skipped);
}

}  // namespace

bool SaveFatFileByChain(FatSaveContext& save, const std::string& path, const FatNode& node) {
    auto file = OpenFatOutput(save, path);
    if (!file) return false;
    uint64_t clusterBytes = FatClusterBytes(save.partition);
    CopyOutcome done;
    if (node.size == 0 || clusterBytes == 0) return FinishFatOutputFile(save, *file, node, done);
    save.progress.FileStarted();
    bool looped = ForEachChainRun(save.partition, node.firstCluster, ClustersOf(node.size, clusterBytes),
                                  [&](ClusterRun run) { return CopyClusterRun(save, *file, node, run, done); });
    // A chain that ends before the size leaves the rest unsaved.
    return FinishFatOutputFile(save, *file, node, done, looped ? "its FAT chain comes back to a cluster it passed" : "");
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
    if (node.Kind() == NodeKind::kDeletedFile && save.options.useFat && FatLoaded(save.partition) &&
        first >= kFirstDataCluster && FatClusterBytes(save.partition) != 0)
        return SaveDeletedFilePieced(save, *file, node, first, first != node.firstCluster);
    auto position = FatClusterPosition(save.partition, first);
    CopyOutcome copy;
    if (position && first >= kFirstDataCluster)
        copy = CopyVolumeRange(save.source, *position, node.size, *file, 0, node.size, save.progress);
    return FinishFatOutputFile(save, *file, node, copy);
}

}  // namespace velmora
