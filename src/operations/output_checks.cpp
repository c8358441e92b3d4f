/*
 * Decides whether an output path may be written, given the paths being read. ReadSources gathers
 * those paths, platform::InspectOutput relates the output to them, and SourceClashText words the
 * result, with an empty text meaning no clash. CheckFileOutput and CheckRecoverFolder build on
 * that text and differ in what they tolerate: the first refuses every clash, the second can let
 * one kind through with a warning.
 */
#include "operations/output_checks.h"

#include <algorithm>

#include "platform/message_catalog.h"

namespace velmora::operations {

std::vector<std::string> ReadSources(const DiskList& disks, const DiskEntry& disk) {
    std::vector<std::string> sources = SourcePaths(disk);
    for (const DiskEntry& other : disks) {
        // An entry that is no group and has no disk number is taken to be an image file. Other
        // physical drives are thus left out, and may serve as targets.
        bool imageFile = other.entryKind != kGroupEntryKind && other.diskNumberText.empty();
        // The disk itself is usually in the list as well, so an image being read would otherwise
        // appear twice.
        if (imageFile && std::find(sources.begin(), sources.end(), other.path) == sources.end())
            sources.push_back(other.path);
    }
    return sources;
}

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

FileOutputCheck CheckFileOutput(const std::string& refusal, const std::string& output,
                                const std::vector<std::string>& sources) {
    FileOutputCheck check;
    check.target = platform::InspectOutput(output, sources);
    std::string clash = SourceClashText(check.target, output);
    // The clash is tested first, so a folder lying on a source is reported as kOutputOnSource and
    // not as the wrong kind of file.
    if (!clash.empty()) {
        check.problem = Problem::kOutputOnSource;
        check.message = refusal + ": " + clash;
    } else if (!check.target.TakesAFile()) {
        const auto& target = check.target;
        // When the path resolves elsewhere, both are shown, as in "out (/data/dir)", so the user
        // sees what the name led to.
        std::string named = target.resolved == output ? output : output + " (" + target.resolved + ")";
        const char* what = target.kind == platform::OutputKind::kFolder   ? "a folder"
                           : target.kind == platform::OutputKind::kDevice ? "a device"
                                                                          : "a FIFO, a socket or a loop of links";
        check.problem = Problem::kOutputNotAFile;
        check.message = refusal + ": " + named + " is " + what + ", not a regular file";
    }
    return check;
}

RecoverFolderCheck CheckRecoverFolder(const std::vector<std::string>& sources, const std::string& folder,
                                      bool allowSameDisk) {
    RecoverFolderCheck check;
    platform::OutputTarget target = platform::InspectOutput(folder, sources);
    std::string clash = SourceClashText(target, folder);
    if (clash.empty()) return check;
    // Tested ahead of allowSameDisk, so that leave cannot reach this case.
    if (target.clash == platform::OutputClash::kIsSource) {
        // The disk or image itself is never a folder to save into, whatever leave was given.
        check.problem = Problem::kOutputNotAFile;
        check.message = clash;
    } else if (allowSameDisk) {
        // Only warning is set; problem stays kNone, so Failed() is false and the caller has to
        // look at warning itself.
        check.warning = std::string(platform::Translate("将文件放回原分区行为危险")) + " (" + clash + ")";
    } else {
        check.problem = Problem::kOutputOnSource;
        check.message = clash;
    }
    return check;
}

}  // namespace velmora::operations
