#include "cli/image_command.h"

#include <iostream>

#include "cli/disk_json.h"
#include "cli/output_checks.h"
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

const char* StatusName(ImagingStatus status) {
    switch (status) {
        case ImagingStatus::kDone: return "done";
        case ImagingStatus::kStopped: return "stopped";
        default: return "failed";
    }
}

std::string Counts(const ImagingResult& result) {
    return std::to_string(result.bytesCopied) + " bytes copied, " + std::to_string(result.badSectors.size()) +
           " bad sectors";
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
    std::vector<std::string> sources = ReadSources(disks, source);
    ImagingJob job;
    job.sourceDescription = Describe(disks, source, part);
    job.sourceStartSector = image.sourceStart;
    std::string targetName;
    if (!image.toDisk.empty()) {
        job.mode = ImagingMode::kToDisk;
        DiskSelection chosen;
        chosen.disk = image.toDisk;
        DiskEntry& target = ChooseDisk(disks, chosen);
        job.targetDescription = Describe(disks, target, "");
        job.targetStartSector = image.targetStart;
        // A group has no device to write; the job refuses it.
        if (target.entryKind != kGroupEntryKind) {
            std::string clash = SourceClashText(platform::InspectOutput(target.path, sources), target.path);
            if (!clash.empty()) throw CommandFailure("cannot image onto " + image.toDisk + ": " + clash);
        }
        targetName = image.toDisk;
    } else {
        auto target = RequireFileOutput("cannot image into " + image.toFile, image.toFile, sources);
        if (target.taken && !image.overwrite)
            throw CommandFailure(image.toFile + " exists: add --overwrite to replace it");
        job.mode = ImagingMode::kToFile;
        job.targetFile = image.toFile;
        job.overwrite = image.overwrite;
        targetName = image.toFile;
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
        Json out = {{"bytesCopied", result.bytesCopied}, {"badSectors", bad}, {"status", StatusName(result.status)}};
        if (result.status == ImagingStatus::kStopped) out["stoppedAtSector"] = result.stoppedAtSector;
        std::cout << DumpJson(out) << '\n';
    } else {
        if (result.status == ImagingStatus::kDone) std::cout << Counts(result) << '\n';
        if (result.status == ImagingStatus::kStopped)
            std::cout << "stopped at sector " << result.stoppedAtSector << ": " << Counts(result) << "; " << targetName
                      << " is partial\n";
        for (const BadSector& sector : result.badSectors) std::cout << sector.label << '\t' << sector.sector << '\n';
    }
    switch (result.status) {
        case ImagingStatus::kDone: return 0;
        case ImagingStatus::kStopped: return kStoppedExitStatus;
        default:
            throw CommandFailure("the copy failed after " + Counts(result) + ": " + result.message + "; " +
                                 targetName + " is partial");
    }
}

}  // namespace velmora::cli
