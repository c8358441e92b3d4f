// Names that are no regular files, for the tests of what an output may
// replace.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::test {

// A character device at folder/name that reads and writes as /dev/null: a node
// of its own where this process may make one (root), so that a fault replaces
// only the test's node; else a symbolic link to /dev/null, which a process
// that cannot make nodes cannot replace either.
std::filesystem::path MakeNullDevice(const std::filesystem::path& folder, const std::string& name);

// A FIFO at folder/name.
std::filesystem::path MakeFifo(const std::filesystem::path& folder, const std::string& name);

}  // namespace velmora::test
