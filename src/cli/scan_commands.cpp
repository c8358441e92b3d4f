#include "cli/scan_commands.h"

#include <iostream>

#include "cli/disks_command.h"
#include "cli/output_checks.h"
#include "cli/progress_bar.h"
#include "cli/stop_report.h"
#include "platform/terminal.h"
#include "scan/deep_scan.h"
#include "scan/lost_partitions.h"

namespace velmora::cli {
namespace {

// Lists the disk scanned, saying whether the scan found more volumes than it
// lists, and saves its scan result when asked; a stopped scan the same with
// what it found before the stop.
int Report(const GlobalOptions& options, const DiskEntry& disk, const ScanOptions& scan,
           const std::vector<std::string>& sources, const ProgressContext& progress) {
    if (!scan.saveScan.empty()) SaveScan(disk, sources, scan.saveScan);
    ReportStop(progress, "the scan",
               "what it found before is listed" + (scan.saveScan.empty() ? "" : " and saved to " + scan.saveScan));
    PrintDisk(options, disk, {{"findsCapped", disk.findsCapped}});
    if (disk.findsCapped && !options.json) {
        std::cerr << "velmora-cli: note: the scan found more volumes than it lists; only the first "
                  << kMaxScanFinds << " found are listed\n";
    }
    return 0;
}

// What the scan reads; its scan result file is checked against it before the
// scan starts.
std::vector<std::string> CheckedSources(const DiskList& disks, const DiskEntry& disk, const ScanOptions& scan) {
    auto sources = ReadSources(disks, disk);
    if (!scan.saveScan.empty()) CheckScanFile(sources, scan.saveScan);
    return sources;
}

}  // namespace

int RunLostPartitionsCommand(const GlobalOptions& options, const DiskSelection& selection, const ScanOptions& scan) {
    DiskList disks = LoadDisks(selection);
    DiskEntry& disk = ChooseDisk(disks, selection);
    if (disk.entryKind == kGroupEntryKind) throw CommandFailure(DiskKey(disk) + " is a disk group: search its member drives");
    const auto sources = CheckedSources(disks, disk, scan);
    ProgressBar bar(!options.quiet && platform::StderrIsTerminal());
    CommandProgress progress(&bar);
    auto mode = scan.precise ? LostPartitionMode::kPrecise : LostPartitionMode::kQuick;
    // A stopped precise sweep gives 0 too, but keeps what it found.
    if (SearchLostPartitions(disk, mode, progress) == 0 && !progress.StopRequested())
        throw CommandFailure("cannot read " + disk.path);
    bar.Close();
    return Report(options, disk, scan, sources, progress);
}

int RunDeepScanCommand(const GlobalOptions& options, const DiskSelection& selection, const ScanOptions& scan) {
    DiskList disks = LoadDisks(selection);
    DiskEntry& disk = ChooseDisk(disks, selection);
    const auto sources = CheckedSources(disks, disk, scan);
    ProgressBar bar(!options.quiet && platform::StderrIsTerminal());
    bar.ShowRate(kDeepScanChunkSectors * 512);
    CommandProgress progress(&bar);
    int scanned;
    if (!selection.part.empty()) {
        const PartitionEntry& partition = ChoosePartition(disk, selection.part);
        scanned = DeepScan(disk, progress, partition.startSector, partition.sectorCount, &partition);
    } else {
        if (disk.entryKind == kGroupEntryKind) throw CommandFailure(DiskKey(disk) + " is a disk group: scan one of its volumes with --part");
        scanned = DeepScan(disk, progress, 0, disk.sizeBytes / 512, nullptr);
    }
    bar.Close();
    if (scanned == 0) throw CommandFailure("cannot read " + (selection.part.empty() ? disk.path : selection.part));
    return Report(options, disk, scan, sources, progress);
}

}  // namespace velmora::cli
