// Copying the sectors of a disk or partition onto another disk or into an
// image file, so that recovery can go on from a copy: 1 MiB chunks, and a
// chunk that cannot be read whole again sector by sector, each sector that
// still fails written as spaces and listed as bad. Sectors are the source's
// own (4096 bytes on a 4Kn drive) wherever the job counts them; the target's
// start sector is in the target's own. The target is written
// on a thread of its own while the next chunks are read.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disk/disk_model.h"
#include "disk/progress_context.h"
#include "platform/timed_device.h"

namespace velmora {

enum class ImagingMode { kToDisk, kToFile };

struct ImagingJob {
    ImagingMode mode = ImagingMode::kToFile;
    std::string sourceDescription;  // a disk key, or "<disk key>,<partition drive letter or name>"
    uint64_t sourceStartSector = 0;
    std::string targetDescription;  // to-disk mode
    uint64_t targetStartSector = 0;
    std::string targetFile;         // to-file mode
    bool overwrite = false;         // to-file mode: an existing regular file may be emptied and written
};

// What a description ("key" or "key,partition") names: the disk's path, where
// the range starts on it and how long it is, in bytes; the partition is found
// by its row text, else by its mount point or name. A description naming
// nothing gives an empty path.
struct ResolvedRange {
    std::string path;
    uint64_t baseBytes = 0;
    uint64_t sizeBytes = 0;
    bool group = false;  // a dynamic-disk group, which has no device of its own
    // The sector the disk is read and written in: what its device reports,
    // else (an image file) the sector its table counts in.
    uint32_t sectorBytes = 512;
};
ResolvedRange ResolveDescription(const DiskList& disks, const std::string& description);

// The bounds of the waits.
constexpr std::chrono::milliseconds kChunkReadBound{2000};
constexpr std::chrono::milliseconds kSectorReadBound{1000};
constexpr std::chrono::milliseconds kWriteBound{3000};
constexpr uint64_t kImagingChunkBytes = 1ull << 20;

struct BadSector {
    std::string label;  // "第%d个坏扇区", counted from 1
    uint64_t sector = 0;  // absolute on the source, in its sectors
};

enum class ImagingStatus {
    kDone,
    kStopped,
    kRefused,      // nothing was written: see message
    kOpenFailed,
    kWriteFailed,
};

struct ImagingResult {
    ImagingStatus status = ImagingStatus::kDone;
    std::string message;
    uint64_t bytesCopied = 0;
    std::vector<BadSector> badSectors;
    uint64_t stoppedAtSector = 0;  // kStopped: the first source sector not copied, absolute
    uint32_t sectorBytes = 512;    // the source's sectors, the unit of the counts above
};

// How the job reaches its devices; tests hand in their own.
struct ImagingDevices {
    std::function<std::unique_ptr<platform::TimedDevice>(const std::string&, platform::OpenError*)> openSource =
        platform::OpenTimedSource;
    std::function<std::unique_ptr<platform::TimedDevice>(const std::string&, platform::OpenError*)> openTarget =
        platform::OpenTimedTarget;
    std::function<std::unique_ptr<platform::TimedDevice>(const std::string&, bool replace, platform::OpenError*)>
        createFile = platform::CreateTimedFile;
};

// count bytes of buffer at position, the rest written again after a short
// write: 0, or the errno of the failure (EIO when a write gave nothing).
int WriteAt(platform::TimedDevice& target, const platform::IoBuffer& buffer, size_t count, uint64_t position);

// What a failed write of target says: "the target is full: <target>" when
// the file system or a quota ran out of room, else
// "磁盘有坏道，请重新选择目标文件".
std::string WriteFailureText(int error, const std::string& target);

// The whole job: checks that the target can take the copy without touching
// the source, then copies. Progress goes to progress (range of whole chunks,
// status kSectorsImaged), each bad sector to onBadSector as it is found.
// "镜像完毕" is shown when the copy completed. A failed write is not shown:
// the result's message says why, for the front end to show once.
ImagingResult RunImagingJob(const DiskList& disks, const ImagingJob& job, ProgressContext& progress,
                            const std::function<void(const BadSector&)>& onBadSector = {},
                            const ImagingDevices& devices = {});

}  // namespace velmora
