/*
 * Moves a disk's scan result between memory and a file, and turns each failure into an Outcome
 * with a problem code and a message that names the path. Loading picks the problem from what
 * OpenScanResult reports, while saving repeats the output check and then writes. The system's
 * reason for a failure arrives in errno.
 */
#include "operations/scan_files.h"

#include <cerrno>
#include <cstring>

#include "operations/output_checks.h"
#include "platform/message_catalog.h"
#include "scan/scan_result_file.h"

namespace velmora::operations {

ScanFileLoad LoadScanFile(DiskEntry& disk, const DiskList& disks, const std::string& path) {
    std::string fileDisk;
    switch (OpenScanResult(disk, disks, path, &fileDisk)) {
        case ScanOpenOutcome::kLoaded: return {};
        case ScanOpenOutcome::kCannotOpen: {
            // Copied before anything else runs, since building the message below may change errno
            // before strerror gets to it.
            const int cause = errno;
            return Fail<ScanFileLoad>(Problem::kScanFileUnreadable,
                                      std::string(platform::Translate("错误: 无法读取扫描信息文件")) + " (" + path + ": " +
                                          std::strerror(cause) + ")");
        }
        case ScanOpenOutcome::kOtherDisk: {
            auto refused = Fail<ScanFileLoad>(Problem::kScanFileOtherDisk,
                                              std::string(platform::Translate("警告: 不是该磁盘的信息")) + " (" + path +
                                                  " holds the scan result of " + fileDisk + ")");
            // Moved only after the message above has been built from it.
            refused.fileDisk = std::move(fileDisk);
            return refused;
        }
        case ScanOpenOutcome::kMalformed: break;
    }
    return Fail<ScanFileLoad>(Problem::kScanFileMalformed,
                              path + " is not a scan result file that can be read; nothing was loaded");
}

FileOutputCheck CheckScanFile(const std::vector<std::string>& sources, const std::string& path) {
    return CheckFileOutput("cannot save the scan result", path, sources);
}

Outcome SaveScanFile(const DiskEntry& disk, const std::vector<std::string>& sources, const std::string& path) {
    // A long scan may lie between an earlier check and this one, so the path can have changed; a
    // refusal returns before anything is written.
    Outcome check = CheckScanFile(sources, path);
    if (check.Failed()) return check;
    if (!SaveScanResult(disk, path)) {
        const int cause = errno;
        return Fail(Problem::kScanFileNotWritten, std::string(platform::Translate("错误: 创建保存文件失败")) + " (" +
                                                      path + ": " + std::strerror(cause) + ")");
    }
    return {};
}

}  // namespace velmora::operations
