// A command stopped by SIGINT or SIGTERM ends in order: it keeps and reports
// what it did, says where it stopped, and exits with kStoppedExitStatus.
#pragma once

#include <string>

#include "disk/progress_context.h"

namespace velmora::cli {

// The status of a run a signal stopped, as the shell gives one ended by SIGINT.
constexpr int kStoppedExitStatus = 130;

// A progress context that a stop signal stops, also one that came earlier.
class CommandProgress : public ProgressContext {
public:
    explicit CommandProgress(ProgressSink* sink);
};

// True once a stop signal came.
bool StopSignalled();

// When progress was stopped, says on standard error which work was stopped
// (and at which sector, when it tells), and what of it is kept.
void ReportStop(const ProgressContext& progress, const std::string& work, const std::string& kept);

}  // namespace velmora::cli
