/*
 * Builds the tree of one partition and lists it, for both ls and format-scan. RunLsCommand chooses
 * disk and partition, gets the tree from a format scan or a plain read, and has ListTree turn it
 * into entries. These go out as table rows or, in JSON, through WriteEntryJson straight to the
 * stream. A stop while the tree is being built is reported, and what was found by then is still
 * listed.
 */
#include "cli/ls_command.h"

#include <algorithm>
#include <iostream>
#include <span>

#include "cli/disk_json.h"
#include "cli/progress_bar.h"
#include "cli/read_fault_report.h"
#include "cli/stop_report.h"
#include "cli/terminal_table.h"
#include "cli/tree_listing.h"
#include "operations/partition_tree.h"
#include "platform/message_catalog.h"
#include "platform/terminal.h"
#include "platform/text_encoding.h"

namespace velmora::cli {
namespace {

// The indent of -1 puts the value on one line, which lets it be set into the hand-written JSON
// below.
std::string CompactJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A JSON string as CompactJson writes it. Text that is well-formed UTF-8 and
// needs no escape is copied as it is: escaping byte by byte is most of the
// time a listing of deep paths takes.
void WriteJsonString(std::ostream& out, const std::string& text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xE4 would read as -28, count as
    // a control character and send all non-ASCII text down the slow way.
    bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
    });
    if (plain && platform::IsValidUtf8(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())))
        out << '"' << text << '"';
    else
        out << CompactJson(text);
}

// {"path","name","status","nodeKind","size","id","parentId","created","modified","accessed"}
void WriteEntryJson(std::ostream& out, const TreeEntry& entry) {
    // The first field writes the opening brace as its separator and each later one a comma, so
    // fields can be added or moved without special cases. Every field call must be followed by
    // exactly one value.
    const char* separator = "{";
    auto field = [&](const char* key) {
        out << separator << '"' << key << "\":";
        separator = ",";
    };
    field("path");
    WriteJsonString(out, entry.path);
    field("name");
    WriteJsonString(out, entry.name);
    field("status");
    WriteJsonString(out, StatusText(entry.kind));
    field("nodeKind");
    // Written as a number through the cast; status above carries the same kind as text.
    out << static_cast<int>(entry.kind);
    field("size");
    out << entry.size;
    field("id");
    out << entry.id;
    field("parentId");
    // An entry without a parent gets null, which keeps it apart from one whose parent has the id
    // 0.
    if (entry.parentId) out << *entry.parentId;
    else out << "null";
    field("created");
    WriteJsonString(out, entry.created);
    field("modified");
    WriteJsonString(out, entry.modified);
    field("accessed");
    WriteJsonString(out, entry.accessed);
    out << '}';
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
    // A failed build throws here, before the tree is listed or any JSON is begun, so standard
    // output never holds half a document for that reason.
    ThrowIfFailed(tree);
    bar.Close();
    ReportStop(progress, ls.formatScan ? "the scan" : "reading the tree",
               std::string(ls.formatScan ? "the tree is built from what it found before" : "the tree lists what was read before") +
                   (ls.saveScan.empty() ? "" : "; the scan result is saved to " + ls.saveScan));

    // An empty result pointer or optional means the path was not found and is an error; a list
    // without entries is a valid answer and prints as an empty listing.
    auto entries = ListTree(disk, partition, ls.path, ls.recursive);
    if (!entries) throw CommandFailure("no item " + ls.path + " in partition " + partition.name);
    // Called after ListTree so that faults met while listing are counted too; JSON repeats them
    // under unreadSectors.
    auto unread = ReportReadFaults();

    if (options.json) {
        // Entries are written one by one: a tree of many thousand files
        // would otherwise be held twice, once as one document.
        std::cout << "{\n  \"disk\": " << CompactJson(DiskKey(disk)) << ",\n  \"partition\": "
                  << CompactJson(selection.part) << ",\n  \"engine\": " << CompactJson(tree.engine) << ",\n  \"entries\": [";
        // The comma belongs to the separator before an entry, so none trails the last one. With no
        // entries the output is an opening bracket, a line break and the closing bracket, which is
        // still valid JSON.
        const char* separator = "\n    ";
        for (const TreeEntry& entry : *entries) {
            std::cout << separator;
            WriteEntryJson(std::cout, entry);
            separator = ",\n    ";
        }
        std::cout << "\n  ],\n  \"unreadSectors\": " << CompactJson(ReadFaultsJson(unread)) << "\n}\n";
        return 0;
    }
    std::vector<TableRow> rows;
    for (TreeEntry& entry : *entries) {
        bool folder = IsFolderKind(entry.kind);
        // Folders get a blank size, not 0, and deleted entries are drawn in red (31). The status
        // is translated here, whereas the JSON carries the untranslated text for scripts.
        rows.push_back({{ShownTreePath(entry.path), platform::Translate(StatusText(entry.kind)),
                         folder ? "" : std::to_string(entry.size), entry.modified},
                        IsDeletedKind(entry.kind) ? "31" : nullptr});
    }
    PrintTable(std::cout,
               {platform::Translate("路径"), platform::Translate("状态"), platform::Translate("大小"),
                platform::Translate("修改时间")},
               rows, platform::StdoutTakesColour());
    return 0;
}

}  // namespace velmora::cli
