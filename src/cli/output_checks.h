// What the commands write (scan result files, image targets, recover
// folders) held against what they read, so that no output lands on a source.
#pragma once

#include <string>
#include <vector>

#include "disk/disk_model.h"
#include "platform/output_target.h"

namespace velmora::cli {

// One line saying how target (inspected for output) meets a source, such as
// "F would overwrite the source S"; empty when it meets none.
std::string SourceClashText(const platform::OutputTarget& target, const std::string& output);

// output inspected against sources; throws CommandFailure, its message
// starting with refusal, when output meets a source or is neither a regular
// file nor a new name.
platform::OutputTarget RequireFileOutput(const std::string& refusal, const std::string& output,
                                         const std::vector<std::string>& sources);

// What a command reads: the disk worked on with the member devices of its
// volumes, and every image file opened beside it.
std::vector<std::string> ReadSources(const DiskList& disks, const DiskEntry& disk);

// Throws CommandFailure when path cannot take a scan result (it meets one of
// sources): checked before a scan starts, so that nobody waits for a refusal.
void CheckScanFile(const std::vector<std::string>& sources, const std::string& path);

// Checks path again and saves disk's scan result there; throws
// CommandFailure when it cannot.
void SaveScan(const DiskEntry& disk, const std::vector<std::string>& sources, const std::string& path);

}  // namespace velmora::cli
