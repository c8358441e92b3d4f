#include "fs/fat/fat_walker.h"

#include <algorithm>

#include "disk/byte_view.h"
#include "fs/fat/fat_names.h"
#include "fs/fat/format_scan.h"

namespace velmora {
namespace {

using Entry = std::span<const uint8_t, kDirEntrySize>;

// Damaged volumes can nest folders without end.
constexpr int kMaxDepth = 1024;

// The number is split: high word at offset 20, low word at 26. Words 1 and 5 give 0x10005, cluster
// 65541.
uint32_t FirstCluster(ByteView e) { return uint32_t{e.U16(20)} << 16 | e.U16(26); }

// The second entry begins at offset 32, so 0x2E2E there is the ".." that follows ".".
bool StartsWithDotEntries(ByteView cluster) { return cluster.U8(0) == '.' && cluster.U16(32) == 0x2E2E; }

FatNode NodeFromEntry(ByteView e, NodeKind kind, std::string name) {
    FatNode node;
    node.SetKind(kind);
    node.creationTime = e.U16(14);
    node.creationDate = e.U16(16);
    node.accessDate = e.U16(18);
    node.modificationTime = e.U16(22);
    node.modificationDate = e.U16(24);
    node.size = e.U32(28);
    node.firstCluster = FirstCluster(e);
    node.name = std::move(name);
    return node;
}

bool AllZero(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t c) { return c == 0; });
}

// An entry whose first byte is 0 marks the end of a directory: a cluster
// without one may go on in the next.
bool HasEndMark(std::span<const uint8_t> cluster) {
    for (size_t at = 0; at + kDirEntrySize <= cluster.size(); at += kDirEntrySize) {
        if (cluster[at] == 0) return true;
    }
    return false;
}

// A later cluster of some directory: its first sector holds plausible
// entries, and no "." entry, which only a folder's first cluster begins with.
bool LooksLikeLaterDirectoryCluster(std::span<const uint8_t> cluster) {
    if (cluster.size() < 512 || cluster[0] == '.') return false;
    return IsFatDirectorySector(std::span<const uint8_t, 512>(cluster.data(), 512));
}

}  // namespace

// The entry count is taken once here, while ReadCluster looks at the partition on each call, so
// the sector size orphan mode sets later still takes effect.
FatWalker::FatWalker(DiskEntry& disk, PartitionEntry& partition, FatTree& tree, const FatSectorReader& sectors,
                     ProgressContext& progress, FatWalkRules rules)
    : disk_(disk), partition_(partition), tree_(tree), sectors_(sectors), progress_(progress), rules_(rules),
      entries_(FatEntryCount(partition)) {}

std::vector<uint8_t> FatWalker::ReadCluster(uint64_t cluster) const {
    auto sector = ClusterSector(partition_, cluster);
    if (!sector) return {};
    return sectors_.Read(*sector, FatClusterBytes(partition_));
}

std::vector<uint8_t> FatWalker::ReadOnFreeClusters(uint32_t first, std::vector<uint8_t> bytes) {
    const uint64_t clusterBytes = FatClusterBytes(partition_);
    size_t last = 0;  // where the last cluster read begins
    for (uint64_t next = uint64_t{first} + 1; !HasEndMark(std::span<const uint8_t>(bytes).subspan(last)); ++next) {
        if (bytes.size() - last < clusterBytes || !IsFreeCluster(partition_, next) ||
            visited_.count(static_cast<uint32_t>(next))) {
            break;
        }
        auto later = ReadCluster(next);
        if (!LooksLikeLaterDirectoryCluster(later)) break;
        visited_.insert(static_cast<uint32_t>(next));
        last = bytes.size();
        bytes.insert(bytes.end(), later.begin(), later.end());
    }
    return bytes;
}

bool FatWalker::Step(uint64_t count) {
    unreportedSteps_ += count;
    if (throttle_.Due()) Report();
    if (progress_.StopRequested()) stopped_ = true;
    return !stopped_;
}

void FatWalker::Report() {
    if (found_ != reportedFound_) {
        reportedFound_ = found_;
        progress_.SetStatus(StatusId::kItemsFound, found_);
    }
    progress_.Step(unreportedSteps_);
    unreportedSteps_ = 0;
}

FatNode& FatWalker::Adopt(FatNode& parent, FatNode node, bool front) {
    node.parent = &parent;
    return front ? parent.children.emplace_front(std::move(node)) : parent.children.emplace_back(std::move(node));
}

void FatWalker::WalkLinked(std::span<const uint8_t> cluster, FatNode& folder, std::vector<uint8_t>& carry, int depth) {
    std::vector<uint8_t> joined;
    std::span<const uint8_t> buffer = cluster;
    if (!carry.empty()) {
        joined = carry;
        joined.insert(joined.end(), cluster.begin(), cluster.end());
        buffer = joined;
    }
    size_t cut = WalkAt(buffer, folder, depth);
    // No name takes more entries than these; a longer run is no name.
    constexpr size_t kMaxCarry = 20 * kDirEntrySize;
    if (buffer.size() - cut <= kMaxCarry) {
        carry.assign(buffer.begin() + static_cast<ptrdiff_t>(cut), buffer.end());
    } else {
        carry.clear();
    }
}

size_t FatWalker::WalkAt(std::span<const uint8_t> buffer, FatNode& folder, int depth) {
    const size_t walked = buffer.size();
    if (depth > kMaxDepth) return walked;
    const size_t count = buffer.size() / kDirEntrySize;
    auto entry = [&](size_t i) { return Entry(buffer.data() + i * kDirEntrySize, kDirEntrySize); };
    auto run = [&](size_t from, size_t to) {
        return buffer.subspan(from * kDirEntrySize, (to - from) * kDirEntrySize);
    };
    size_t i = count >= 2 && buffer[0] == '.' ? 2 : 0;
    while (i < count && !stopped_) {
        Entry e = entry(i);
        if (AllZero(e.first(16))) {
            ++i;
            continue;
        }
        bool deleted = e[0] == kDeletedMark;
        EntryClass kind = ClassOfAttribute(e[11]);
        if (kind == EntryClass::kOther) {
            // Without the FAT to vouch for the buffer, foreign attributes
            // mean it is no directory (0x3F and 0x40 are known strays).
            if (!rules_.useFat && (deleted || (e[11] != 0x3F && e[11] != 0x40))) return walked;
            ++i;
            continue;
        }
        if (kind == EntryClass::kFile) {
            ++i;
            // A live entry without clusters is an empty file, or no file
            // when it claims bytes.
            if (deleted || FirstCluster(e) != 0 || ByteView(e).U32(28) == 0) AddFile(e, ShortFileName(e), deleted, folder);
            continue;
        }
        if (kind == EntryClass::kFolder) {
            ++i;
            if (deleted) {
                AddDeletedFolder(e, ShortFolderName(e), false, folder, depth);
            } else if (!AddLiveFolder(e, ShortFolderName(e), false, folder, depth)) {
                return walked;
            }
            continue;
        }
        // A run of long-name entries of one state and checksum, and the
        // entry behind it.
        const uint8_t checksum = e[13];
        auto inRun = [&](Entry x) {
            return x[11] == kLongNameAttribute && (x[0] == kDeletedMark) == deleted && x[13] == checksum;
        };
        size_t end = i + 1;
        if (deleted) {
            while (end < count && inRun(entry(end))) ++end;
        } else {
            if ((e[0] & 0x40) == 0 || e[0] == 0x40) {
                ++i;
                continue;
            }
            const size_t last = i + (e[0] - 0x40u);
            while (end < std::min(last, count) && inRun(entry(end))) ++end;
            if (end < std::min(last, count)) {  // the run breaks off before its count
                ++i;
                continue;
            }
            end = last;
        }
        if (end >= count) return i * kDirEntrySize;  // cut off by the end of the buffer
        Entry shortEntry = entry(end);
        // The name is the short entry's only when both are of one state and,
        // for a live name, it carries the short name's checksum (a deleted
        // entry has lost the first byte the sum began with). Else the short
        // entry stands alone: a live file may reuse the slot of a deleted one.
        if (shortEntry[11] == kLongNameAttribute || (shortEntry[0] == kDeletedMark) != deleted ||
            (!deleted && ShortNameChecksum(shortEntry) != checksum)) {
            i = end;
            continue;
        }
        std::string name = LongName(run(i, end));
        i = end + 1;
        // A name that does not decode never hides its entry: its bad units
        // are '?', and an empty one gives way to the short name.
        EntryClass shortClass = ClassOfAttribute(shortEntry[11]);
        if (name.empty()) name = shortClass == EntryClass::kFolder ? ShortFolderName(shortEntry) : ShortFileName(shortEntry);
        switch (shortClass) {
            case EntryClass::kFile: AddFile(shortEntry, std::move(name), deleted, folder); break;
            case EntryClass::kFolder:
                if (deleted) {
                    AddDeletedFolder(shortEntry, std::move(name), true, folder, depth);
                } else {
                    AddLiveFolder(shortEntry, std::move(name), true, folder, depth);
                }
                break;
            default: break;
        }
    }
    return walked;
}

void FatWalker::AddFile(Entry e, std::string name, bool deleted, FatNode& folder) {
    FatNode node = NodeFromEntry(e, deleted ? NodeKind::kDeletedFile : NodeKind::kFile, std::move(name));
    uint32_t cluster = node.firstCluster;
    Adopt(folder, std::move(node), false);
    // A file listed from a directory is no longer an unexplained find.
    if (!rules_.useFat && (deleted || !rules_.fat32)) {
        if (auto sector = ClusterSector(partition_, cluster)) DropFoundFile(disk_, *sector);
    }
}

bool FatWalker::AddLiveFolder(Entry e, std::string name, bool longName, FatNode& folder, int depth) {
    uint32_t cluster = FirstCluster(e);
    if (rules_.useFat) {
        FatNode& node = Adopt(folder, NodeFromEntry(e, NodeKind::kDirectory, std::move(name)), true);
        WalkChain(node, cluster, folder, depth);
        return true;
    }
    if (cluster == folder.firstCluster) return true;
    if (cluster >= entries_) return longName;  // a short entry gives up the buffer
    auto bytes = ReadCluster(cluster);
    ByteView view(bytes);
    bool isDirectory = rules_.fat32 ? StartsWithDotEntries(view) : (view.U8(0) == '.' && FirstCluster(view) == cluster);
    bool seen = visited_.count(cluster) != 0;
    if (rules_.fat32 && longName && (!isDirectory || seen)) return true;
    FatNode& node = Adopt(folder, NodeFromEntry(e, NodeKind::kDirectory, std::move(name)), true);
    if (rules_.fat32 && !isDirectory) return true;
    // A folder cluster already walked is not walked again: damaged volumes
    // link folders into loops.
    if (seen) return true;
    visited_.insert(cluster);
    if (!CountFolder()) return true;
    if (isDirectory) WalkAt(bytes, node, depth + 1);
    return true;
}

void FatWalker::WalkChain(FatNode& node, uint32_t cluster, const FatNode& folder, int depth) {
    // Each cluster of a folder chain is walked once: a chain that loops, runs
    // into another folder's chain or back to an ancestor ends there, and two
    // entries naming one folder list it twice but walk it once.
    if (!walkedFolders_.insert(cluster).second) return;
    std::vector<uint8_t> carry;
    for (uint32_t c = cluster; c >= 2 && c < entries_ && c != folder.firstCluster;) {
        auto bytes = ReadCluster(c);
        if (rules_.fat32 && c == cluster && !StartsWithDotEntries(bytes)) return;
        visited_.insert(c);
        if (!CountFolder()) return;
        WalkLinked(bytes, node, carry, depth + 1);
        if (stopped_) return;
        auto next = NextFatCluster(partition_, c);
        if (!next || !walkedFolders_.insert(*next).second) return;
        c = *next;
    }
}

void FatWalker::AddDeletedFolder(Entry e, std::string name, bool timesFromDotDot, FatNode& folder, int depth) {
    const uint32_t low = ByteView(e).U16(26);
    // A deletion on FAT32 may have cleared the high word: try each one.
    std::vector<uint8_t> bytes;
    uint32_t found = 0;
    for (uint64_t high = 0; high <= entries_ / 65536; ++high) {
        uint64_t candidate = high << 16 | low;
        if (candidate < 2 || candidate >= entries_ || visited_.count(static_cast<uint32_t>(candidate))) continue;
        // Deletion freed the folder's cluster: one the loaded FAT marks in
        // use is another's now, and is not read.
        if (!tree_.fatTable.empty() && !IsFreeCluster(partition_, candidate)) continue;
        bytes = ReadCluster(candidate);
        ByteView view(bytes);
        uint32_t dotDot = uint32_t{view.U16(52)} << 16 | view.U16(58);
        if (StartsWithDotEntries(view) && view.U16(26) == low &&
            (folder.firstCluster == 0 || dotDot == 0 || dotDot == folder.firstCluster)) {
            found = static_cast<uint32_t>(candidate);
            break;
        }
    }
    if (found == 0) return;
    visited_.insert(found);
    FatNode node = timesFromDotDot ? NodeFromEntry(ByteView(bytes).Sub(32, 32), NodeKind::kDeletedDirectory, std::move(name))
                                   : NodeFromEntry(e, NodeKind::kDeletedDirectory, std::move(name));
    node.firstCluster = found;
    FatNode& placed = Adopt(folder, std::move(node), true);
    if (!CountFolder()) return;
    // Its chain is gone with it: the clusters it filled after the first are
    // found where they lie.
    WalkAt(ReadOnFreeClusters(found, std::move(bytes)), placed, depth + 1);
}

}  // namespace velmora
