/*
 * Turns the parsed options of the image command into one imaging job and reports how it went. The
 * source disk, its partition and a target disk are looked up in a single disk list, the job runs
 * behind a progress bar, and the result is printed as JSON or as lines of text. Failures leave as
 * exceptions, while a stop is reported with how far the copy got and comes back as the exit
 * status.
 */
#include "cli/image_command.h"

#include <iostream>

#include "cli/disk_json.h"
#include "cli/progress_bar.h"
#include "cli/stop_report.h"
#include "operations/imaging.h"
#include "platform/message_hook.h"
#include "platform/terminal.h"

namespace velmora::cli {
namespace {

const char* StatusName(ImagingStatus status) {
    switch (status) {
        case ImagingStatus::kDone: return "done";
        case ImagingStatus::kStopped: return "stopped";
        default: return "failed";
    }
}

}  // namespace

int RunImageCommand(const GlobalOptions& options, const DiskSelection& selection, const ImageOptions& image) {
    DiskList disks = LoadDisks(selection, image.toDisk);
    DiskEntry& source = ChooseDisk(disks, selection);
    operations::ImageRequest request;
    // The request keeps pointers into disks, here and for targetDisk below, so the list must stay
    // alive and its entries in place until MakeImage returns.
    if (!selection.part.empty()) request.partition = &ChoosePartition(source, selection.part);
    request.sourceStartSector = image.sourceStart;
    if (!image.toDisk.empty()) {
        DiskSelection chosen;
        chosen.disk = image.toDisk;
        request.targetDisk = &ChooseDisk(disks, chosen);
        request.targetStartSector = image.targetStart;
        request.targetName = image.toDisk;
    } else {
        request.targetFile = image.toFile;
        request.overwrite = image.overwrite;
    }

    ProgressBar bar(!options.quiet && platform::StderrIsTerminal());
    bar.ShowRate(kImagingChunkBytes);
    CommandProgress progress(&bar);
    // The job's message boxes ("镜像完毕", "打开失败") say what its result
    // says, which the lines below give: done on standard output, a failure
    // as the one error line.
    platform::SetMessageHook(nullptr);
    auto outcome = operations::MakeImage(disks, source, request, progress);
    bar.Close();
    // Checked ahead of the general ThrowIfFailed so that the message can name the option that
    // lifts the refusal.
    if (outcome.problem == operations::Problem::kOutputExists)
        throw CommandFailure(outcome.message + ": add --overwrite to replace it");
    // A copy that failed on the way is shown as far as it got before its failure.
    if (outcome.problem != operations::Problem::kWriteFailed) ThrowIfFailed(outcome);
    const ImagingResult& result = outcome.result;
    if (options.json) {
        Json bad = Json::array();
        for (const BadSector& sector : result.badSectors) bad.push_back(sector.sector);
        Json out = {{"bytesCopied", result.bytesCopied},
                    {"badSectors", bad},
                    {"sectorSize", result.sectorBytes},
                    {"status", StatusName(result.status)}};
        // The key exists only for a stopped copy, so a reader has to look at status first.
        if (result.status == ImagingStatus::kStopped) out["stoppedAtSector"] = result.stoppedAtSector;
        std::cout << DumpJson(out) << '\n';
    } else {
        if (result.status == ImagingStatus::kDone) std::cout << operations::CopiedText(result) << '\n';
        if (result.status == ImagingStatus::kStopped)
            std::cout << "stopped at sector " << result.stoppedAtSector << operations::SectorUnitText(result) << ": "
                      << operations::CopiedText(result)
                      << "; " << (image.toDisk.empty() ? image.toFile : image.toDisk) << " is partial\n";
        for (const BadSector& sector : result.badSectors) std::cout << sector.label << '\t' << sector.sector << '\n';
    }
    // After a write failure the partial result is printed above first, and only then does this
    // throw; other problems were thrown before the output.
    ThrowIfFailed(outcome);
    return result.status == ImagingStatus::kStopped ? kStoppedExitStatus : 0;
}

}  // namespace velmora::cli
