#include "cli/recover_command.h"

#include <iostream>

#include "cli/disk_json.h"
#include "cli/output_checks.h"
#include "cli/partition_tree.h"
#include "cli/progress_bar.h"
#include "cli/read_fault_report.h"
#include "cli/stop_report.h"
#include "platform/terminal.h"
#include "save/save_jobs.h"

namespace velmora::cli {

int RunRecoverCommand(const GlobalOptions& options, const DiskSelection& selection, const RecoverOptions& recover) {
    DiskList disks = LoadDisks(selection);
    DiskEntry& disk = ChooseDisk(disks, selection);
    PartitionEntry* partition = selection.part.empty() ? nullptr : &ChoosePartition(disk, selection.part);
    // Each file saved onto the disk being read can take the place of data not yet recovered.
    std::string clash = SourceClashText(platform::InspectOutput(recover.out, ReadSources(disks, disk)), recover.out);
    if (!clash.empty() && !recover.allowSameDisk)
        throw CommandFailure(clash + "; add --allow-same-disk to save there anyway");
    if (!clash.empty()) std::cerr << "velmora-cli: warning: 将文件放回原分区行为危险 (" << clash << ")\n";
    ProgressBar bar(!options.quiet && platform::StderrIsTerminal());
    CommandProgress progress(&bar);
    if (partition) BuildPartitionTree(disk, *partition, progress, recover.formatScan);

    std::vector<SaveItem> items;
    for (const auto& path : recover.items) {
        auto item = FindSaveItem(disk, partition, path);
        if (!item) throw CommandFailure("no item " + path + (partition ? " in partition " + partition->name : " on the disk"));
        items.push_back(*item);
    }
    if (recover.items.empty()) items = TopSaveItems(disk, partition);

    SaveOptions save;
    save.targetFolder = recover.out;
    while (save.targetFolder.size() > 1 && save.targetFolder.back() == '/') save.targetFolder.pop_back();
    save.nameFilter = recover.filter;
    save.useFat = !recover.noFat;
    save.includeDeleted = !recover.noDeleted;
    save.includeNormal = !recover.noNormal;
    save.family = SaveFamily::kBatch;

    platform::OpenError error;
    auto reader = OpenVolume(disk, partition, &error);
    if (!reader) throw CommandFailure("cannot open " + error.message);
    SaveResult result = SaveItems(disk, partition, *reader, items, save, progress);
    bar.Close();
    switch (result.status) {
        case SaveStatus::kTargetUnusable: throw CommandFailure("cannot write into " + recover.out);
        case SaveStatus::kNotEnoughSpace: throw CommandFailure(recover.out + ": " + SpaceMessageText(result.totalBytes));
        case SaveStatus::kStopped:
        case SaveStatus::kDone:
        case SaveStatus::kNothingToSave: break;
    }
    auto unread = ReportReadFaults();
    const SaveCounts& counts = result.counts;
    if (options.json) {
        Json incomplete = Json::array(), failed = Json::array();
        for (const auto& problem : result.problems)
            (problem.failed ? failed : incomplete).push_back({{"path", problem.path}, {"reason", problem.reason}});
        std::cout << DumpJson({{"files", counts.files},
                               {"bytes", counts.bytes},
                               {"failed", counts.failed},
                               {"incomplete", counts.incomplete},
                               {"incompleteFiles", incomplete},
                               {"failedFiles", failed},
                               {"unreadSectors", ReadFaultsJson(unread)}})
                  << '\n';
    } else {
        std::cout << counts.files << " files, " << counts.bytes << " bytes saved into " << recover.out;
        if (counts.incomplete != 0) std::cout << "; " << counts.incomplete << " incomplete";
        if (counts.failed != 0) std::cout << "; " << counts.failed << " could not be written";
        std::cout << '\n';
        for (const auto& problem : result.problems)
            std::cout << (problem.failed ? "failed: " : "incomplete: ") << problem.path << " (" << problem.reason
                      << ")\n";
    }
    ReportStop(progress, "the save", "the files counted above were saved, a file the stop cut short was removed");
    if (counts.failed != 0 || counts.incomplete != 0) {
        std::cerr << "velmora-cli: ";
        if (counts.incomplete != 0) std::cerr << counts.incomplete << " files were saved incomplete";
        if (counts.incomplete != 0 && counts.failed != 0) std::cerr << ", ";
        if (counts.failed != 0) std::cerr << counts.failed << " files could not be written";
        std::cerr << '\n';
        return 1;
    }
    return 0;
}

}  // namespace velmora::cli
