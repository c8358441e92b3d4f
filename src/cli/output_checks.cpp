/*
 * Checks output paths against the disks and images a command reads, and saves scan results behind
 * that check. ReadSources collects the paths being read, and RequireFileOutput inspects an output
 * against them and throws a CommandFailure if it is refused. CheckScanFile is meant for the time
 * before a scan, SaveScan for the time after it, both with the same sources.
 */
#include "cli/output_checks.h"

#include <algorithm>

#include "cli/cli_context.h"
#include "scan/scan_result_file.h"

namespace velmora::cli {

std::string SourceClashText(const platform::OutputTarget& target, const std::string& output) {
    switch (target.clash) {
        case platform::OutputClash::kNone: break;
        case platform::OutputClash::kIsSource: return output + " would overwrite the source " + target.source;
        case platform::OutputClash::kOnSource:
            return output + " lies on a file system of the source " + target.source +
                   ": writing there can overwrite the data being read";
    }
    return "";
}

platform::OutputTarget RequireFileOutput(const std::string& refusal, const std::string& output,
                                         const std::vector<std::string>& sources) {
    platform::OutputTarget target = platform::InspectOutput(output, sources);
    std::string clash = SourceClashText(target, output);
    // The clash comes before the kind, so an output that is the source device itself is refused as
    // the source and not merely as a device.
    if (!clash.empty()) throw CommandFailure(refusal + ": " + clash);
    if (!target.TakesAFile()) {
        // When the path resolves to something else, both names are shown: a link scan.dat that
        // resolves to /dev/sdb reads "scan.dat (/dev/sdb) is a device".
        std::string named = target.resolved == output ? output : output + " (" + target.resolved + ")";
        const char* what = target.kind == platform::OutputKind::kFolder   ? "a folder"
                           : target.kind == platform::OutputKind::kDevice ? "a device"
                                                                          : "a FIFO, a socket or a loop of links";
        throw CommandFailure(refusal + ": " + named + " is " + what + ", not a regular file");
    }
    return target;
}

std::vector<std::string> ReadSources(const DiskList& disks, const DiskEntry& disk) {
    std::vector<std::string> sources = SourcePaths(disk);
    for (const DiskEntry& other : disks) {
        // An entry that is no group and has no drive number is an image file. With a.img and b.img
        // opened and b.img chosen, a.img is added here unless SourcePaths already listed it.
        bool imageFile = other.entryKind != kGroupEntryKind && other.diskNumberText.empty();
        if (imageFile && std::find(sources.begin(), sources.end(), other.path) == sources.end())
            sources.push_back(other.path);
    }
    return sources;
}

void CheckScanFile(const std::vector<std::string>& sources, const std::string& path) {
    RequireFileOutput("cannot save the scan result", path, sources);
}

void SaveScan(const DiskEntry& disk, const std::vector<std::string>& sources, const std::string& path) {
    // A scan can take long, and path may have become a link or a folder since the first check.
    CheckScanFile(sources, path);
    if (!SaveScanResult(disk, path)) throw CommandFailure("错误: 创建保存文件失败 (" + path + ")");
}

}  // namespace velmora::cli
