/*
 * Saves chosen items from a disk or one of its partitions into a folder and turns the outcome into
 * text or JSON plus an exit status. Disk, partition and output folder are settled first, then the
 * partition's tree is opened, and RecoverItems does the saving under one shared progress object.
 * Failures up to that point leave by exception; once files are saved, problems with single files
 * are listed and counted instead. Results go to standard output, while warnings, unread sectors
 * and the stop notice go to standard error.
 */
#include "cli/recover_command.h"

#include <iostream>

#include "cli/disk_json.h"
#include "cli/progress_bar.h"
#include "cli/read_fault_report.h"
#include "cli/stop_report.h"
#include "cli/tree_failure.h"
#include "operations/output_checks.h"
#include "operations/partition_tree.h"
#include "operations/recover.h"
#include "platform/terminal.h"

namespace velmora::cli {

int RunRecoverCommand(const GlobalOptions& options, const DiskSelection& selection, const RecoverOptions& recover) {
    DiskList disks = LoadDisks(selection);
    DiskEntry& disk = ChooseDisk(disks, selection);
    PartitionEntry* partition = selection.part.empty() ? nullptr : &ChoosePartition(disk, selection.part);
    // The folder is checked before the tree is opened, so an unusable target ends the command
    // before that work starts.
    auto folder = operations::CheckRecoverFolder(operations::ReadSources(disks, disk), recover.out,
                                                 recover.allowSameDisk);
    // This case is tested ahead of the general failure because the user can override it, and the
    // message has to name the option that does.
    if (folder.problem == operations::Problem::kOutputOnSource)
        throw CommandFailure(folder.message + "; add --allow-same-disk to save there anyway");
    if (folder.Failed()) throw CommandFailure(folder.message);
    if (!folder.warning.empty()) std::cerr << "velmora-cli: warning: " << folder.warning << '\n';
    // The progress object keeps a pointer to the bar, so the bar is declared first and destroyed
    // last.
    ProgressBar bar(!options.quiet && platform::StderrIsTerminal());
    CommandProgress progress(&bar);
    // Without --part there is no tree to open, and RecoverItems is given a null partition.
    if (partition)
        ThrowIfTreeFailed(operations::OpenPartitionTree(disk, *partition, recover.formatScan, progress), selection.part);

    operations::RecoverRequest request;
    request.itemPaths = recover.items;
    request.options.targetFolder = recover.out;
    request.options.nameFilter = recover.filter;
    // The command line options switch things off while the request switches them on, so each is
    // negated: with no option given, all four are true.
    request.options.useFat = !recover.noFat;
    request.options.includeDeleted = !recover.noDeleted;
    request.options.includeNormal = !recover.noNormal;
    request.options.includeStreams = !recover.noStreams;
    auto saved = operations::RecoverItems(disk, partition, request, progress);
    // The bar is closed before anything else is printed, or messages would land on the line it
    // redraws. When an exception skips this, its destructor closes it.
    bar.Close();
    ThrowIfFailed(saved);
    // Called in both output modes, since the call itself prints the sectors; the returned list is
    // kept for the JSON, as a second call would no longer deliver them.
    auto unread = ReportReadFaults();
    const SaveResult& result = saved.result;
    const SaveCounts& counts = result.counts;
    if (options.json) {
        Json incomplete = Json::array(), failed = Json::array(), pieced = Json::array();
        for (const auto& problem : result.problems)
            (problem.failed ? failed : incomplete).push_back({{"path", problem.path}, {"reason", problem.reason}});
        for (const auto& file : result.pieced)
            pieced.push_back({{"path", file.path}, {"skippedClusters", file.skippedClusters}});
        std::cout << DumpJson({{"files", counts.files},
                               {"bytes", counts.bytes},
                               {"failed", counts.failed},
                               {"incomplete", counts.incomplete},
                               {"incompleteFiles", incomplete},
                               {"failedFiles", failed},
                               {"piecedFiles", pieced},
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
        for (const auto& file : result.pieced)
            std::cout << "pieced: " << file.path << " (pieced around " << file.skippedClusters
                      << " clusters in use)\n";
    }
    ReportStop(progress, "the save", "the files counted above were saved, a file the stop cut short was removed");
    // Incomplete or unwritten files give status 1 even though others were saved; pieced files
    // alone do not. With 2 incomplete and 1 failed the line reads "2 files were saved incomplete,
    // 1 files could not be written".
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
