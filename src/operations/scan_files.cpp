/*
 * Puts an operation-level face on reading and writing scan result files: each way of failing
 * becomes an Outcome with a Problem code and a message naming the path. A save runs the same
 * output check that can be made before a scan, and writes only once it has passed.
 */
#include "operations/scan_files.h"

#include "operations/output_checks.h"
#include "platform/message_catalog.h"
#include "scan/scan_result_file.h"

namespace velmora::operations {

Outcome LoadScanFile(DiskEntry& disk, const DiskList& disks, const std::string& path) {
    switch (OpenScanResult(disk, disks, path)) {
        case ScanOpenOutcome::kLoaded: return {};
        case ScanOpenOutcome::kCannotOpen:
            return Fail(Problem::kScanFileUnreadable, "cannot read the scan result file " + path);
        case ScanOpenOutcome::kOtherDisk:
            return Fail(Problem::kScanFileOtherDisk,
                        std::string(platform::Translate("警告: 不是该磁盘的信息")) + " (" + path + " holds another disk's scan result)");
        // Malformed shares the return after the switch, so a value matching no case also ends as a
        // failure, not as a load.
        case ScanOpenOutcome::kMalformed: break;
    }
    return Fail(Problem::kScanFileMalformed, path + " is not a scan result file that can be read; nothing was loaded");
}

Outcome CheckScanFile(const std::vector<std::string>& sources, const std::string& path) {
    return CheckFileOutput("cannot save the scan result", path, sources);
}

Outcome SaveScanFile(const DiskEntry& disk, const std::vector<std::string>& sources, const std::string& path) {
    // An earlier check may be as old as a whole scan, and the path can have changed since.
    Outcome check = CheckScanFile(sources, path);
    if (check.Failed()) return check;
    if (!SaveScanResult(disk, path)) return Fail(Problem::kScanFileNotWritten, std::string(platform::Translate("错误: 创建保存文件失败")) + " (" + path + ")");
    return {};
}

}  // namespace velmora::operations
