// Telling the user which sectors could not be read while a command ran.
#pragma once

#include <vector>

#include "cli/disk_json.h"
#include "platform/read_faults.h"

namespace velmora::cli {

// Takes the sectors recorded since the last call and names them on standard
// error, one line a run (the first runs of a long list, then a summary).
std::vector<platform::ReadFault> ReportReadFaults();

// [{"device","firstSector","sectorCount","cause"}...]
Json ReadFaultsJson(const std::vector<platform::ReadFault>& faults);

}  // namespace velmora::cli
