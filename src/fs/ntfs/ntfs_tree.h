// The file tree the NTFS engine builds into a partition, and what it keeps of
// the volume to read records again: the MFT's runs and, after a scan-based
// build, where each record was found. Nodes are held by value in their
// parents' child lists, which never move them (the build splices);
// disk/partition_tree_slot.h says how long nodes stay valid.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "disk/boot_sectors.h"
#include "disk/disk_model.h"
#include "fs/node_kind.h"
#include "fs/tree_children.h"

namespace velmora {

// One run of a non-resident attribute, in clusters relative to the partition
// start; startCluster 0 is a sparse run (no clusters on disk).
struct DataRun {
    uint64_t startCluster = 0;
    uint64_t length = 0;
    bool operator==(const DataRun&) const = default;
};

// Runs in file order.
using RunList = std::vector<DataRun>;

// Where the MFT's records lie: its runs, and the bytes of one record (from
// the boot sector, or from the records themselves when it is gone).
struct MftLayout {
    RunList runs;
    uint32_t recordBytes = kDefaultMftRecordBytes;
};

struct NtfsNode {
    // Bit 6 of flags: the node lies below the orphan node.
    static constexpr uint8_t kBelowOrphanFlag = 0x40;
    // Bit 7: the node is a named data stream of its record, its name
    // "<file name>:<stream name>".
    static constexpr uint8_t kStreamFlag = 0x80;

    uint8_t flags = 0;   // bits 0-3 the NodeKind, bit 6 kBelowOrphanFlag, bit 7 kStreamFlag
    uint16_t depth = 0;  // levels below its top node, which the tree build bounds
    // The record's sequence number, and the one its parent reference names
    // (0 where unknown): a folder record deleted and used again has another.
    uint16_t sequence = 0;
    uint16_t parentSequence = 0;
    uint64_t recordNumber = 0;
    uint32_t parentRecord = 0;  // low 32 bits of the $FILE_NAME parent reference
    // Of a deleted file: its clusters that the volume's bitmap marks in use
    // now, by another file (saturating).
    uint32_t reusedClusters = 0;
    uint64_t size = 0;
    // FILETIME values from $STANDARD_INFORMATION.
    uint64_t created = 0;
    uint64_t modified = 0;
    uint64_t accessed = 0;
    std::string name;  // UTF-8
    NtfsNode* parent = nullptr;
    TreeChildren<NtfsNode> children;  // folders at the front, files at the back

    NodeKind Kind() const { return static_cast<NodeKind>(flags & 0x0F); }
    void SetKind(NodeKind kind) { flags = static_cast<uint8_t>((flags & 0xF0) | static_cast<uint8_t>(kind)); }
    bool BelowOrphan() const { return (flags & kBelowOrphanFlag) != 0; }
    bool IsStream() const { return (flags & kStreamFlag) != 0; }
    // A stream node's name is "<link name>:<stream name>"; stream names hold
    // no ':'. Other nodes are their link name.
    std::string LinkName() const { return IsStream() ? name.substr(0, name.rfind(':')) : name; }
    std::string StreamName() const { return IsStream() ? name.substr(name.rfind(':') + 1) : std::string(); }
    void SetBelowOrphan(bool below) {
        flags = static_cast<uint8_t>(below ? flags | kBelowOrphanFlag : flags & ~kBelowOrphanFlag);
    }
};

// The partition's tree while it holds one from the NTFS engine, with what it
// keeps of the volume to read its records again. Neither copied nor moved:
// parent pointers point at its nodes.
struct NtfsTree final : PartitionTree {
    NtfsNode root;      // "根目录", record 5
    NtfsNode orphan;    // "零散目录", record 2
    NtfsNode extended;  // "扩展目录", record 1: the scan-based build only, never shown
    MftLayout mft;
    // Absolute sectors of the records a scan-based build found: the first
    // found per record number, and every later one.
    std::map<uint32_t, uint64_t> scannedRecordPositions;
    std::multimap<uint32_t, uint64_t> scannedRecordCandidates;

    // What the browser shows at the top; the extended node is not shown.
    std::array<const NtfsNode*, 2> Tops() const { return {&root, &orphan}; }
};

}  // namespace velmora
