// Finding the real start of a deleted FAT file of a well-known type. FAT32
// deletion clears the upper 16 bits of the first cluster, so every upper half
// the FAT can address is tried, and each candidate cluster that begins with
// the type's signature is saved as a contiguous copy of the file's size.
#pragma once

#include <string>

#include "save/fat_save.h"
#include "save/volume_copy.h"

namespace velmora {

// file is the already created output for path; the first match fills it,
// later matches go to numbered names beside it (name.jpg0.jpg, ...). file is
// left open, empty when nothing matched. The first match's copy: nothing
// written when nothing matched.
CopyOutcome SearchFirstCluster(FatSaveContext& save, platform::OutputFile& file, const std::string& path,
                        const std::string& extension, const FatNode& node);

}  // namespace velmora
