#include "imaging/imaging_job.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "imaging/write_behind.h"
#include "platform/device_identity.h"
#include "platform/message_catalog.h"
#include "platform/message_hook.h"

namespace velmora {
namespace {

// Positions in the disk model.
constexpr uint64_t kModelSector = 512;

// A stretch of bytes that a copy reads or writes: on a whole disk (by its
// device number) or inside one file (by its inode).
struct Region {
    // Part of the identity: a file region and a disk region never overlap directly, even with
    // equal numbers. That case is what Side's holder list is for.
    bool file = false;
    uint64_t owner = 0;  // whole-disk device number, or the file's device
    uint64_t inode = 0;
    uint64_t start = 0;
    // Exclusive, so neighbours do not overlap: [0, 1024) and [1024, 2048) share no byte.
    uint64_t end = 0;
    bool Overlaps(const Region& other) const {
        return file == other.file && owner == other.owner && inode == other.inode && start < other.end &&
               other.start < end;
    }
};

// One end of the copy, as the places its bytes can be found under. A file has its own bytes in
// exact and the disk range around it in holder, so that it can be compared with another file and
// with a raw device.
struct Side {
    std::vector<Region> exact;   // the bytes themselves
    std::vector<Region> holder;  // a file's: the whole file system it lies on
};

// Saturates instead of wrapping: a length of UINT64_MAX, which stands for a whole file, gives an
// end of UINT64_MAX from whatever start.
uint64_t EndOf(uint64_t start, uint64_t length) { return length > UINT64_MAX - start ? UINT64_MAX : start + length; }

// Expects position relative to the path that id describes. For a block device the device's own
// start is added, so a partition's node and its whole disk are compared in the same whole-disk
// bytes: position 512 on a node starting at byte 1048576 becomes 1049088.
Side SideOf(const platform::PathIdentity& id, uint64_t position, uint64_t length) {
    Side side;
    if (id.blockDevice && id.place) {
        uint64_t start = id.place->startByte + position;
        side.exact.push_back({false, id.place->wholeDisk, 0, start, EndOf(start, length)});
        // A loop device's bytes are its backing file's.
        if (id.backingFile) side.exact.push_back({true, id.backingFile->first, id.backingFile->second, 0, UINT64_MAX});
    } else if (!id.blockDevice) {
        side.exact.push_back({true, id.fileDevice, id.inode, position, EndOf(position, length)});
        if (id.holder) {
            // A holder of size 0 is taken to reach to the end of the disk, which errs towards
            // finding an overlap.
            uint64_t end = id.holder->sizeBytes == 0 ? UINT64_MAX : id.holder->startByte + id.holder->sizeBytes;
            side.holder.push_back({false, id.holder->wholeDisk, 0, id.holder->startByte, end});
        }
    }
    return side;
}

// Whether writing the target side can change a byte of the source side.
bool Overlap(const Side& source, const Side& target) {
    // Holder against holder is not compared: two different files on one file system do not share
    // bytes, and an image may lie beside its source file. A holder counts only against the other
    // side's exact bytes, as when a raw disk is copied into a file stored on that same disk.
    for (const Region& s : source.exact) {
        for (const Region& t : target.exact)
            if (s.Overlaps(t)) return true;
        for (const Region& t : target.holder)
            if (s.Overlaps(t)) return true;
    }
    for (const Region& s : source.holder)
        for (const Region& t : target.exact)
            if (s.Overlaps(t)) return true;
    return false;
}

ImagingResult Refused(std::string message) {
    ImagingResult result;
    result.status = ImagingStatus::kRefused;
    result.message = std::move(message);
    return result;
}

// "/mnt/a.img" gives "/mnt", "/a.img" gives "/", and a bare "a.img" gives ".", the working folder.
std::string ParentFolder(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Pieces read ahead of the writing thread.
constexpr size_t kWriteDepth = 8;

// The copy both modes share, once the devices are open: the source is read
// here while the writing thread writes what was read before.
class Copier {
public:
    Copier(platform::TimedDevice& source, platform::TimedDevice& target, const std::string& targetName,
           ProgressContext& progress, const std::function<void(const BadSector&)>& onBadSector, ImagingResult& result)
        : source_(source),
          writer_(target, kWriteDepth, kImagingChunkBytes),
          targetName_(targetName),
          progress_(progress),
          onBadSector_(onBadSector),
          result_(result) {}

    void Run(uint64_t sourcePosition, uint64_t targetPosition, uint64_t length) {
        uint64_t chunks = length / kImagingChunkBytes;
        progress_.SetRange(chunks, 1);
        bool stopped = false;
        for (uint64_t i = 0; i <= chunks && !stopped; ++i) {
            uint64_t bytes = i < chunks ? kImagingChunkBytes : length % kImagingChunkBytes;
            if (bytes == 0) break;
            uint64_t offset = i * kImagingChunkBytes;
            platform::IoBuffer buffer = writer_.Take();
            size_t read = ReadPiece(sourcePosition + offset, buffer, static_cast<size_t>(bytes));
            if (!writer_.Put(std::move(buffer), read, targetPosition + offset)) break;
            stopped = progress_.StopRequested();
            Report(chunks, writer_.Written());
        }
        int error = writer_.Finish();
        result_.bytesCopied = writer_.Written();
        if (error != 0) {
            result_.status = ImagingStatus::kWriteFailed;
            result_.message = WriteFailureText(error, targetName_);
            return;
        }
        Report(chunks, result_.bytesCopied);
        if (stopped) {
            progress_.SetPosition(0);
            result_.status = ImagingStatus::kStopped;
            result_.stoppedAtSector = (sourcePosition + result_.bytesCopied) / result_.sectorBytes;
        }
    }

private:
    // Progress by whole chunks written.
    void Report(uint64_t chunks, uint64_t written) {
        uint64_t done = std::min(chunks, written / kImagingChunkBytes);
        if (done == reported_) return;
        for (; reported_ < done; ++reported_) progress_.Step();
        progress_.SetStatus(StatusId::kSectorsImaged, done * (kImagingChunkBytes / result_.sectorBytes));
    }

    // A chunk, or the remainder, read whole or else sector by sector: the
    // bytes read, fewer when a stop came during the sector copy.
    size_t ReadPiece(uint64_t from, platform::IoBuffer& buffer, size_t bytes) {
        platform::TimedIo read = source_.ReadAt(from, buffer, bytes, kChunkReadBound);
        if (read.error == 0 && read.bytes == bytes) return bytes;
        // A read given up on still holds its buffer: the sectors go into another.
        if (buffer.use_count() > 1) buffer = std::make_shared<std::vector<uint8_t>>(kImagingChunkBytes);
        const size_t sector = result_.sectorBytes;
        for (size_t at = 0; at < bytes; at += sector) {
            // An image whose size is no whole number of sectors ends with a
            // part of one.
            size_t length = std::min<size_t>(sector, bytes - at);
            ReadSectorOrMark(from + at, buffer->data() + at, length);
            if (progress_.StopRequested()) return at + length;
        }
        return bytes;
    }

    // One sector into out, or, when it cannot be read within its bound,
    // spaces and a bad-sector row.
    void ReadSectorOrMark(uint64_t position, uint8_t* out, size_t length) {
        // A buffer still shared belongs to a request given up on: never reuse it.
        if (!sector_ || sector_.use_count() > 1) sector_ = std::make_shared<std::vector<uint8_t>>(result_.sectorBytes);
        platform::TimedIo read = source_.ReadAt(position, sector_, length, kSectorReadBound);
        if (read.error == 0 && read.bytes == length) {
            std::copy_n(sector_->begin(), length, out);
            return;
        }
        std::fill_n(out, length, uint8_t{0x20});
        char label[64];
        std::snprintf(label, sizeof label, platform::Translate("第%zu个坏扇区"), result_.badSectors.size() + 1);
        result_.badSectors.push_back({label, position / result_.sectorBytes});
        if (onBadSector_) onBadSector_(result_.badSectors.back());
    }

    platform::TimedDevice& source_;
    WriteBehind writer_;
    const std::string& targetName_;
    ProgressContext& progress_;
    const std::function<void(const BadSector&)>& onBadSector_;
    ImagingResult& result_;
    uint64_t reported_ = 0;  // chunks stepped
    platform::IoBuffer sector_;
};

}  // namespace

ResolvedRange ResolveDescription(const DiskList& disks, const std::string& description) {
    auto rangeOf = [](const DiskEntry& disk, const PartitionEntry* partition) {
        ResolvedRange range{disk.path, 0, disk.sizeBytes, disk.entryKind == kGroupEntryKind,
                            disk.deviceSectorSize != 0 ? disk.deviceSectorSize : disk.sectorSize};
        // Only sizes the copy can be counted in: a power of two from 512 on.
        if (range.sectorBytes < kModelSector || (range.sectorBytes & (range.sectorBytes - 1)) != 0 ||
            range.sectorBytes > kImagingChunkBytes)
            range.sectorBytes = kModelSector;
        if (partition) {
            range.baseBytes = partition->startSector * kModelSector;
            range.sizeBytes = partition->sectorCount * kModelSector;
        }
        return range;
    };
    for (const DiskEntry& disk : disks)
        if (DiskKey(disk) == description) return rangeOf(disk, nullptr);
    // A key may hold commas itself: the partition is named after the last.
    auto comma = description.rfind(',');
    if (comma == std::string::npos) return {};
    std::string key = description.substr(0, comma), part = description.substr(comma + 1);
    for (const DiskEntry& disk : disks) {
        if (DiskKey(disk) != key) continue;
        // Row texts tell apart what names may not (blank, repeated).
        auto texts = PartitionRowTexts(disk);
        auto text = texts.begin();
        for (const PartitionEntry& partition : disk.partitions)
            if (*text++ == part) return rangeOf(disk, &partition);
        for (const PartitionEntry& partition : disk.partitions)
            if (partition.driveLetter == part || partition.name == part) return rangeOf(disk, &partition);
    }
    return {};
}

// Each call writes from the front of piece, so after a short write piece must hold just the
// unwritten tail. If 4096 of 1048576 bytes were taken, the next round writes the other 1044480 at
// position + 4096.
int WriteAt(platform::TimedDevice& target, const platform::IoBuffer& buffer, size_t count, uint64_t position) {
    platform::IoBuffer piece = buffer;
    size_t done = 0;
    while (done < count) {
        platform::TimedIo io = target.WriteAt(position + done, piece, count - done, kWriteBound);
        if (io.error != 0) return io.error;
        // A write that reports success but takes nothing would otherwise repeat forever.
        if (io.bytes == 0) return EIO;
        done += static_cast<size_t>(std::min<uint64_t>(io.bytes, count - done));
        // A write cut short at a limit (a full file system, a quota) learns
        // which one from writing the rest; the rest goes from a buffer of its own.
        if (done < count)
            piece = std::make_shared<std::vector<uint8_t>>(buffer->begin() + static_cast<ptrdiff_t>(done),
                                                           buffer->begin() + static_cast<ptrdiff_t>(count));
    }
    return 0;
}

std::string WriteFailureText(int error, const std::string& target) {
    if (error == ENOSPC || error == EDQUOT) return "the target is full: " + target + " (" + std::strerror(error) + ")";
    return platform::Translate("磁盘有坏道，请重新选择目标文件");
}

ImagingResult RunImagingJob(const DiskList& disks, const ImagingJob& job, ProgressContext& progress,
                            const std::function<void(const BadSector&)>& onBadSector, const ImagingDevices& devices) {
    ResolvedRange source = ResolveDescription(disks, job.sourceDescription);
    if (source.path.empty()) return Refused("no disk or partition " + job.sourceDescription);
    if (source.group) return Refused(job.sourceDescription + " is a dynamic-disk group; image its member drives");
    uint64_t skip;
    if (__builtin_mul_overflow(job.sourceStartSector, uint64_t{source.sectorBytes}, &skip) || skip >= source.sizeBytes)
        return Refused("the source start sector lies past the end of " + job.sourceDescription);
    // The copy ends with the source rather than running past it.
    uint64_t length = source.sizeBytes - skip;
    uint64_t sourcePosition = source.baseBytes + skip;

    std::string targetPath = job.targetFile;
    uint64_t targetPosition = 0;
    if (job.mode == ImagingMode::kToDisk) {
        ResolvedRange target = ResolveDescription(disks, job.targetDescription);
        if (target.path.empty()) return Refused("no disk or partition " + job.targetDescription);
        if (target.group) return Refused(job.targetDescription + " is a dynamic-disk group; it cannot be written");
        uint64_t offset, end;
        if (__builtin_mul_overflow(job.targetStartSector, uint64_t{target.sectorBytes}, &offset) ||
            __builtin_add_overflow(offset, length, &end) || end > target.sizeBytes) {
            return Refused("the copy of " + std::to_string(length) + " bytes does not fit on " +
                           job.targetDescription + " from sector " + std::to_string(job.targetStartSector));
        }
        targetPath = target.path;
        targetPosition = target.baseBytes + offset;
    } else if (targetPath.empty()) {
        return Refused("no target file");
    }

    // Nothing is opened for writing before the target is known to leave the
    // source alone.
    auto sourceId = platform::IdentifyPath(source.path);
    auto targetId = platform::IdentifyPath(targetPath);
    // A target file is emptied first: all of it counts. One not there yet
    // lies on the file system of its folder.
    uint64_t targetLength = job.mode == ImagingMode::kToFile ? UINT64_MAX : length;
    if (!targetId && job.mode == ImagingMode::kToFile) {
        targetId = platform::IdentifyPath(ParentFolder(targetPath));
        if (targetId) targetId->blockDevice = false, targetId->inode = 0;
    }
    if (sourceId && targetId &&
        Overlap(SideOf(*sourceId, sourcePosition, length), SideOf(*targetId, targetPosition, targetLength)))
        return Refused(targetPath + " would overwrite the source " + source.path);

    ImagingResult result;
    result.sectorBytes = source.sectorBytes;
    platform::OpenError error;
    auto from = devices.openSource(source.path, &error);
    if (!from) {
        if (job.mode == ImagingMode::kToDisk) platform::ShowMessage("", "打开失败");
        result.status = ImagingStatus::kOpenFailed;
        result.message = error.message;
        return result;
    }
    auto to = job.mode == ImagingMode::kToDisk ? devices.openTarget(targetPath, &error)
                                               : devices.createFile(targetPath, job.overwrite, &error);
    if (!to) {
        result.status = ImagingStatus::kOpenFailed;
        result.message = error.message;
        return result;
    }
    progress.SetStatus(StatusId::kSectorsImaged);
    Copier(*from, *to, targetPath, progress, onBadSector, result).Run(sourcePosition, targetPosition, length);
    if (result.status == ImagingStatus::kDone && !to->Flush()) {
        result.status = ImagingStatus::kWriteFailed;
        result.message = WriteFailureText(EIO, targetPath);
    }
    progress.Close();
    if (result.status == ImagingStatus::kDone) platform::ShowMessage("", "镜像完毕");
    return result;
}

}  // namespace velmora
