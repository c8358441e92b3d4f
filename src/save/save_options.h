// What the user chose for one save.
#pragma once

#include <string>

namespace velmora {

// The browser's save of one item, or the batch save of checked items: they
// differ in the typed extensions tried, folder creation and progress.
enum class SaveFamily { kSingle, kBatch };

struct SaveOptions {
    std::string targetFolder;  // without a trailing '/'
    std::string nameFilter;    // empty: every file
    bool useFat = true;        // follow live files' chains through the loaded FAT
    bool includeDeleted = true;
    bool includeNormal = true;
    bool includeStreams = true;  // named data streams of NTFS files, saved as "<name>:<stream>"
    SaveFamily family = SaveFamily::kBatch;
};

}  // namespace velmora
