#include "disk/enumerate_disks.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "disk/partition_tables.h"
#include "platform/block_devices.h"
#include "platform/message_hook.h"
#include "platform/mount_table.h"

namespace velmora {
namespace {

constexpr uint32_t kDefaultHeads = 255;
constexpr uint32_t kDefaultSectorsPerTrack = 63;

bool IsPrintable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

int HexDigit(char c) {
    // A space counts as zero, so a pair of spaces decodes to a zero byte and ends the text.
    if (c == ' ') return 0;
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Every character must be a digit; the decoded text ends at its first zero byte.
std::optional<std::string> DecodeHexPairs(const std::string& raw) {
    std::string out;
    bool ended = false;
    for (size_t i = 0; i < raw.size(); i += 2) {
        int high = HexDigit(raw[i]);
        int low = i + 1 < raw.size() ? HexDigit(raw[i + 1]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        auto byte = static_cast<unsigned char>(high * 16 + low);
        if (byte == 0) {
            ended = true;
            // Scanning goes on after the end so that a bad digit further along still rejects the
            // whole string.
            continue;
        }
        if (!IsPrintable(byte)) return std::nullopt;
        if (!ended) out.push_back(static_cast<char>(byte));
    }
    return out;
}

std::string Trim(const std::string& text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Marks each mounted partition with its mount point. A bind mount of a folder
// inside a volume is not the volume's own mount and is passed over.
void AssignMountPoints(const std::vector<std::pair<DiskEntry*, platform::BlockDeviceInfo>>& drives,
                       const std::vector<platform::MountEntry>& mounts) {
    for (const auto& mount : mounts) {
        if (mount.root != "/") continue;
        for (const auto& [disk, info] : drives) {
            std::optional<uint64_t> start;
            // A file system on the whole disk is mounted by the disk's own number and belongs to
            // the entry at sector 0.
            if (info.number == mount.device) start = 0;
            for (const auto& part : info.partitions) {
                if (part.number == mount.device) start = part.startSector;
            }
            if (!start) continue;
            for (auto& partition : disk->partitions) {
                // The first mount in the table wins; later mounts of the same partition find the
                // field filled.
                if (partition.startSector == *start && partition.driveLetter.empty()) {
                    partition.driveLetter = mount.mountPoint;
                }
            }
            break;
        }
    }
}

}  // namespace

std::string DecodeDescriptorString(const std::string& raw) {
    if (raw.empty()) return "";
    // 57442020 decodes to WD and two spaces, trimmed to WD; a plain ATA fails at the letter T and
    // is kept as it is.
    if (auto decoded = DecodeHexPairs(raw)) return Trim(*decoded);
    for (unsigned char c : raw) {
        if (!IsPrintable(c)) return "";
    }
    return Trim(raw);
}

EnumerationReport EnumerateDisks(DiskList& disks, const EnumerationSources& sources) {
    EnumerationReport report;
    auto devices = platform::ListWholeDisks(sources.sysfsRoot, sources.devRoot);
    std::vector<std::pair<DiskEntry*, platform::BlockDeviceInfo>> opened;
    for (size_t number = 0; number < devices.size(); ++number) {
        const auto& info = devices[number];
        ++report.drivesListed;
        platform::OpenError error;
        auto device = sources.open(info.devicePath, &error);
        if (!device) {
            if (error.code == EACCES || error.code == EPERM) ++report.drivesDenied;
            if (report.firstRefusedDrive.empty()) {
                report.firstRefusedDrive = info.devicePath;
                report.firstRefusalCode = error.code;
            }
            continue;
        }
        ++report.drivesOpened;
        DiskEntry disk;
        disk.vendorId = DecodeDescriptorString(info.vendor);
        disk.productId = DecodeDescriptorString(info.model);
        disk.productRevision = DecodeDescriptorString(info.revision);
        disk.diskNumberText = std::to_string(number);
        disk.path = info.devicePath;
        if (auto size = device->Size()) {
            disk.sizeBytes = *size;
            disk.fixedMedia = info.removable ? 0 : 1;
        } else {
            platform::ShowMessage("Error", info.devicePath + ": cannot read the disk size: " + std::strerror(errno));
        }
        disk.deviceSectorSize = device->SectorSize().value_or(0);
        ReadPartitionTables(disks, disk, *device);
        auto geometry = device->Geometry().value_or(
            platform::DriveGeometry{kDefaultHeads, kDefaultSectorsPerTrack});
        disk.tracksPerCylinder = geometry.heads;
        disk.sectorsPerTrack = geometry.sectorsPerTrack;
        disk.cylinders = static_cast<uint32_t>(disk.sizeBytes / 512 / geometry.heads / geometry.sectorsPerTrack);
        disks.push_back(std::move(disk));
        opened.emplace_back(&disks.back(), info);
    }
    AssignMountPoints(opened, platform::ReadMountTable(sources.mountInfoPath));
    return report;
}

}  // namespace velmora
