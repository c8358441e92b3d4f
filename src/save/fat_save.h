// Writing the files of a FAT tree below a target folder: a chosen node and
// everything under it, each file along its cluster chain or as one
// contiguous range from its first cluster, deleted files through the
// first-cluster search.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "disk/disk_model.h"
#include "disk/volume_reader.h"
#include "fs/fat/fat_tree.h"
#include "platform/output_file.h"
#include "save/save_options.h"
#include "save/save_progress.h"
#include "save/volume_copy.h"

namespace velmora {

// One save walk over a partition's tree.
struct FatSaveContext {
    CopySource source;
    const PartitionEntry& partition;
    const SaveOptions& options;
    SaveProgress& progress;
    // First clusters given to a file already: a typed live file saved along
    // its chain, and every start the first-cluster search accepted.
    std::set<uint32_t> claimed;
};

// The end of the partition's bytes, where copies stop; no limit when the
// partition has no sector count.
uint64_t PartitionEndPosition(const PartitionEntry& partition);

// Saves node and everything below it into options.targetFolder with a fresh
// set of claimed clusters.
void StartFatSave(const VolumeReader& reader, const PartitionEntry& partition, const FatNode& node,
                  const SaveOptions& options, SaveProgress& progress);

// One node into folder: a folder becomes folder/<name>/..., a file
// folder/<name>, as the include flags and the filter allow.
void SaveFatNode(FatSaveContext& save, const FatNode& node, const std::string& folder);

// The file's clusters in chain order, whole clusters up to the file's size;
// an early chain end leaves the file shorter. False when the output file
// could not be created or written.
bool SaveFatFileByChain(FatSaveContext& save, const std::string& path, const FatNode& node);

// The file's size in bytes from its first cluster on, or for a typed
// extension the first-cluster search. A deleted file starts where
// DeletedFileStart says; when it cannot tell, nothing is written and the file
// is counted as failed with the reason. With the FAT loaded, a deleted file
// is read over the free clusters only (ForEachFreeRun): it is incomplete
// when they end before its size or its first cluster is in use.
bool SaveFatFileContiguous(FatSaveContext& save, const std::string& path, const std::string& extension,
                           const FatNode& node);

// Gives the file its entry's times and closes it; counts it as written, or
// as failed when writeFailed or the close failed.
// Closes the node's output; copy is what went into it (nothing for an empty
// file), and whatever of the node's size it lacks was not saved. A cause
// makes the file incomplete; skippedClusters notes a deleted file pieced
// around clusters in use.
bool FinishFatOutputFile(FatSaveContext& save, platform::OutputFile& file, const FatNode& node,
                         const CopyOutcome& copy, std::string cause = {}, uint64_t skippedClusters = 0);

}  // namespace velmora
