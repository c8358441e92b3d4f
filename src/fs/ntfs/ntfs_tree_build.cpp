#include "fs/ntfs/ntfs_tree_build.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <variant>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"
#include "disk/saturating.h"
#include "disk/report_throttle.h"
#include "fs/ntfs/mft_merge.h"
#include "fs/ntfs/ntfs_cluster_bitmap.h"
#include "fs/ntfs/ntfs_tree_records.h"
#include "fs/ntfs/ntfs_volume.h"
#include "fs/tree_walk.h"

namespace velmora {
namespace {

constexpr uint64_t kSweepChunkSectors = 2048;
constexpr uint64_t kScanChunkSectors = 61440;
// Parent chains longer than this, and nodes that would lie deeper below
// their top node, end in the synthetic folder of the parent.
constexpr size_t kMaxDepth = 4096;
// Records 0 to 26 are the volume's own files and reserved numbers.
constexpr uint32_t kLastReservedRecord = 26;
constexpr uint32_t kRootRecord = 5;
constexpr uint32_t kOrphanRecord = 2;
constexpr uint32_t kExtendedRecord = 1;


bool IsFileNode(const NtfsNode& node) {
    return node.Kind() == NodeKind::kFile || node.Kind() == NodeKind::kDeletedFile;
}
bool IsFolderNode(const NtfsNode& node) { return IsFolderKind(node.Kind()); }

NtfsNode TopNode(uint32_t record, const char* name) {
    NtfsNode node;
    node.SetKind(NodeKind::kDirectory);
    node.recordNumber = record;
    node.parentRecord = record;
    node.name = name;
    return node;
}

NtfsNode NodeFromRecord(const MftRecordInfo& info) {
    NtfsNode node;
    node.SetKind(info.Kind());
    node.recordNumber = info.recordNumber;
    node.parentRecord = info.ParentRecord();
    node.sequence = info.sequence;
    node.parentSequence = static_cast<uint16_t>(info.parentReference >> 48);
    node.size = NtfsNodeSize(info);
    node.created = info.siCreated;
    node.modified = info.siModified;
    node.accessed = info.siAccessed;
    node.name = info.name;
    return node;
}

// The names a record is listed under: its chosen name first, then every
// other hard link of a file (a DOS name beside a Win32 name is no link of
// its own).
std::vector<const MftFileName*> OtherLinks(const MftRecordInfo& info) {
    std::vector<const MftFileName*> links;
    if (IsFolderKind(info.Kind())) return links;
    bool longNames = std::any_of(info.names.begin(), info.names.end(),
                                 [](const MftFileName& name) { return name.nameNamespace != 2; });
    auto same = [](const MftFileName& a, uint64_t parent, const std::string& name) {
        return static_cast<uint32_t>(a.parentReference) == static_cast<uint32_t>(parent) && a.name == name;
    };
    for (const MftFileName& name : info.names) {
        if ((longNames && name.nameNamespace == 2) || name.name.empty()) continue;
        if (same(name, info.parentReference, info.name)) continue;
        if (std::any_of(links.begin(), links.end(),
                        [&](const MftFileName* taken) { return same(*taken, name.parentReference, name.name); }))
            continue;
        links.push_back(&name);
    }
    return links;
}

// A node for each link of the record, each followed by the record's named
// streams as files "<name>:<stream>" in the same folder (a folder's streams
// too).
std::vector<NtfsNode> NodesFromRecord(const MftRecordInfo& info) {
    std::vector<NtfsNode> nodes;
    auto addLink = [&](const MftFileName* link) {
        NtfsNode node = NodeFromRecord(info);
        if (link) {
            node.name = link->name;
            node.parentRecord = static_cast<uint32_t>(link->parentReference);
            node.parentSequence = static_cast<uint16_t>(link->parentReference >> 48);
        }
        for (const MftStream& stream : info.streams) {
            NtfsNode streamNode = NodeFromRecord(info);
            streamNode.SetKind(IsDeletedKind(info.Kind()) ? NodeKind::kDeletedFile : NodeKind::kFile);
            streamNode.flags |= NtfsNode::kStreamFlag;
            streamNode.name = node.name + ":" + stream.name;
            streamNode.parentRecord = node.parentRecord;
            streamNode.parentSequence = node.parentSequence;
            streamNode.size = stream.size;
            nodes.push_back(std::move(streamNode));
        }
        // The link before its streams.
        nodes.insert(nodes.end() - static_cast<std::ptrdiff_t>(info.streams.size()), std::move(node));
    };
    addLink(nullptr);
    for (const MftFileName* link : OtherLinks(info)) addLink(link);
    return nodes;
}

// Whether child's parent reference names the folder record as it is now: a
// folder record deleted and used again for another has a new sequence number
// (deleting counts it on by one, so a deleted folder's own children still
// fit). Where either number is unknown, it fits.
bool FitsParent(const NtfsNode& parent, const NtfsNode& child) {
    if (parent.sequence == 0 || child.parentSequence == 0 || parent.sequence == child.parentSequence) return true;
    return parent.Kind() == NodeKind::kDeletedDirectory && static_cast<uint16_t>(child.parentSequence + 1) == parent.sequence;
}

// Whether kind comes from a record the sweep takes: flags 4, 5, 6 and 8 or
// more are skipped.
std::optional<NodeKind> SweptKind(uint16_t flags) {
    if (flags == 4 || flags == 5 || flags == 6 || flags >= 8) return std::nullopt;
    return RecordFlagsKind(flags);
}

class NtfsTreeBuilder {
public:
    NtfsTreeBuilder(PartitionEntry& partition, NtfsTree& tree, const VolumeReader& reader, ProgressContext& progress)
        : p_(partition), t_(tree), reader_(reader), progress_(progress), bitmap_(reader, partition, tree.mft) {}

    bool Sweep();
    bool ScanBuild(const std::vector<FoundMftArea>& areas);

private:
    NtfsNode* InsertChild(NtfsNode& parent, NtfsNode node);
    NtfsNode& DeepFolder(uint32_t record);
    void Register(NtfsNode* node, bool belowOrphan);
    void RegisterOrphan(NtfsNode* node);
    NtfsNode* Synthetic(uint32_t parentRecord, bool atFront);
    NtfsNode* FindOrphan(uint32_t record) const;
    bool OrphanSide(const NtfsNode* node) const { return node == &t_.orphan || node->BelowOrphan(); }
    const NtfsNode* TopAtSettle(const NtfsNode* node);
    const NtfsNode* SettledTop(const NtfsNode* top);
    bool IsWithin(const NtfsNode* node, const NtfsNode* rootChild);
    void LimitDepth();
    // listed false: a further link or a stream of a record, which no map
    // names (its record is known by the node listed first).
    void Attach(NtfsNode node, bool resolveChains, bool listed = true);
    void AttachByChain(NtfsNode node, bool listed);
    // countReused: the record is a deleted file's, read with its runs.
    void AttachRecord(const MftRecordInfo& info, bool resolveChains, bool countReused = false);
    uint32_t ReusedClusters(const MftRecordInfo& info, const NtfsNode& node);
    void TakeSweptRecord(std::span<uint8_t> record, uint64_t position);
    // Where the sweep is: records passed, and the position of the last one
    // taken as "items found".
    void ReportSweep(uint64_t passed);
    uint64_t RecordSectors() const { return t_.mft.recordBytes / kSectorSize; }
    uint64_t RecordsIn(const DataRun& run) const;
    void TakeScannedRecord(std::span<uint8_t> record, uint64_t sector);
    void SettleRootChildren();
    void SetUp(bool extended);

    PartitionEntry& p_;
    NtfsTree& t_;
    const VolumeReader& reader_;
    ProgressContext& progress_;
    ReportThrottle throttle_;
    NtfsClusterBitmap bitmap_;
    std::optional<uint64_t> lastTaken_;
    std::optional<uint64_t> reportedTaken_;
    // The build's maps, freed with the builder: the node each record number
    // names (the first placed outside the orphan node), the first node below
    // the orphan node for a number, and the records a chain of parents read
    // ahead of the sweep.
    RecordTable<NtfsNode*> directory_;
    RecordTable<NtfsNode*> orphans_;
    RecordTable<bool> handled_;
    // The synthetic folders that take the children of folders at kMaxDepth.
    std::map<uint32_t, NtfsNode*> deepFolders_;
    // While root children settle: the root child (or top node) each node
    // lay below when settling began, and where each moved root child went.
    std::unordered_map<const NtfsNode*, const NtfsNode*> topAtSettle_;
    std::unordered_map<const NtfsNode*, const NtfsNode*> movedTo_;
};

void NtfsTreeBuilder::SetUp(bool extended) {
    t_.root = TopNode(kRootRecord, "根目录");
    t_.orphan = TopNode(kOrphanRecord, "零散目录");
    directory_.Set(kRootRecord, &t_.root);
    directory_.Set(kOrphanRecord, &t_.orphan);
    if (extended) {
        t_.extended = TopNode(kExtendedRecord, "扩展目录");
        directory_.Set(kExtendedRecord, &t_.extended);
    }
}

// Below parent, or below the synthetic folder of a parent at the deepest
// level: the node's depth and orphan side follow from where it lands.
NtfsNode* NtfsTreeBuilder::InsertChild(NtfsNode& parent, NtfsNode node) {
    NtfsNode& at = parent.depth < kMaxDepth ? parent : DeepFolder(static_cast<uint32_t>(parent.recordNumber));
    node.parent = &at;
    node.depth = static_cast<uint16_t>(at.depth + 1);
    node.SetBelowOrphan(OrphanSide(&at));
    node.children.clear();
    auto& list = at.children;
    auto it = IsFolderNode(node) ? list.insert(list.begin(), std::move(node)) : list.insert(list.end(), std::move(node));
    return &*it;
}

NtfsNode& NtfsTreeBuilder::DeepFolder(uint32_t record) {
    auto [it, made] = deepFolders_.emplace(record, nullptr);
    if (made) it->second = Synthetic(record, false);
    return *it->second;
}

void NtfsTreeBuilder::Register(NtfsNode* node, bool belowOrphan) {
    auto record = static_cast<uint32_t>(node->recordNumber);
    if (belowOrphan || !directory_.Set(record, node)) orphans_.Set(record, node);
}

void NtfsTreeBuilder::RegisterOrphan(NtfsNode* node) { orphans_.Set(static_cast<uint32_t>(node->recordNumber), node); }

NtfsNode* NtfsTreeBuilder::Synthetic(uint32_t parentRecord, bool atFront) {
    NtfsNode folder;
    folder.SetKind(NodeKind::kDeletedDirectory);
    folder.recordNumber = parentRecord;
    folder.parentRecord = kOrphanRecord;
    folder.name = "$$$Folder" + std::to_string(parentRecord);
    folder.parent = &t_.orphan;
    folder.depth = 1;
    folder.SetBelowOrphan(true);
    auto& list = t_.orphan.children;
    auto it = list.insert(atFront ? list.begin() : list.end(), std::move(folder));
    orphans_.Set(parentRecord, &*it);
    return &*it;
}

NtfsNode* NtfsTreeBuilder::FindOrphan(uint32_t record) const { return orphans_.Find(record); }

// Below the parent the maps know, in the synthetic folder of a parent that
// is a file now (or another folder than the one the node was in), or
// (resolveChains) after reading the chain of parents.
void NtfsTreeBuilder::Attach(NtfsNode node, bool resolveChains, bool listed) {
    uint32_t parentRecord = node.parentRecord;
    NtfsNode* known = directory_.Find(parentRecord);
    if (known && !IsFileNode(*known) && FitsParent(*known, node)) {
        NtfsNode* placed = InsertChild(*known, std::move(node));
        if (listed) Register(placed, placed->BelowOrphan());
        return;
    }
    if (NtfsNode* orphanParent = FindOrphan(parentRecord)) {
        NtfsNode* placed = InsertChild(*orphanParent, std::move(node));
        if (listed) RegisterOrphan(placed);
        return;
    }
    if (known) {
        NtfsNode* placed = InsertChild(*Synthetic(parentRecord, true), std::move(node));
        if (listed) RegisterOrphan(placed);
        return;
    }
    if (resolveChains) {
        AttachByChain(std::move(node), listed);
        return;
    }
    // The scan-based build settles these once every record is known.
    NtfsNode* placed = InsertChild(t_.root, std::move(node));
    if (listed) Register(placed, false);
}

void NtfsTreeBuilder::AttachRecord(const MftRecordInfo& info, bool resolveChains, bool countReused) {
    // Most records are one name and no stream.
    if (info.streams.empty() && info.names.size() <= 1) {
        NtfsNode node = NodeFromRecord(info);
        if (countReused) node.reusedClusters = ReusedClusters(info, node);
        Attach(std::move(node), resolveChains);
        return;
    }
    bool first = true;
    for (NtfsNode& node : NodesFromRecord(info)) {
        if (countReused) node.reusedClusters = ReusedClusters(info, node);
        Attach(std::move(node), resolveChains, first);
        first = false;
    }
}

uint32_t NtfsTreeBuilder::ReusedClusters(const MftRecordInfo& info, const NtfsNode& node) {
    const RunList* runs = &info.runs;
    for (const MftStream& stream : info.streams)
        if (node.IsStream() && stream.name == node.StreamName()) runs = &stream.runs;
    if (node.IsStream() && runs == &info.runs) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(bitmap_.CountInUse(*runs), UINT32_MAX));
}

// The parent is in neither map: its record, and its parent's while that is
// unknown too, are read and placed top down. A chain that fails (a record
// that cannot be read, is no folder, names itself or repeats, or is too
// long) ends in the synthetic folder of the last parent number asked for.
void NtfsTreeBuilder::AttachByChain(NtfsNode node, bool listed) {
    std::vector<NtfsNode> chain;  // node, then its parents as read
    chain.push_back(std::move(node));
    std::set<uint32_t> onChain{static_cast<uint32_t>(chain.front().recordNumber)};
    NtfsNode* anchor = nullptr;   // where chain.back() goes
    bool anchorIsOrphanSide = false;
    bool lastHandled = true;      // whether the placed parent joins the handled set
    for (;;) {
        NtfsNode& current = chain.back();
        uint32_t parentRecord = current.parentRecord;
        MftRecordInfo info;
        bool readable = chain.size() <= kMaxDepth && !onChain.count(parentRecord) &&
                        ReadMftRecord(reader_, parentRecord, info, p_, t_.mft);
        NtfsNode parent = readable ? NodeFromRecord(info) : NtfsNode{};
        if (!readable || !IsFolderNode(parent) || parentRecord == current.recordNumber || !FitsParent(parent, current)) {
            anchor = Synthetic(parentRecord, false);
            anchorIsOrphanSide = true;
            break;
        }
        uint32_t grandparent = parent.parentRecord;
        NtfsNode* known = directory_.Find(grandparent);
        bool knownFolder = known && !IsFileNode(*known) && FitsParent(*known, parent);
        NtfsNode* orphanPlace = knownFolder ? nullptr : FindOrphan(grandparent);
        if (knownFolder || orphanPlace) {
            anchor = knownFolder ? known : orphanPlace;
            anchorIsOrphanSide = !knownFolder || OrphanSide(anchor);
        } else if (known) {
            anchor = Synthetic(parentRecord, false);
            anchorIsOrphanSide = true;
            lastHandled = false;
        } else if (grandparent == 0) {
            anchor = Synthetic(parentRecord, false);
            anchorIsOrphanSide = true;
            break;
        } else {
            onChain.insert(parentRecord);
            chain.push_back(std::move(parent));
            continue;
        }
        onChain.insert(parentRecord);
        chain.push_back(std::move(parent));
        break;
    }
    // chain.back() goes below anchor, every other one below the one after it.
    NtfsNode* place = anchor;
    bool orphanSide = anchorIsOrphanSide;
    for (size_t i = chain.size(); i-- > 0;) {
        bool isParent = i > 0;
        auto record = static_cast<uint32_t>(chain[i].recordNumber);
        NtfsNode* placed = InsertChild(*place, std::move(chain[i]));
        orphanSide = orphanSide || placed->BelowOrphan();
        if (isParent || listed) {
            if (orphanSide) RegisterOrphan(placed);
            else Register(placed, false);
        }
        if (isParent && (lastHandled || i + 1 < chain.size())) handled_.Set(record, true);
        place = placed;
    }
}

void NtfsTreeBuilder::TakeSweptRecord(std::span<uint8_t> record, uint64_t position) {
    ByteView b(record);
    lastTaken_ = position;
    uint64_t number = b.U8(4) == 0x2A ? position : b.U32(0x2C);
    auto kind = SweptKind(b.U16(0x16));
    // An extension record is a part of its base record's file, taken with it.
    if (!kind || number > UINT32_MAX || b.U64(0x20) != 0) return;
    MftRecordInfo info;
    info.recordNumber = static_cast<uint32_t>(number);
    info.sequence = b.U16(0x10);
    info.SetKind(*kind);
    // A deleted file's runs are read to tell which of its clusters other
    // files took since.
    bool deletedFile = *kind == NodeKind::kDeletedFile;
    RecordParse mode = deletedFile ? RecordParse::kData : RecordParse::kSweep;
    AttributeListRefs refs;
    TakeMftAttributes(record, mode, info, &refs);
    MergeExtensionRecords(reader_, p_, t_.mft, refs, mode, info);
    // A file whose every $FILE_NAME lay in extension records used again since
    // keeps what its base record gives, below the orphan node.
    if (info.names.empty() && refs.present) {
        info.name = "$$$File" + std::to_string(number);
        info.parentReference = kOrphanRecord;
    }
    if (info.ParentRecord() == 0 || (info.ParentRecord() == kRootRecord && number < 12)) return;
    AttachRecord(info, true, deletedFile);
}

// The records a run of the MFT holds, saturating: a hostile length only
// makes the sweep stop at the partition's end.
uint64_t NtfsTreeBuilder::RecordsIn(const DataRun& run) const {
    uint64_t sectors;
    if (__builtin_mul_overflow(run.length, uint64_t{p_.sectorsPerCluster}, &sectors)) return UINT64_MAX / RecordSectors();
    return sectors / RecordSectors();
}

void NtfsTreeBuilder::ReportSweep(uint64_t passed) {
    progress_.SetPosition(passed);
    if (lastTaken_ == reportedTaken_) return;
    reportedTaken_ = lastTaken_;
    progress_.SetStatus(StatusId::kItemsFound, *lastTaken_);
}

bool NtfsTreeBuilder::Sweep() {
    SetUp(false);
    uint64_t total = 0;
    for (const DataRun& run : t_.mft.runs) total = SaturatingAdd(total, RecordsIn(run));
    progress_.SetStatus(StatusId::kNone);
    progress_.SetRange(total, 1);
    uint64_t passed = 0;
    uint64_t partitionEnd = p_.startSector + p_.sectorCount;
    uint64_t runFirstRecord = 0;
    const uint64_t recordBytes = t_.mft.recordBytes;
    std::vector<uint8_t> chunk;  // one buffer for every chunk
    for (const DataRun& run : t_.mft.runs) {
        uint64_t records = RecordsIn(run);
        auto first = NtfsClusterSector(p_, run.startCluster);
        // A sparse run or one past the partition holds no records, but its
        // records count for the numbers of the older layout.
        for (uint64_t done = 0; run.startCluster != 0 && first && done < records;) {
            uint64_t inChunk = std::min(records - done, kSweepChunkSectors / RecordSectors());
            uint64_t sector = *first + RecordSectors() * done;
            if (sector >= partitionEnd) break;
            ReadNtfsSectors(reader_, sector, inChunk * recordBytes, chunk);
            for (uint64_t i = 0; i < inChunk; ++i) {
                uint64_t position = runFirstRecord + done + i;
                ++passed;
                if (throttle_.Due()) ReportSweep(passed);
                if (progress_.StopRequested()) {
                    ReportSweep(passed);
                    return false;
                }
                if (position <= UINT32_MAX && handled_.Find(static_cast<uint32_t>(position))) continue;
                auto record = std::span(chunk).subspan(i * recordBytes, recordBytes);
                if (CheckMftRecord(record, t_.mft.recordBytes)) TakeSweptRecord(record, position);
            }
            done += inChunk;
        }
        runFirstRecord = SaturatingAdd(runFirstRecord, records);
    }
    ReportSweep(passed);
    return true;
}

void NtfsTreeBuilder::TakeScannedRecord(std::span<uint8_t> record, uint64_t sector) {
    ByteView b(record);
    if (b.U8(4) != 0x30) return;
    uint32_t number = b.U32(0x2C);
    if (number <= kLastReservedRecord) return;
    if (!t_.scannedRecordPositions.emplace(number, sector).second) t_.scannedRecordCandidates.emplace(number, sector);
    auto kind = RecordFlagsKind(b.U16(0x16));
    if (!kind || b.U64(0x20) != 0) return;
    MftRecordInfo info;
    info.recordNumber = number;
    info.sequence = b.U16(0x10);
    info.SetKind(*kind);
    ParseMftAttributes(record, RecordParse::kScanned, info, nullptr);
    if (info.ParentRecord() == 0) return;
    AttachRecord(info, false);
}

// The root child a node lay below when settling began (the node itself for
// a root child, a top node for what lies below the others). Each node's
// answer is kept, so settling walks every chain of parents once.
const NtfsNode* NtfsTreeBuilder::TopAtSettle(const NtfsNode* node) {
    std::vector<const NtfsNode*> path;
    const NtfsNode* top = node;
    for (;; top = top->parent) {
        if (auto known = topAtSettle_.find(top); known != topAtSettle_.end()) {
            top = known->second;
            break;
        }
        if (top->parent == nullptr || top->parent == &t_.root || movedTo_.count(top)) break;
        path.push_back(top);
    }
    for (const NtfsNode* up : path) topAtSettle_[up] = top;
    return top;
}

// The root child (or top node) whose subtree holds top's subtree now that
// root children have moved below others.
const NtfsNode* NtfsTreeBuilder::SettledTop(const NtfsNode* top) {
    std::vector<const NtfsNode*> path;
    for (auto moved = movedTo_.find(top); moved != movedTo_.end(); moved = movedTo_.find(top)) {
        path.push_back(top);
        top = moved->second;
    }
    for (const NtfsNode* up : path) movedTo_[up] = top;
    return top;
}

bool NtfsTreeBuilder::IsWithin(const NtfsNode* node, const NtfsNode* rootChild) {
    return SettledTop(TopAtSettle(node)) == rootChild;
}

// Children left at the root whose parent turned up later move below it (when
// that is a folder outside their own subtree), the others into the synthetic
// folder of their parent number. Nodes are spliced, never copied, so the maps
// stay right.
void NtfsTreeBuilder::SettleRootChildren() {
    auto& list = t_.root.children;
    for (auto it = list.begin(); it != list.end();) {
        auto next = std::next(it);
        NtfsNode& child = *it;
        if (child.parentRecord != kRootRecord) {
            NtfsNode* known = directory_.Find(child.parentRecord);
            NtfsNode* target = nullptr;
            if (known && !IsFileNode(*known) && FitsParent(*known, child) && !IsWithin(known, &child)) target = known;
            if (!target) {
                target = FindOrphan(child.parentRecord);
                if (!target || IsWithin(target, &child)) target = Synthetic(child.parentRecord, false);
            }
            auto& to = target->children;
            to.splice(IsFolderNode(child) ? to.begin() : to.end(), list, it);
            child.parent = target;
            movedTo_[&child] = TopAtSettle(target);
        }
        it = next;
    }
    topAtSettle_.clear();
    movedTo_.clear();
}

// Settling moves whole subtrees: depths and orphan sides are set anew, and
// the children of folders at kMaxDepth move into synthetic folders as the
// build places them.
void NtfsTreeBuilder::LimitDepth() {
    std::vector<NtfsNode*> pending{&t_.root, &t_.orphan, &t_.extended};
    while (!pending.empty()) {
        NtfsNode* top = pending.back();
        pending.pop_back();
        std::vector<NtfsNode*> full;
        WalkBelow(*top, std::monostate{}, [&](NtfsNode& child, std::monostate) -> std::optional<std::monostate> {
            child.depth = static_cast<uint16_t>(child.parent->depth + 1);
            child.SetBelowOrphan(OrphanSide(child.parent));
            if (child.depth < kMaxDepth) return std::monostate{};
            if (!child.children.empty()) full.push_back(&child);
            return std::nullopt;
        });
        for (NtfsNode* folder : full) {
            NtfsNode& deep = DeepFolder(static_cast<uint32_t>(folder->recordNumber));
            while (!folder->children.empty()) {
                NtfsNode& child = folder->children.front();
                auto& to = deep.children;
                to.splice(IsFolderNode(child) ? to.begin() : to.end(), folder->children, folder->children.begin());
                child.parent = &deep;
                child.depth = static_cast<uint16_t>(deep.depth + 1);
                child.SetBelowOrphan(true);
                pending.push_back(&child);
            }
        }
    }
}

// Each record found is read at the size it gives itself (a disk may hold
// volumes of both sizes, and no boot sector need be left); where none lies,
// the next is looked for two sectors on, as records of 1024 bytes lie.
bool NtfsTreeBuilder::ScanBuild(const std::vector<FoundMftArea>& areas) {
    SetUp(true);
    constexpr uint64_t kStep = kDefaultMftRecordBytes / kSectorSize;
    uint64_t total = 0;
    for (const FoundMftArea& area : areas) total += area.count;
    progress_.SetRange(total, 0);
    uint64_t partitionEnd = p_.startSector + p_.sectorCount;
    uint64_t position = 0;
    std::vector<uint8_t> chunk;  // one buffer for every chunk
    for (const FoundMftArea& area : areas) {
        uint64_t end = std::min(area.startSector + area.count, partitionEnd);
        for (uint64_t sector = area.startSector; sector < end;) {
            if (progress_.StopRequested()) return false;
            uint64_t sectors = std::min(kScanChunkSectors, end - sector);
            ReadNtfsSectors(reader_, sector, sectors * kSectorSize, chunk);
            uint64_t offset = 0;
            while (offset < sectors) {
                auto rest = std::span(chunk).subspan(offset * kSectorSize);
                uint32_t bytes = StoredMftRecordBytes(rest.first(kSectorSize));
                uint64_t recordSectors = bytes != 0 ? bytes / kSectorSize : kStep;
                // A record that runs past the chunk is read with the next one.
                if (offset + recordSectors > sectors) break;
                bool taken = bytes != 0 && CheckMftRecord(rest.first(bytes), bytes);
                if (taken) TakeScannedRecord(rest.first(bytes), sector + offset);
                uint64_t step = taken ? recordSectors : kStep;
                offset += step;
                position += step;
                if (throttle_.Due()) progress_.SetPosition(position);
            }
            // Nothing more fits before the area's end.
            if (offset == 0) break;
            sector += offset;
        }
    }
    progress_.SetPosition(position);
    SettleRootChildren();
    LimitDepth();
    return true;
}

}  // namespace

bool OpenNtfsVolume(DiskEntry& disk, PartitionEntry& partition, const VolumeReader& reader,
                    ProgressContext& progress, MftLocation* location) {
    BadRangeWatch badRanges(progress);
    NtfsTree& tree = partition.tree.Renew<NtfsTree>();
    MftLocation found = LocateMft(partition, reader, tree.mft);
    if (location) *location = found;
    std::vector<FoundMftArea> areas;
    for (const FoundMftArea& area : disk.FoundMftAreas) {
        if (area.startSector > partition.startSector && area.startSector < partition.startSector + partition.sectorCount)
            areas.push_back(area);
    }
    // Records found by a scan are read where they lie: a volume whose boot
    // sector and MFT position are gone is still built from them.
    if (found != MftLocation::kFound && areas.empty()) return false;
    NtfsTreeBuilder builder(partition, tree, reader, progress);
    bool built = areas.empty() ? builder.Sweep() : builder.ScanBuild(areas);
    progress.Close();
    return built;
}

}  // namespace velmora
