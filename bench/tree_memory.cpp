// Builds one partition's tree in-process and tells what it holds: the nodes,
// the heap the tree keeps once built (mallinfo2), the build's wall time and
// the process's peak RSS, which the build's own passing structures raise.
//   tree_memory IMAGE PARTITION
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <variant>

#include "fs/fat/fat_tree.h"
#include "fs/ntfs/ntfs_tree.h"
#include "fs/tree_walk.h"
#include "operations/disk_list.h"
#include "operations/partition_tree.h"

namespace {

size_t HeapInUse() {
    struct mallinfo2 info = mallinfo2();
    // Large blocks that malloc maps on their own are counted in hblkhd and not in uordblks, so
    // both are needed.
    return info.uordblks + info.hblkhd;
}

// Works for either tree type. WalkBelow is found through the namespace of its arguments, as this
// template stands outside velmora.
template <class Tree>
uint64_t CountNodes(const Tree& tree) {
    uint64_t nodes = 0;
    for (auto top : tree.Tops()) {
        // No state is handed down the tree, hence the monostate; the callback returns a value for
        // every node and never an empty optional.
        WalkBelow(*top, std::monostate{}, [&](const auto&, std::monostate) -> std::optional<std::monostate> {
            ++nodes;
            return std::monostate{};
        });
    }
    return nodes;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmora;
    if (argc != 3) {
        std::fprintf(stderr, "usage: tree_memory IMAGE PARTITION\n");
        return 2;
    }
    auto loaded = operations::LoadDiskList({argv[1]});
    if (loaded.Failed() || loaded.disks.empty()) {
        std::fprintf(stderr, "tree_memory: %s\n", loaded.message.c_str());
        return 1;
    }
    // A reference into loaded, as the partition is in turn, so loaded must live until the end.
    DiskEntry& disk = loaded.disks.back();
    auto choice = operations::FindPartition(disk, argv[2]);
    if (choice.Failed()) {
        std::fprintf(stderr, "tree_memory: %s\n", choice.message.c_str());
        return 1;
    }
    PartitionEntry& partition = *choice.partition;
    ProgressContext progress;
    // Taken after the disk list is loaded, so that only what the build adds is counted.
    const size_t heapBefore = HeapInUse();
    const auto start = std::chrono::steady_clock::now();
    auto outcome = operations::OpenPartitionTree(disk, partition, false, progress);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (outcome.Failed()) {
        std::fprintf(stderr, "tree_memory: %s\n", outcome.message.c_str());
        return 1;
    }
    // Read while the partition still holds the tree; what the build has already freed drops out.
    const size_t heapAfter = HeapInUse();
    uint64_t nodes = 0;
    // Get gives null for a tree of another type, so at most the matching count is made.
    if (const auto* ntfs = partition.tree.Get<NtfsTree>()) nodes = CountNodes(*ntfs);
    if (const auto* fat = partition.tree.Get<FatTree>()) nodes = CountNodes(*fat);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // The sizes are unsigned, so a heap that shrank must be caught before subtracting.
    const double held = heapAfter > heapBefore ? double(heapAfter - heapBefore) : 0;
    // Linux gives ru_maxrss in KiB, hence the shift to MiB. For 400,000 nodes, 48,000,000 bytes
    // held print as 120 B/node and 0.5 s as 1.25 us/node; with no nodes both print as 0.
    std::printf("%s: %llu nodes, tree heap %.0f B/node, build %.3f s (%.2f us/node), peak RSS %ld MiB\n",
                outcome.engine.c_str(), static_cast<unsigned long long>(nodes), nodes ? held / double(nodes) : 0.0,
                seconds, nodes ? seconds * 1e6 / double(nodes) : 0.0, usage.ru_maxrss >> 10);
    return 0;
}
