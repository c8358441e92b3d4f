#pragma once

#include <nlohmann/json.hpp>

#include "disk/disk_model.h"

namespace velmora::cli {

using Json = nlohmann::ordered_json;

Json DiskToJson(const DiskEntry& disk);

// Serialises for standard output; bytes that are not UTF-8 are replaced.
std::string DumpJson(const Json& value);

}  // namespace velmora::cli
