#pragma once

#include <nlohmann/json.hpp>
#include <span>

#include "disk/disk_model.h"

namespace velmora::cli {

using Json = nlohmann::ordered_json;

// The disks a command shows, in order: one disk of a list is shown in place.
using ShownDisks = std::span<const DiskEntry* const>;

Json DiskToJson(const DiskEntry& disk);
// {"disks":[DISK...]}
Json DisksToJson(ShownDisks disks);

// Serialises for standard output; bytes that are not UTF-8 are replaced.
std::string DumpJson(const Json& value);

}  // namespace velmora::cli
