/*
 * Adds advice on a deep scan to the lost-MFT failure, with the user's --part text pasted into both
 * suggested commands, and leaves other outcomes to ThrowIfFailed.
 */
#include "cli/tree_failure.h"

#include "cli/cli_context.h"

namespace velmora::cli {

void ThrowIfTreeFailed(const operations::Outcome& tree, const std::string& part) {
    if (tree.problem == operations::Problem::kNoMft) {
        throw CommandFailure(tree.message + "; a deep scan may still find its records: deep-scan --part " + part +
                             " --save-scan FILE, then format-scan --part " + part + " --load-scan FILE");
    }
    ThrowIfFailed(tree);
}

}  // namespace velmora::cli
