#include "cli/ls_command.h"

#include <iostream>

#include "cli/disk_json.h"
#include "cli/partition_tree.h"
#include "cli/progress_bar.h"
#include "cli/read_fault_report.h"
#include "cli/terminal_table.h"
#include "platform/terminal.h"

namespace velmora::cli {
namespace {

Json EntryToJson(const TreeEntry& entry) {
    return {{"path", entry.path},
            {"name", entry.name},
            {"status", StatusText(entry.kind)},
            {"nodeKind", static_cast<int>(entry.kind)},
            {"size", entry.size},
            {"id", entry.id},
            {"parentId", entry.parentId ? Json(*entry.parentId) : Json(nullptr)},
            {"created", entry.created},
            {"modified", entry.modified},
            {"accessed", entry.accessed}};
}

}  // namespace

int RunLsCommand(const GlobalOptions& options, const DiskSelection& selection, const LsOptions& ls) {
    DiskList disks = LoadDisks(selection);
    DiskEntry& disk = ChooseDisk(disks, selection);
    PartitionEntry& partition = ChoosePartition(disk, selection.part);
    ProgressBar bar(!options.quiet && platform::StderrIsTerminal());
    ProgressContext progress(&bar);
    std::string engine = BuildPartitionTree(disk, partition, progress, ls.formatScan);
    bar.Close();
    if (!ls.saveScan.empty()) SaveScan(disk, ls.saveScan);

    auto entries = ListTree(disk, partition, ls.path, ls.recursive);
    if (!entries) throw CommandFailure("no item " + ls.path + " in partition " + partition.name);
    auto unread = ReportReadFaults();

    if (options.json) {
        // Entries are written one by one: a tree of many thousand files
        // would otherwise be held twice, once as one document.
        auto compact = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
        std::cout << "{\n  \"disk\": " << compact(DiskKey(disk)) << ",\n  \"partition\": " << compact(selection.part)
                  << ",\n  \"engine\": " << compact(engine) << ",\n  \"entries\": [";
        const char* separator = "\n    ";
        for (const TreeEntry& entry : *entries) {
            std::cout << separator << compact(EntryToJson(entry));
            separator = ",\n    ";
        }
        std::cout << "\n  ],\n  \"unreadSectors\": " << compact(ReadFaultsJson(unread)) << "\n}\n";
        return 0;
    }
    std::vector<TableRow> rows;
    for (const TreeEntry& entry : *entries) {
        bool folder = IsFolderKind(entry.kind);
        rows.push_back({{entry.path, StatusText(entry.kind), folder ? "" : std::to_string(entry.size), entry.modified},
                        IsDeletedKind(entry.kind) ? "31" : nullptr});
    }
    PrintTable(std::cout, {"路径", "状态", "大小", "修改时间"}, rows, platform::StdoutTakesColour());
    return 0;
}

}  // namespace velmora::cli
