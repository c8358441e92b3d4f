#include "cli/image_command.h"

#include <iostream>

#include "cli/disk_json.h"
#include "cli/progress_bar.h"
#include "cli/stop_report.h"
#include "imaging/imaging_job.h"
#include "platform/terminal.h"

namespace velmora::cli {
namespace {

// The job names disks by their key texts; two disks of one key (images of
// one name in two folders) would make the description name another disk.
std::string Describe(const DiskList& disks, const DiskEntry& disk, const std::string& part) {
    std::string description = DiskKey(disk) + (part.empty() ? "" : "," + part);
    if (ResolveDescription(disks, description).path != disk.path)
        throw CommandFailure("two disks are named " + DiskKey(disk) + "; open only one of them");
    return description;
}

}  // namespace

int RunImageCommand(const GlobalOptions& options, const DiskSelection& selection, const ImageOptions& image) {
    DiskList disks = LoadDisks(selection);
    DiskEntry& source = ChooseDisk(disks, selection);
    std::string part;
    if (!selection.part.empty()) {
        PartitionEntry& partition = ChoosePartition(source, selection.part);
        part = partition.driveLetter.empty() ? partition.name : partition.driveLetter;
    }
    ImagingJob job;
    job.sourceDescription = Describe(disks, source, part);
    job.sourceStartSector = image.sourceStart;
    if (!image.toDisk.empty()) {
        job.mode = ImagingMode::kToDisk;
        DiskSelection target;
        target.disk = image.toDisk;
        job.targetDescription = Describe(disks, ChooseDisk(disks, target), "");
        job.targetStartSector = image.targetStart;
    } else {
        job.mode = ImagingMode::kToFile;
        job.targetFile = image.toFile;
    }

    ProgressBar bar(!options.quiet && platform::StderrIsTerminal());
    bar.ShowRate(kImagingChunkBytes);
    CommandProgress progress(&bar);
    ImagingResult result = RunImagingJob(disks, job, progress);
    bar.Close();
    if (result.status == ImagingStatus::kRefused || result.status == ImagingStatus::kOpenFailed)
        throw CommandFailure(result.message);
    if (options.json) {
        Json bad = Json::array();
        for (const BadSector& sector : result.badSectors) bad.push_back(sector.sector);
        std::cout << DumpJson({{"bytesCopied", result.bytesCopied}, {"badSectors", bad}}) << '\n';
    } else {
        std::cout << result.bytesCopied << " bytes copied, " << result.badSectors.size() << " bad sectors\n";
        for (const BadSector& sector : result.badSectors) std::cout << sector.label << '\t' << sector.sector << '\n';
    }
    switch (result.status) {
        case ImagingStatus::kDone: return 0;
        case ImagingStatus::kStopped: throw CommandFailure("stopped");
        default: throw CommandFailure(result.message);
    }
}

}  // namespace velmora::cli
