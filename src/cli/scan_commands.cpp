#include "cli/scan_commands.h"

#include <chrono>
#include <cstdio>
#include <iostream>

#include "cli/disks_command.h"
#include "cli/progress_bar.h"
#include "cli/stop_report.h"
#include "operations/disk_scans.h"
#include "platform/terminal.h"

namespace velmora::cli {
namespace {

std::string Counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "scan done in 3.4 s: 2 volumes found by boot sector, 1 rebuilt from
// traces[, 7 files recognised by content]", then what a loaded scan result
// had listed before, which the scan does not count again.
std::string SummaryText(const operations::ScanFinds& finds, bool withFiles) {
    char took[64];
    std::snprintf(took, sizeof took, "scan done in %.1f s: ", std::chrono::duration<double>(finds.took).count());
    std::string text = took + Counted(finds.bootSectorVolumes, "volume", "volumes") + " found by boot sector, " +
                       std::to_string(finds.rebuiltVolumes) + " rebuilt from traces";
    if (withFiles) text += ", " + Counted(finds.files, "file", "files") + " recognised by content";
    if (finds.knownVolumes + (withFiles ? finds.knownFiles : 0) > 0) {
        text += "; listed before: " + Counted(finds.knownVolumes, "found volume", "found volumes");
        if (withFiles) text += ", " + Counted(finds.knownFiles, "file", "files");
    }
    return text;
}

// Lists the disk scanned, saying whether the scan found more volumes than it
// lists, then what the scan added; a stopped scan the same with what it found
// before the stop. The summary follows the table on standard output, and
// goes to standard error beside JSON, which stays one object.
int Report(const GlobalOptions& options, const DiskEntry& disk, const ScanOptions& scan,
           const ProgressContext& progress, const std::string& summary) {
    ReportStop(progress, "the scan",
               "what it found before is listed" + (scan.saveScan.empty() ? "" : " and saved to " + scan.saveScan));
    const DiskEntry* shown[] = {&disk};
    PrintDisks(options, shown, {{"findsCapped", disk.findsCapped}});
    if (disk.findsCapped && !options.json) {
        std::cerr << "velmora-cli: note: the scan found more volumes than it lists; only the first "
                  << kMaxScanFinds << " found are listed\n";
    }
    (options.json ? std::cerr : std::cout) << summary << '\n';
    return 0;
}

}  // namespace

int RunLostPartitionsCommand(const GlobalOptions& options, const DiskSelection& selection, const ScanOptions& scan) {
    DiskList disks = LoadDisks(selection);
    DiskEntry& disk = ChooseDisk(disks, selection);
    ProgressBar bar(!options.quiet && platform::StderrIsTerminal());
    CommandProgress progress(&bar);
    auto outcome = operations::FindLostPartitions(disks, disk, scan.precise, scan.saveScan, progress);
    ThrowIfFailed(outcome);
    bar.Close();
    return Report(options, disk, scan, progress, SummaryText(outcome.finds, false));
}

int RunDeepScanCommand(const GlobalOptions& options, const DiskSelection& selection, const ScanOptions& scan) {
    DiskList disks = LoadDisks(selection);
    DiskEntry& disk = ChooseDisk(disks, selection);
    const PartitionEntry* partition = selection.part.empty() ? nullptr : &ChoosePartition(disk, selection.part);
    ProgressBar bar(!options.quiet && platform::StderrIsTerminal());
    bar.ShowRate(kDeepScanChunkSectors * 512);
    CommandProgress progress(&bar);
    auto outcome = operations::RunDeepScan(disks, disk, partition, scan.saveScan, progress);
    if (outcome.problem == operations::Problem::kGroupRefused) throw CommandFailure(outcome.message + " with --part");
    ThrowIfFailed(outcome);
    bar.Close();
    return Report(options, disk, scan, progress, SummaryText(outcome.finds, true));
}

}  // namespace velmora::cli
