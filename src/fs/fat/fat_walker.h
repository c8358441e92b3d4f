// Walking FAT directories into the partition's tree: live and deleted files
// and folders, to the end of every cluster (stale entries behind the end mark
// included). One walker serves both widths and both ways of finding
// sub-folders: through the FAT chain, or by their first cluster only when the
// FAT is not used.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "disk/disk_model.h"
#include "disk/progress_context.h"
#include "disk/report_throttle.h"
#include "fs/fat/fat_layout.h"
#include "fs/fat/fat_tree.h"

namespace velmora {

struct FatWalkRules {
    bool fat32 = false;
    bool useFat = true;  // false: orphan and rebuilt modes, and what a scan found beside a normal tree
};

class FatWalker {
public:
    // Walks into tree, the partition's.
    FatWalker(DiskEntry& disk, PartitionEntry& partition, FatTree& tree, const FatSectorReader& sectors,
              ProgressContext& progress, FatWalkRules rules);

    // WalkFatDirectory: the entries of one directory buffer of folder.
    void Walk(std::span<const uint8_t> buffer, FatNode& folder) { WalkAt(buffer, folder, 0); }
    // One cluster of folder's chain after another: carry holds the long-name
    // entries the cluster before ended with, whose short entry opens this
    // one, and receives those this one ends with.
    void WalkNext(std::span<const uint8_t> cluster, FatNode& folder, std::vector<uint8_t>& carry) {
        WalkLinked(cluster, folder, carry, 0);
    }

    std::vector<uint8_t> ReadCluster(uint64_t cluster) const;
    // One more folder found: the counter the status shows.
    void CountFound() { ++found_; }
    // count more steps of the build's range. False when the user asked to stop.
    bool Step(uint64_t count = 1);
    // One more folder walked: CountFound and Step.
    bool CountFolder() {
        CountFound();
        return Step();
    }
    // Passes the counter and the steps on; they go at most once per
    // ReportThrottle interval while the build runs, and the build ends with
    // this.
    void Report();
    bool Stopped() const { return stopped_; }
    FatTree& Tree() { return tree_; }
    const FatSectorReader& Sectors() const { return sectors_; }
    std::set<uint32_t>& Visited() { return visited_; }
    uint32_t Found() const { return found_; }
    uint64_t EntryCount() const { return entries_; }
    // From here on sub-folders are taken by their first cluster only: what
    // a scan found beside the FAT tree is not described by the FAT.
    void StopUsingFat() { rules_.useFat = false; }

    // A directory cluster whose chain is gone (bytes), with the clusters it
    // runs on into: while the last one read is full (no end mark), the next
    // cluster is taken when the FAT marks it free, no walk reached it, and its
    // first sector passes the format scan's directory test without beginning
    // a folder of its own. Those taken enter the visited set. Without a
    // loaded FAT nothing follows.
    std::vector<uint8_t> ReadOnFreeClusters(uint32_t first, std::vector<uint8_t> bytes);

    // Puts node at the front (folders) or back (files) of parent's children.
    FatNode& Adopt(FatNode& parent, FatNode node, bool front);

private:
    // Where a long-name run that the end of buffer cuts off begins; the
    // buffer's size when none does.
    size_t WalkAt(std::span<const uint8_t> buffer, FatNode& folder, int depth);
    void WalkLinked(std::span<const uint8_t> cluster, FatNode& folder, std::vector<uint8_t>& carry, int depth);
    void AddFile(std::span<const uint8_t, 32> entry, std::string name, bool deleted, FatNode& folder);
    // False when the rest of the buffer is to be abandoned.
    bool AddLiveFolder(std::span<const uint8_t, 32> entry, std::string name, bool longName, FatNode& folder,
                       int depth);
    void WalkChain(FatNode& node, uint32_t cluster, const FatNode& folder, int depth);
    void AddDeletedFolder(std::span<const uint8_t, 32> entry, std::string name, bool timesFromDotDot,
                          FatNode& folder, int depth);

    DiskEntry& disk_;
    PartitionEntry& partition_;
    FatTree& tree_;
    const FatSectorReader& sectors_;
    ProgressContext& progress_;
    FatWalkRules rules_;
    uint64_t entries_;
    std::set<uint32_t> visited_;
    std::set<uint32_t> walkedFolders_;  // first clusters of live folders already walked
    uint32_t found_ = 0;
    uint32_t reportedFound_ = 0;
    uint64_t unreportedSteps_ = 0;
    ReportThrottle throttle_;
    bool stopped_ = false;
};

}  // namespace velmora
