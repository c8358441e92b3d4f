/*
 * Ties a command to the platform's single stop flag: CommandProgress passes its address to
 * ProgressContext, and StopSignalled reads the same flag. ReportStop is for after the work has
 * ended.
 */
#include "cli/stop_report.h"

#include <iostream>

#include "platform/stop_signals.h"

namespace velmora::cli {

CommandProgress::CommandProgress(ProgressSink* sink) : ProgressContext(sink, &platform::StopSignalFlag()) {}

bool StopSignalled() { return platform::StopSignalFlag().load(); }

void ReportStop(const ProgressContext& progress, const std::string& work, const std::string& kept) {
    if (!progress.StopRequested()) return;
    std::cerr << "velmora-cli: " << work << " was stopped";
    // Tests whether a sector is given, not its value, so sector 0 is named too.
    if (auto sector = progress.StoppedAt()) std::cerr << " at sector " << *sector;
    std::cerr << "; " << kept << '\n';
}

}  // namespace velmora::cli
