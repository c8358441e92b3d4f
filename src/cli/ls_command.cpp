/*
 * Builds a partition's file tree, directly or after the format-recovery scan, and prints the part
 * of it the user asked for. RunLsCommand chooses the disk and partition, has the tree built, finds
 * the listing in it and hands that listing to the JSON or the table writer. Both writers visit the
 * entries one at a time and send their text through StdoutBlocks. The tree has to be built before
 * the listing is looked up, and read faults are gathered before the output starts because the JSON
 * ends with them.
 */
#include "cli/ls_command.h"

#include <array>

#include "cli/json_stream.h"
#include "cli/progress_bar.h"
#include "cli/read_fault_report.h"
#include "cli/stdout_blocks.h"
#include "cli/stop_report.h"
#include "cli/terminal_table.h"
#include "cli/tree_failure.h"
#include "cli/tree_listing.h"
#include "operations/partition_tree.h"
#include "platform/message_catalog.h"
#include "platform/terminal.h"

namespace velmora::cli {
namespace {

// {"path","name","status","nodeKind","size","id","parentId","created","modified","accessed"}, and
// "reusedClusters" for deleted files where the engine tells it, and
// "possiblyFragmented" for found files ended where another starts
void WriteEntryJson(JsonStream& json, const TreeEntry& entry) {
    json.StartObject();
    json.Key("path");
    json.String(entry.path);
    json.Key("name");
    json.String(entry.name);
    json.Key("status");
    json.String(StatusText(entry.kind));
    json.Key("nodeKind");
    json.Int(static_cast<int>(entry.kind));
    json.Key("size");
    json.Uint64(entry.size);
    json.Key("id");
    json.Uint64(entry.id);
    json.Key("parentId");
    // A missing parent is written as null, while the optional fields below are left out entirely,
    // so a reader can count on this key.
    if (entry.parentId) json.Uint64(*entry.parentId);
    else json.Null();
    json.Key("created");
    json.String(entry.created.View());
    json.Key("modified");
    json.String(entry.modified.View());
    json.Key("accessed");
    json.String(entry.accessed.View());
    if (entry.reusedClusters) {
        json.Key("reusedClusters");
        json.Uint64(*entry.reusedClusters);
    }
    if (entry.possiblyFragmented) {
        json.Key("possiblyFragmented");
        json.Bool(true);
    }
    json.EndObject();
}

// Entries are written as they are visited: a tree of many thousand files
// would otherwise be held twice, once as one document.
void WriteListingJson(const TreeListing& listing, std::string_view disk, std::string_view partition,
                      std::string_view engine, const std::vector<platform::ReadFault>& unread) {
    StdoutBlocks out;
    JsonStream json(out.Buffer());
    // Layout text goes into the buffer past the writer, which is then reset: RapidJSON's writer
    // takes one root value per run, and here disk, partition, engine and each entry are roots of
    // their own. Without NextValue the next value would be a second root.
    auto top = [&](const char* layout) {
        out.Append(layout);
        json.NextValue();
    };
    top("{\n  \"disk\": ");
    json.String(disk);
    top(",\n  \"partition\": ");
    json.String(partition);
    top(",\n  \"engine\": ");
    json.String(engine);
    out.Append(",\n  \"entries\": [");
    // The separator goes before an entry and changes after the first, so two entries get one comma
    // between them and none at the end, and an empty listing still closes as a valid array.
    const char* separator = "\n    ";
    listing.Visit([&](const TreeEntry& entry) {
        top(separator);
        WriteEntryJson(json, entry);
        separator = ",\n    ";
        out.Pass();
    });
    top("\n  ],\n  \"unreadSectors\": ");
    json.Value(ReadFaultsJson(unread));
    out.Append("\n}\n");
}

// The table is measured in one visit and written in a second, so no row is
// held.
void WriteListingTable(const TreeListing& listing) {
    const std::string_view header[] = {platform::Translate("路径"), platform::Translate("状态"),
                                       platform::Translate("大小"), platform::Translate("修改时间")};
    TableLayout layout(header);
    const ShownTreePaths shownPaths;
    // Each status translated once: a look-up in the catalog takes a lock.
    std::array<const char*, 256> statuses{};
    const char* const fragmented = platform::Translate(kPossiblyFragmentedText);
    std::string path, size, line;
    // The returned views point into path and size, which the next call overwrites, so a row's
    // cells must be used up before cellsOf runs again.
    auto cellsOf = [&](const TreeEntry& entry) {
        path.clear();
        shownPaths.Append(path, entry.path);
        size.clear();
        if (!IsFolderKind(entry.kind)) size = std::to_string(entry.size);
        // A reference into the cache, so that the assignment below fills it; null means not
        // translated yet. The cast to uint8_t keeps the index within the 256 slots.
        const char*& status = statuses[static_cast<uint8_t>(entry.kind)];
        if (!status) status = platform::Translate(StatusText(entry.kind));
        if (entry.possiblyFragmented) return std::array<std::string_view, 4>{path, fragmented, size, entry.modified.View()};
        return std::array<std::string_view, 4>{path, status, size, entry.modified.View()};
    };
    listing.Visit([&](const TreeEntry& entry) { layout.Fit(cellsOf(entry)); });
    StdoutBlocks out;
    layout.AppendRow(line, header, nullptr);
    out.Append(line);
    const bool colour = platform::StdoutTakesColour();
    listing.Visit([&](const TreeEntry& entry) {
        line.clear();
        // Only deleted entries get the colour, SGR code 31 (red). It is passed beside the cells,
        // so the widths measured in the first visit count no escape bytes.
        layout.AppendRow(line, cellsOf(entry), colour && IsDeletedKind(entry.kind) ? "31" : nullptr);
        out.Append(line);
        out.Pass();
    });
}

}  // namespace

int RunLsCommand(const GlobalOptions& options, const DiskSelection& selection, const LsOptions& ls) {
    DiskList disks = LoadDisks(selection);
    DiskEntry& disk = ChooseDisk(disks, selection);
    PartitionEntry& partition = ChoosePartition(disk, selection.part);
    ProgressBar bar(!options.quiet && platform::StderrIsTerminal());
    CommandProgress progress(&bar);
    auto tree = ls.formatScan ? operations::RunFormatScan(disks, disk, partition, ls.saveScan, progress)
                              : operations::OpenPartitionTree(disk, partition, false, progress);
    ThrowIfTreeFailed(tree, selection.part);
    bar.Close();
    // A stop does not end the command: the listing below still runs on the tree built so far, and
    // main turns the returned 0 into the stop status.
    ReportStop(progress, ls.formatScan ? "the scan" : "reading the tree",
               std::string(ls.formatScan ? "the tree is built from what it found before" : "the tree lists what was read before") +
                   (ls.saveScan.empty() ? "" : "; the scan result is saved to " + ls.saveScan));

    auto listing = TreeListing::Find(disk, partition, ls.path, ls.recursive);
    if (!listing) throw CommandFailure("no item " + ls.path + " in partition " + partition.name);
    auto unread = ReportReadFaults();

    if (options.json) WriteListingJson(*listing, DiskKey(disk), selection.part, tree.engine, unread);
    else WriteListingTable(*listing);
    return 0;
}

}  // namespace velmora::cli
