// What the operations write (scan result files, image targets, recover
// folders) held against what they read, so that no output lands on a source.
#pragma once

#include <string>
#include <vector>

#include "disk/disk_model.h"
#include "operations/outcome.h"
#include "platform/output_target.h"

namespace velmora::operations {

// What an operation on disk reads: the disk with the member devices of its
// volumes, and every image file opened beside it.
std::vector<std::string> ReadSources(const DiskList& disks, const DiskEntry& disk);

// One line saying how target (inspected for output) meets a source, such as
// "F would overwrite the source S"; empty when it meets none.
std::string SourceClashText(const platform::OutputTarget& target, const std::string& output);

struct FileOutputCheck : Outcome {
    platform::OutputTarget target;
};

// output inspected against sources; fails, the message starting with
// refusal, when output meets a source or is neither a regular file nor a new
// name.
FileOutputCheck CheckFileOutput(const std::string& refusal, const std::string& output,
                                const std::vector<std::string>& sources);

struct RecoverFolderCheck : Outcome {
    // The warning to show when the folder lies on a source and that was
    // allowed; empty otherwise.
    std::string warning;
};

// A recover folder on a file system of a source, where every file written can
// take the place of data not yet recovered: refused unless allowSameDisk,
// then saved into with a warning. A folder that is a source itself (the disk,
// one of its partitions, the image) is refused in any case.
RecoverFolderCheck CheckRecoverFolder(const std::vector<std::string>& sources, const std::string& folder,
                                      bool allowSameDisk);

}  // namespace velmora::operations
