#include "platform/output_target.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <map>
#include <optional>

#include "platform/device_identity.h"
#include "platform/mount_table.h"

namespace velmora::platform {
namespace {

constexpr int kMaxLinks = 40;  // as many as the kernel follows in one lookup
// Partition to disk, device-mapper or md device to what it is built on, loop
// device to its backing file's file system: deeper stacks are not met.
constexpr int kMaxDepth = 8;
constexpr size_t kMaxDevices = 256;

std::string ParentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The symbolic links at the last component are followed by hand, so that a
// dangling one names the file an open with O_CREAT would make; links in the
// folders above are left to the kernel.
std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char target[4096];
        ssize_t n = ::readlink(current.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<size_t>(n) == sizeof target) return current;
        std::string next(target, static_cast<size_t>(n));
        current = next[0] == '/' || current.find('/') == std::string::npos ? next : ParentOf(current) + "/" + next;
    }
    return current;
}

// The nearest folder above path that exists (path does not).
std::optional<struct stat> NearestExistingFolder(const std::string& path) {
    for (std::string folder = ParentOf(path);; folder = ParentOf(folder)) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0) return st;
        if (folder == "/" || folder == ".") return std::nullopt;
    }
}

// The devices and files that the bytes of a path lie in, each marked by
// whether it is reached through a file system stored on it (a file on a
// partition) rather than being the path's own bytes (the partition itself).
class Reach {
public:
    // intoFileSystems: also follow a loop device's backing file down to the
    // file system holding it, as a write to the loop device lands there.
    Reach(const SystemTables& tables, bool intoFileSystems) : tables_(tables), intoFileSystems_(intoFileSystems) {}

    void AddFile(FileId file, bool onFileSystem) {
        auto [it, inserted] = files_.try_emplace(file, onFileSystem);
        if (!inserted) it->second = it->second && onFileSystem;
    }

    void AddDevice(uint64_t device, bool onFileSystem, int depth = 0) {
        if (depth > kMaxDepth) return;
        auto it = devices_.find(device);
        if (it != devices_.end()) {
            // Walked already, unless it is now reached as the path's own bytes.
            if (!it->second || onFileSystem) return;
            it->second = false;
        } else {
            if (devices_.size() == kMaxDevices) return;
            devices_.emplace(device, onFileSystem);
        }
        auto place = PlaceOf(device, tables_.sysfsRoot);
        if (!place) {
            // A file system with a device number of its own making (btrfs
            // does so) names the device it is mounted from in the mount table.
            for (const MountEntry& mount : Mounts()) {
                struct stat st {};
                if (makedev(mount.device.major, mount.device.minor) != device || !mount.source.starts_with("/") ||
                    ::stat(mount.source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev == device)
                    continue;
                AddDevice(st.st_rdev, onFileSystem, depth + 1);
            }
            return;
        }
        if (place->wholeDisk != device) AddDevice(place->wholeDisk, onFileSystem, depth + 1);
        for (uint64_t slave : SlavesOf(device, tables_.sysfsRoot)) AddDevice(slave, onFileSystem, depth + 1);
        if (auto backing = BackingFileOf(device, tables_.sysfsRoot)) {
            AddFile(*backing, onFileSystem);
            if (intoFileSystems_) AddDevice(backing->first, true, depth + 1);
        }
    }

    // How other, the reach of a source, meets this one.
    OutputClash Meets(const Reach& other) const {
        OutputClash clash = OutputClash::kNone;
        auto note = [&](bool onFileSystem) {
            if (!onFileSystem) clash = OutputClash::kIsSource;
            else if (clash == OutputClash::kNone) clash = OutputClash::kOnSource;
        };
        for (const auto& entry : other.devices_) {
            if (auto it = devices_.find(entry.first); it != devices_.end()) note(it->second);
        }
        for (const auto& entry : other.files_) {
            if (auto it = files_.find(entry.first); it != files_.end()) note(it->second);
        }
        return clash;
    }

private:
    const std::vector<MountEntry>& Mounts() {
        if (!mounts_) mounts_ = ReadMountTable(tables_.mountInfo);
        return *mounts_;
    }

    const SystemTables& tables_;
    bool intoFileSystems_;
    std::map<uint64_t, bool> devices_;
    std::map<FileId, bool> files_;
    std::optional<std::vector<MountEntry>> mounts_;
};

}  // namespace

OutputTarget InspectOutput(const std::string& output, const std::vector<std::string>& sources,
                           const SystemTables& tables) {
    OutputTarget target;
    target.resolved = FollowLinks(output);
    struct stat st {};
    bool exists = ::lstat(target.resolved.c_str(), &st) == 0;
    struct stat name {};
    target.taken = exists || ::lstat(output.c_str(), &name) == 0;
    // A link still there after the hops is a loop of links.
    if (exists) {
        target.kind = S_ISREG(st.st_mode)                           ? OutputKind::kFile
                      : S_ISDIR(st.st_mode)                         ? OutputKind::kFolder
                      : S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode) ? OutputKind::kDevice
                                                                    : OutputKind::kOther;
    }
    if (sources.empty()) return target;

    Reach written(tables, true);
    if (exists && S_ISBLK(st.st_mode)) {
        written.AddDevice(st.st_rdev, false);
    } else if (exists) {
        written.AddFile({st.st_dev, st.st_ino}, false);
        written.AddDevice(st.st_dev, true);
    } else if (auto folder = NearestExistingFolder(target.resolved)) {
        written.AddDevice(folder->st_dev, true);
    }
    for (const std::string& source : sources) {
        struct stat read {};
        if (::stat(source.c_str(), &read) != 0) continue;
        Reach reached(tables, false);
        if (S_ISBLK(read.st_mode)) reached.AddDevice(read.st_rdev, false);
        else reached.AddFile({read.st_dev, read.st_ino}, false);
        OutputClash clash = written.Meets(reached);
        // Being a source says more than lying on one.
        bool stronger = clash == OutputClash::kIsSource ? target.clash != OutputClash::kIsSource
                                                        : clash == OutputClash::kOnSource && target.clash == OutputClash::kNone;
        if (stronger) {
            target.clash = clash;
            target.source = source;
        }
    }
    return target;
}

}  // namespace velmora::platform
