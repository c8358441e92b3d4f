/*
 * Turns a request to copy a disk or partition into an ImagingJob, runs it and translates its
 * result. The job names its disks by text, so MakeImage first has Describe prove that each text
 * leads back to the disk meant. The target is then held against everything the source reads from,
 * and only after that does RunImagingJob start. Its status becomes a Problem with a message, and
 * the result stays in the outcome even when the copy failed.
 */
#include "operations/imaging.h"

#include <optional>

#include "operations/output_checks.h"

namespace velmora::operations {
namespace {

// The job names disks by their key texts; two disks of one key (images of
// one name in two folders) would make the description name another disk.
std::optional<std::string> Describe(const DiskList& disks, const DiskEntry& disk, const std::string& part) {
    std::string description = DiskKey(disk) + (part.empty() ? "" : "," + part);
    // Resolves the text just as built and compares paths: when two disks share the key, the one
    // the text does not lead to gets nullopt instead of a job that names the other.
    if (ResolveDescription(disks, description).path != disk.path) return std::nullopt;
    return description;
}

ImageOutcome TwoDisksNamed(const DiskEntry& disk) {
    return Fail<ImageOutcome>(Problem::kAmbiguousDisk,
                              "two disks are named " + DiskKey(disk) + "; open only one of them");
}

}  // namespace

std::string CopiedText(const ImagingResult& result) {
    // A source with 4096-byte sectors gives, for instance, "8192 bytes copied, 1 bad sectors of
    // 4096 bytes".
    return std::to_string(result.bytesCopied) + " bytes copied, " + std::to_string(result.badSectors.size()) +
           " bad sectors" + SectorUnitText(result);
}

std::string SectorUnitText(const ImagingResult& result) {
    return result.sectorBytes == 512 ? "" : " of " + std::to_string(result.sectorBytes) + " bytes";
}

ImageOutcome MakeImage(const DiskList& disks, const DiskEntry& source, const ImageRequest& request,
                       ProgressContext& progress) {
    const PartitionEntry* partition = request.partition;
    // The partition's row text: its name or mount point may be blank or
    // shared with another.
    std::string part;
    auto texts = PartitionRowTexts(source);
    auto text = texts.begin();
    for (const PartitionEntry& candidate : source.partitions) {
        // Compared by address, so request.partition must point into source.partitions. A pointer
        // to a copy would match nothing and leave part empty, which describes the whole disk.
        if (&candidate == partition) part = *text;
        ++text;
    }
    std::vector<std::string> sources = ReadSources(disks, source);
    ImagingJob job;
    auto sourceDescription = Describe(disks, source, part);
    if (!sourceDescription) return TwoDisksNamed(source);
    job.sourceDescription = *sourceDescription;
    job.sourceStartSector = request.sourceStartSector;
    const std::string& targetName = request.targetDisk ? request.targetName : request.targetFile;
    if (const DiskEntry* target = request.targetDisk) {
        job.mode = ImagingMode::kToDisk;
        // The empty part describes the whole target disk; where writing begins on it is set apart,
        // in targetStartSector.
        auto targetDescription = Describe(disks, *target, "");
        if (!targetDescription) return TwoDisksNamed(*target);
        job.targetDescription = *targetDescription;
        job.targetStartSector = request.targetStartSector;
        // A group has no device to write; the job refuses it.
        if (target->entryKind != kGroupEntryKind) {
            std::string clash = SourceClashText(platform::InspectOutput(target->path, sources), target->path);
            if (!clash.empty())
                return Fail<ImageOutcome>(Problem::kOutputOnSource, "cannot image onto " + targetName + ": " + clash);
        }
    } else {
        auto check = CheckFileOutput("cannot image into " + request.targetFile, request.targetFile, sources);
        if (check.Failed()) return Fail<ImageOutcome>(check.problem, check.message);
        // Leave to overwrite lifts only this refusal; an output that meets a source has already
        // failed in CheckFileOutput.
        if (check.target.taken && !request.overwrite)
            return Fail<ImageOutcome>(Problem::kOutputExists, request.targetFile + " exists");
        job.mode = ImagingMode::kToFile;
        job.targetFile = request.targetFile;
        job.overwrite = request.overwrite;
    }

    ImageOutcome outcome;
    outcome.result = RunImagingJob(disks, job, progress);
    const ImagingResult& result = outcome.result;
    switch (result.status) {
        case ImagingStatus::kDone:
        // A stopped copy is no failure: problem stays kNone, and result.status tells it from a
        // finished one.
        case ImagingStatus::kStopped: break;
        case ImagingStatus::kRefused:
            outcome.problem = Problem::kImagingRefused;
            outcome.message = result.message;
            break;
        case ImagingStatus::kOpenFailed:
            outcome.problem = Problem::kImagingOpenFailed;
            outcome.message = result.message;
            break;
        case ImagingStatus::kWriteFailed:
            outcome.problem = Problem::kWriteFailed;
            // Unlike the two cases above, the target may hold part of the copy by now, so the
            // message says how far it got.
            outcome.message = "the copy failed after " + CopiedText(result) + ": " + result.message + "; " +
                              targetName + " is partial";
            break;
    }
    return outcome;
}

}  // namespace velmora::operations
