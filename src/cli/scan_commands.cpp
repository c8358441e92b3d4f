#include "cli/scan_commands.h"

#include <iostream>

#include "cli/disks_command.h"
#include "cli/progress_bar.h"
#include "cli/stop_report.h"
#include "operations/disk_scans.h"
#include "platform/terminal.h"

namespace velmora::cli {
namespace {

// Lists the disk scanned, saying whether the scan found more volumes than it
// lists; a stopped scan the same with what it found before the stop.
int Report(const GlobalOptions& options, const DiskEntry& disk, const ScanOptions& scan,
           const ProgressContext& progress) {
    ReportStop(progress, "the scan",
               "what it found before is listed" + (scan.saveScan.empty() ? "" : " and saved to " + scan.saveScan));
    const DiskEntry* shown[] = {&disk};
    PrintDisks(options, shown, {{"findsCapped", disk.findsCapped}});
    if (disk.findsCapped && !options.json) {
        std::cerr << "velmora-cli: note: the scan found more volumes than it lists; only the first "
                  << kMaxScanFinds << " found are listed\n";
    }
    return 0;
}

}  // namespace

int RunLostPartitionsCommand(const GlobalOptions& options, const DiskSelection& selection, const ScanOptions& scan) {
    DiskList disks = LoadDisks(selection);
    DiskEntry& disk = ChooseDisk(disks, selection);
    ProgressBar bar(!options.quiet && platform::StderrIsTerminal());
    CommandProgress progress(&bar);
    ThrowIfFailed(operations::FindLostPartitions(disks, disk, scan.precise, scan.saveScan, progress));
    bar.Close();
    return Report(options, disk, scan, progress);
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
    return Report(options, disk, scan, progress);
}

}  // namespace velmora::cli
