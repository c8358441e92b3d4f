// Where something a command writes (a scan result file, an image target, a
// recover folder) would land, so that it can be refused before a byte is
// written when it would land on what the command reads.
#pragma once

#include <string>
#include <vector>

namespace velmora::platform {

// Where the kernel's tables are read; tests hand in a tree of their own.
struct SystemTables {
    std::string sysfsRoot = "/sys";
    std::string mountInfo = "/proc/self/mountinfo";
};

// What a write through the path would meet.
enum class OutputKind {
    kNew,     // nothing yet: a new file would be made
    kFile,    // a regular file
    kFolder,
    kDevice,  // a block or character device
    kOther,   // a FIFO, a socket, or links that lead round in a loop
};

enum class OutputClash {
    kNone,
    // The output is a source: the same file (through symbolic or hard links),
    // the same disk or one of its partitions, or a device whose bytes are a
    // source's.
    kIsSource,
    // The output lies on a file system whose bytes are on a source disk (or
    // inside a source image), where writing can overwrite what is read.
    kOnSource,
};

struct OutputTarget {
    std::string resolved;  // the path with the symbolic links at its last component followed
    OutputKind kind = OutputKind::kNew;
    bool taken = false;    // something has the name already, a dangling symbolic link included
    OutputClash clash = OutputClash::kNone;
    std::string source;  // the source it meets, as named in sources

    // Whether a file may be written there: only a regular file or a new name.
    bool TakesAFile() const { return kind == OutputKind::kNew || kind == OutputKind::kFile; }
};

// Inspects output against the disks and image files a command reads
// (sources: paths of block devices or files; ones that do not exist are
// passed over). An output that does not exist yet is judged by the nearest
// folder above it that does. Device-mapper and md devices are followed down
// to the disks they are built on, loop devices to their backing files, a
// bounded number of levels.
OutputTarget InspectOutput(const std::string& output, const std::vector<std::string>& sources,
                           const SystemTables& tables = {});

}  // namespace velmora::platform
