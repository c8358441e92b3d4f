/*
 * Takes the unreadable runs the platform recorded, names them on standard error and hands the
 * whole list back. The caller passes that list to ReadFaultsJson rather than asking again, since
 * the recorded faults are taken out by the first call.
 */
#include "cli/read_fault_report.h"

#include <iostream>

namespace velmora::cli {
namespace {

// A dying disk can have thousands of bad runs: the first are named, the rest
// summed up (the JSON output lists them all).
constexpr size_t kRunsNamed = 20;

}  // namespace

std::vector<platform::ReadFault> ReportReadFaults() {
    auto faults = platform::TakeReadFaults();
    uint64_t restRuns = 0, restSectors = 0;
    for (size_t i = 0; i < faults.size(); ++i) {
        const auto& fault = faults[i];
        // Of 23 runs, 20 get a line each and the other 3 are only counted, with their sectors
        // added up for the closing line.
        if (i >= kRunsNamed) {
            ++restRuns;
            restSectors += fault.sectorCount;
            continue;
        }
        std::cerr << "velmora-cli: could not read " << (fault.sectorCount == 1 ? "sector " : "sectors ")
                  << fault.firstSector;
        // The printed end is inclusive: 8 sectors from 100 on read "100-107".
        if (fault.sectorCount > 1) std::cerr << "-" << fault.firstSector + fault.sectorCount - 1;
        std::cerr << " of " << fault.device << " (" << platform::ReadFaultCauseText(fault.cause)
                  << "); they were read as zeros\n";
    }
    if (restRuns != 0)
        std::cerr << "velmora-cli: and " << restRuns << " more runs of unreadable sectors (" << restSectors
                  << " sectors)\n";
    return faults;
}

// Starts from an explicit array so that no faults give [] and not null.
Json ReadFaultsJson(const std::vector<platform::ReadFault>& faults) {
    Json list = Json::array();
    for (const auto& fault : faults) {
        list.push_back({{"device", fault.device},
                        {"firstSector", fault.firstSector},
                        {"sectorCount", fault.sectorCount},
                        {"cause", platform::ReadFaultCauseText(fault.cause)}});
    }
    return list;
}

}  // namespace velmora::cli
