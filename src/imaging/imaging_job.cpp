/*
 * Copies a byte range of a disk or partition to another device or into a file and reports how far
 * it got and which sectors could not be read. RunImagingJob turns the descriptions into byte
 * ranges, compares source and target as regions of whole disks and files, and opens the devices
 * only once they are found not to overlap. A Copier then moves the range chunk by chunk, falling
 * back to single sectors where a chunk read fails. The Copier, RunImagingJob and their helpers
 * share one ImagingResult: its status starts as done and changes only when something ends the job
 * early.
 */
#include "imaging/imaging_job.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/device_identity.h"
#include "platform/message_catalog.h"
#include "platform/message_hook.h"

namespace velmora {
namespace {

constexpr uint64_t kSector = 512;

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

// The copy both modes share, once the devices are open.
class Copier {
public:
    Copier(platform::TimedDevice& source, platform::TimedDevice& target, const std::string& targetName,
           ProgressContext& progress, const std::function<void(const BadSector&)>& onBadSector, ImagingResult& result)
        : source_(source),
          target_(target),
          targetName_(targetName),
          progress_(progress),
          onBadSector_(onBadSector),
          result_(result) {}

    void Run(uint64_t sourcePosition, uint64_t targetPosition, uint64_t length) {
        sourceStart_ = sourcePosition;
        // The loop runs once more than there are whole chunks, for the remainder: 2.5 MiB gives
        // chunks = 2, two full pieces and then 512 KiB. With an exact multiple the last round has
        // 0 bytes and breaks.
        uint64_t chunks = length / kImagingChunkBytes;
        progress_.SetRange(chunks, 1);
        for (uint64_t i = 0; i <= chunks; ++i) {
            uint64_t bytes = i < chunks ? kImagingChunkBytes : length % kImagingChunkBytes;
            if (bytes == 0) break;
            if (!CopyPiece(sourcePosition + i * kImagingChunkBytes, targetPosition + i * kImagingChunkBytes, bytes))
                return;
            // The remainder does not step the progress, since the range counts whole chunks only.
            // Each chunk adds 2048 sectors to the status.
            if (i < chunks) {
                progress_.Step();
                progress_.SetStatus(StatusId::kSectorsImaged, (i + 1) * (kImagingChunkBytes / kSector));
            }
            if (Stopped()) return;
        }
    }

private:
    // Sets the stopped status itself, so callers only have to return. bytesCopied includes sectors
    // written as spaces, which makes the sum the first source byte not yet handled: a start at
    // byte 1048576 with 3 MiB copied gives sector 8192.
    bool Stopped() {
        if (!progress_.StopRequested()) return false;
        progress_.SetPosition(0);
        result_.status = ImagingStatus::kStopped;
        result_.stoppedAtSector = (sourceStart_ + result_.bytesCopied) / kSector;
        return true;
    }

    // Returns a zeroed buffer of at least size bytes, reusing the old one only when this object is
    // its sole owner. A read that timed out may still hold the old buffer and fill it later, over
    // data meant for the target.
    platform::IoBuffer& Fresh(platform::IoBuffer& buffer, size_t size) {
        // A buffer still shared belongs to a request given up on: never reuse it.
        if (!buffer || buffer.use_count() > 1 || buffer->size() < size) buffer = std::make_shared<std::vector<uint8_t>>(size);
        std::fill(buffer->begin(), buffer->end(), uint8_t{0});
        return buffer;
    }

    // A chunk, or the remainder, read whole or else sector by sector.
    bool CopyPiece(uint64_t from, uint64_t to, uint64_t bytes) {
        // Nothing of the chunk is written unless all of it was read, so after a short or failed
        // read the sector loop starts again from the chunk's first byte.
        platform::IoBuffer& buffer = Fresh(chunk_, kImagingChunkBytes);
        platform::TimedIo read = source_.ReadAt(from, buffer, bytes, kChunkReadBound);
        if (read.error == 0 && read.bytes == bytes) {
            if (int error = WriteAt(target_, buffer, bytes, to)) return Failed(error);
            result_.bytesCopied += bytes;
            return true;
        }
        for (uint64_t at = 0; at < bytes; at += kSector) {
            // An image whose size is no whole number of sectors ends with a
            // part of one.
            size_t length = static_cast<size_t>(std::min(kSector, bytes - at));
            Fresh(sector_, kSector);
            if (int error = ReadSectorOrMark(source_, target_, from + at, to + at, sector_, result_.badSectors,
                                             onBadSector_, length))
                return Failed(error);
            result_.bytesCopied += length;
            // Checked after each sector, not only after each chunk: with a bound of one second per
            // read, the 2048 sectors of a bad chunk could take over half an hour.
            if (Stopped()) return false;
        }
        return true;
    }

    // Returns false so that CopyPiece can hand it straight back, which ends Run with the status
    // already set.
    bool Failed(int error) {
        result_.status = ImagingStatus::kWriteFailed;
        result_.message = WriteFailureText(error, targetName_);
        return false;
    }

    platform::TimedDevice& source_;
    platform::TimedDevice& target_;
    const std::string& targetName_;
    // Set by Run; turns the count of copied bytes into an absolute source position when the job is
    // stopped.
    uint64_t sourceStart_ = 0;
    ProgressContext& progress_;
    const std::function<void(const BadSector&)>& onBadSector_;
    ImagingResult& result_;
    // Kept apart from sector_, because a chunk read given up on may still own this buffer while
    // the sectors are read into the other.
    platform::IoBuffer chunk_;
    platform::IoBuffer sector_;
};

}  // namespace

// Whole disks are tried first, so a disk key that contains a comma is not mistaken for a disk and
// partition. Otherwise "a,b,C:" is split into the key "a,b" and the partition "C:".
ResolvedRange ResolveDescription(const DiskList& disks, const std::string& description) {
    auto rangeOf = [](const DiskEntry& disk, const PartitionEntry* partition) {
        ResolvedRange range{disk.path, 0, disk.sizeBytes, disk.entryKind == kGroupEntryKind};
        if (partition) {
            // Partition positions become bytes on the disk's path, since the partition is read
            // through its disk: start sector 2048 gives base 1048576.
            range.baseBytes = partition->startSector * kSector;
            range.sizeBytes = partition->sectorCount * kSector;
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

// An unreadable sector is not an error to the caller: it is listed, filled with spaces and
// written, so the target keeps its layout. Only the write decides the return value. A short read
// counts as unreadable too, and the fill replaces whatever part of it arrived.
int ReadSectorOrMark(platform::TimedDevice& source, platform::TimedDevice& target, uint64_t sourcePosition,
                     uint64_t targetPosition, platform::IoBuffer& buffer, std::vector<BadSector>& badSectors,
                     const std::function<void(const BadSector&)>& onBadSector, size_t length) {
    platform::TimedIo read = source.ReadAt(sourcePosition, buffer, length, kSectorReadBound);
    if (read.error != 0 || read.bytes != length) {
        uint64_t sector = sourcePosition / kSector;
        if (sector != UINT64_MAX) {
            char label[64];
            std::snprintf(label, sizeof label, platform::Translate("第%zu个坏扇区"), badSectors.size() + 1);
            badSectors.push_back({label, sector});
            if (onBadSector) onBadSector(badSectors.back());
        }
        std::fill_n(buffer->begin(), length, uint8_t{0x20});
    }
    return WriteAt(target, buffer, length, targetPosition);
}

ImagingResult RunImagingJob(const DiskList& disks, const ImagingJob& job, ProgressContext& progress,
                            const std::function<void(const BadSector&)>& onBadSector, const ImagingDevices& devices) {
    ResolvedRange source = ResolveDescription(disks, job.sourceDescription);
    if (source.path.empty()) return Refused("no disk or partition " + job.sourceDescription);
    if (source.group) return Refused(job.sourceDescription + " is a dynamic-disk group; image its member drives");
    // skip is relative to the source range, and start sectors come from the job, so the
    // multiplication is checked before use. Comparing with >= also refuses an empty source, which
    // leaves length at 1 or more below.
    uint64_t skip;
    if (__builtin_mul_overflow(job.sourceStartSector, kSector, &skip) || skip >= source.sizeBytes)
        return Refused("the source start sector lies past the end of " + job.sourceDescription);
    // The copy ends with the source rather than running past it.
    uint64_t length = source.sizeBytes - skip;
    // Absolute on the disk, which is why bad sectors and the stop sector are reported as disk
    // sectors even when a partition is copied.
    uint64_t sourcePosition = source.baseBytes + skip;

    std::string targetPath = job.targetFile;
    uint64_t targetPosition = 0;
    if (job.mode == ImagingMode::kToDisk) {
        ResolvedRange target = ResolveDescription(disks, job.targetDescription);
        if (target.path.empty()) return Refused("no disk or partition " + job.targetDescription);
        if (target.group) return Refused(job.targetDescription + " is a dynamic-disk group; it cannot be written");
        // The checks run in order, each using the result of the one before. An end equal to the
        // target's size still fits.
        uint64_t offset, end;
        if (__builtin_mul_overflow(job.targetStartSector, kSector, &offset) ||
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
        // The folder lends the new file its device and holder, which is enough to notice a target
        // that would be created on the disk being copied. The folder's inode is cleared because it
        // is not the file's.
        if (targetId) targetId->blockDevice = false, targetId->inode = 0;
    }
    if (sourceId && targetId &&
        Overlap(SideOf(*sourceId, sourcePosition, length), SideOf(*targetId, targetPosition, targetLength)))
        return Refused(targetPath + " would overwrite the source " + source.path);

    ImagingResult result;
    platform::OpenError error;
    // The source is opened first, so that a source that fails to open leaves an existing target
    // file neither created anew nor emptied.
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
    // Writes may fail only when they are flushed, so the job counts as done after a successful
    // flush. A stopped or failed copy keeps the status it already has.
    if (result.status == ImagingStatus::kDone && !to->Flush()) {
        result.status = ImagingStatus::kWriteFailed;
        result.message = WriteFailureText(EIO, targetPath);
    }
    progress.Close();
    if (result.status == ImagingStatus::kDone) platform::ShowMessage("", "镜像完毕");
    return result;
}

}  // namespace velmora
