#include "cli/ls_command.h"

#include <iostream>

#include "cli/disk_json.h"
#include "cli/partition_tree.h"
#include "cli/progress_bar.h"
#include "cli/terminal_table.h"
#include "disk/time_text.h"
#include "fs/fat/fat_paths.h"
#include "platform/terminal.h"

namespace velmora::cli {
namespace {

Json EntryToJson(const FatNode& node) {
    Json parentId = node.parent ? Json(node.parent->firstCluster) : Json(nullptr);
    std::string modified = FatTimeText(node.modificationDate, node.modificationTime);
    return {{"path", FatNodePath(node)},
            {"name", node.name},
            {"status", StatusText(node.Kind())},
            {"nodeKind", static_cast<int>(node.Kind())},
            {"size", node.size},
            {"id", node.firstCluster},
            {"parentId", parentId},
            {"created", FatTimeText(node.creationDate, node.creationTime)},
            {"modified", modified},
            // The file list shows a FAT file's modification time as its read time.
            {"accessed", modified}};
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

    std::vector<const FatNode*> entries;
    auto collect = [&](const FatNode& node) { entries.push_back(&node); };
    if (ls.path.empty()) {
        for (const FatNode* top : TopNodes(partition)) {
            entries.push_back(top);
            VisitChildren(*top, ls.recursive, collect);
        }
    } else {
        const FatNode* node = FindFatNode(partition.fat, ls.path);
        if (!node) throw CommandFailure("no item " + ls.path + " in partition " + partition.name);
        VisitChildren(*node, ls.recursive, collect);
    }

    if (options.json) {
        Json list = Json::array();
        for (const FatNode* node : entries) list.push_back(EntryToJson(*node));
        std::cout << DumpJson({{"disk", DiskKey(disk)}, {"partition", selection.part}, {"engine", engine},
                               {"entries", list}})
                  << '\n';
        return 0;
    }
    std::vector<TableRow> rows;
    for (const FatNode* node : entries) {
        bool folder = IsFolderKind(node->Kind());
        rows.push_back({{FatNodePath(*node), StatusText(node->Kind()), folder ? "" : std::to_string(node->size),
                         FatTimeText(node->modificationDate, node->modificationTime)},
                        IsDeletedKind(node->Kind()) ? "31" : nullptr});
    }
    PrintTable(std::cout, {"路径", "状态", "大小", "修改时间"}, rows, platform::StdoutTakesColour());
    return 0;
}

}  // namespace velmora::cli
