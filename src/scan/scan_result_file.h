// Scan result files: what the scanners learned about one disk (its partitions
// with their geometry, its logical volumes and the found collections) kept in
// a text file tied to the disk by its key on the first line.
#pragma once

#include <string>

#include "disk/disk_model.h"

namespace velmora {

inline constexpr const char* kScanResultExtension = ".qmx_scn";

// Writes disk's scan result to path as UTF-8 lines ended by CR LF, replacing
// a file there only once the new one is complete (a CR or LF inside a text
// becomes '$'). Only a regular file or a new name is replaced; through a
// symbolic link, the file it names. False when path names anything else or
// the file could not be written completely, errno saying why.
bool SaveScanResult(const DiskEntry& disk, const std::string& path);

enum class ScanOpenOutcome {
    kLoaded,
    kCannotOpen,   // the file cannot be read, is no regular file or is over 256 MiB; errno says why
    kOtherDisk,    // a whole scan result, but its first line is another disk's key
    kMalformed,    // it is not a scan result file that can be read whole
};

// Replaces disk's partitions (their trees with them) and logical volumes with
// those of the file and adds its found items to the disk's collections; on
// any outcome but kLoaded the disk is unchanged. A UTF-8 byte-order mark at
// its start is skipped; a file that is not UTF-8 is read as GBK, the code
// page older systems saved it in. Member device paths are not taken from the
// file but found again among disks by the members' disk identifiers. On
// kOtherDisk, fileDiskKey (when given) takes the key of the disk the file was
// saved from, cut to a length a message can show.
ScanOpenOutcome OpenScanResult(DiskEntry& disk, const DiskList& disks, const std::string& path,
                               std::string* fileDiskKey = nullptr);
// The same on the file's bytes, already read.
ScanOpenOutcome LoadScanResult(DiskEntry& disk, const DiskList& disks, std::string bytes,
                               std::string* fileDiskKey = nullptr);

}  // namespace velmora
