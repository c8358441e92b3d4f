/*
 * Resolves the requested paths to save items, opens the volume and passes both to SaveItems, then
 * turns its status into an outcome. Everything that can be refused early is settled first: a
 * single unknown path ends the call before the reader is opened or a file written. The tree must
 * already be built, since paths are looked up in it.
 */
#include "operations/recover.h"

namespace velmora::operations {

RecoverOutcome RecoverItems(const DiskEntry& disk, const PartitionEntry* partition, const RecoverRequest& request,
                            ProgressContext& progress) {
    std::vector<SaveItem> items;
    for (const auto& path : request.itemPaths) {
        auto item = FindSaveItem(disk, partition, path);
        if (!item) {
            return Fail<RecoverOutcome>(Problem::kNoItem, "no item " + path +
                                                              (partition ? " in partition " + partition->name
                                                                         : std::string(" on the disk")));
        }
        items.push_back(*item);
    }
    // Tests the request and not items, so the top items are taken only when no path was given.
    if (request.itemPaths.empty()) items = TopSaveItems(disk, partition);

    // Copied because request is const. Trailing slashes are cut, "/out//" becoming "/out", while
    // the size test keeps the root "/" from turning into an empty path.
    SaveOptions options = request.options;
    while (options.targetFolder.size() > 1 && options.targetFolder.back() == '/') options.targetFolder.pop_back();
    platform::OpenError error;
    auto reader = OpenVolume(disk, partition, &error);
    if (!reader) return Fail<RecoverOutcome>(Problem::kCannotOpenVolume, "cannot open " + error.message);
    RecoverOutcome outcome;
    // The result is kept whatever the status, so per-file failures and partial counts reach the
    // caller.
    outcome.result = SaveItems(disk, partition, *reader, items, options, progress);
    // Messages show the folder as the user gave it, not the trimmed copy.
    const std::string& folder = request.options.targetFolder;
    switch (outcome.result.status) {
        case SaveStatus::kTargetUnusable:
            outcome.problem = Problem::kTargetUnusable;
            outcome.message = "cannot write into " + folder;
            break;
        case SaveStatus::kNotEnoughSpace:
            outcome.problem = Problem::kNotEnoughSpace;
            outcome.message = folder + ": " + SpaceMessageText(outcome.result.totalBytes);
            break;
        // These three leave problem at kNone, so a caller that cares about a stop or an empty save
        // reads result.status.
        case SaveStatus::kStopped:
        case SaveStatus::kDone:
        case SaveStatus::kNothingToSave: break;
    }
    return outcome;
}

}  // namespace velmora::operations
