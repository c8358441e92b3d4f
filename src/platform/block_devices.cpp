/*
 * Builds one record for each whole disk from the folder names and short text attributes of a sysfs
 * tree. ListWholeDisks sorts names into drives and loop devices, drops the loops that have no
 * backing file or hold a squashfs image, adds attributes and partitions to the rest, and orders
 * the result. An attribute that cannot be read becomes an empty or default value, so it does not
 * cost the disk its place in the list.
 */
#include "platform/block_devices.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Sysfs attributes are short; the bound keeps a hostile or odd tree from
// feeding us megabytes.
constexpr size_t kAttributeLimit = 256;

// An attribute that opens but holds nothing gives an empty string, not nullopt, so value_or at the
// callers replaces only one that cannot be opened.
std::optional<std::string> ReadAttribute(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(kAttributeLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reading fewer bytes than the limit is the normal case, and gcount tells how many came: "8:0"
    // with its newline gives 4, and the loop below cuts that to "8:0".
    text.resize(static_cast<size_t>(in.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
    return text;
}

// "8:16" gives major 8 and minor 16; a missing colon, or a half that stoul throws on, gives
// nullopt.
std::optional<DeviceNumber> ParseDeviceNumber(const std::string& text) {
    auto colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    try {
        return DeviceNumber{static_cast<uint32_t>(std::stoul(text.substr(0, colon))),
                            static_cast<uint32_t>(std::stoul(text.substr(colon + 1)))};
    } catch (...) {
        return std::nullopt;
    }
}

// all_of is true for an empty range, so the empty check is what keeps a bare "loop" or "mmcblk"
// from passing as a device name.
bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}
bool AllLower(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::islower(c); });
}

// Partition names fail here: "sda" and "sdaa" pass, but the digit in "sda1" is not a lowercase
// letter, and "mmcblk0p1" has more than digits after its prefix.
bool IsDriveName(std::string_view n) {
    auto letters = [&](std::string_view prefix) {
        return n.starts_with(prefix) && AllLower(n.substr(prefix.size()));
    };
    if (letters("sd") || letters("vd") || letters("hd") || letters("xvd")) return true;
    if (n.starts_with("mmcblk")) return AllDigits(n.substr(6));
    if (n.starts_with("nvme")) {
        // "nvme0n1" leaves "0n1", split at the n into "0" and "1"; "nvme0n1p2" leaves "1p2" after
        // the split and is refused.
        auto rest = n.substr(4);
        auto sep = rest.find('n');
        return sep != std::string_view::npos && AllDigits(rest.substr(0, sep)) &&
               AllDigits(rest.substr(sep + 1));
    }
    return false;
}

bool IsLoopName(std::string_view n) { return n.starts_with("loop") && AllDigits(n.substr(4)); }

// The first bytes of a regular file, or nothing when it cannot be read. The
// open neither blocks nor (where allowed) touches the file's access time.
std::optional<std::string> FileMagic(const std::string& path, size_t length) {
    struct stat st {};
    // Checked before the open, because opening a device node or a FIFO can itself have effects.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOATIME);
    // The kernel refuses O_NOATIME with EPERM to a caller who neither owns the file nor has the
    // privilege, so the open is tried once more without it.
    if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::string bytes(length, '\0');
    ssize_t got = ::pread(fd, bytes.data(), length, 0);
    ::close(fd);
    if (got < 0) return std::nullopt;
    bytes.resize(static_cast<size_t>(got));
    return bytes;
}

}  // namespace

bool IsSquashfsLoop(const std::string& loopDir, const std::string& backingFile) {
    if (ReadAttribute(fs::path(loopDir) / "ro").value_or("0") != "1") return false;
    // Content that could be read settles the matter alone: a file shorter than four bytes gives a
    // shorter string, hence false, and its name is not consulted.
    if (auto magic = FileMagic(backingFile, 4)) return *magic == "hsqs";
    std::string_view name = backingFile;
    constexpr std::string_view kDeleted = " (deleted)";
    if (name.ends_with(kDeleted)) name.remove_suffix(kDeleted.size());
    return name.ends_with(".snap");
}

namespace {

// Version order, as `ls -v` sorts: "loop2" < "loop10".
bool NaturalLess(const std::string& a, const std::string& b) {
    // Walks both names in step, comparing a run of digits with a run of digits by value and other
    // runs as text.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            std::string_view da(a.data() + i, ie - i), db(b.data() + j, je - j);
            while (da.size() > 1 && da.front() == '0') da.remove_prefix(1);
            while (db.size() > 1 && db.front() == '0') db.remove_prefix(1);
            // With leading zeros gone, the longer run is the larger number, so "2" sorts before
            // "10" without a conversion that could overflow.
            if (da.size() != db.size()) return da.size() < db.size();
            if (da != db) return da < db;
            // Equal numbers can differ in width, as "01" and "1" do, so each name moves on by its
            // own run.
            i = ie;
            j = je;
            continue;
        }
        // If one name stands at a digit, its run is empty and sorts first. Both runs cannot be
        // empty here, so equal runs always move the walk forward.
        size_t ie = i, je = j;
        while (ie < a.size() && !std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
        while (je < b.size() && !std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
        std::string_view ta(a.data() + i, ie - i), tb(b.data() + j, je - j);
        if (ta != tb) return ta < tb;
        i = ie;
        j = je;
    }
    // At least one name is used up, and the one with less left sorts first; equal names give
    // false, as std::sort requires.
    return a.size() - i < b.size() - j;
}

// The partitions come in directory order, which is not sorted. A folder that cannot be opened
// gives an empty list.
std::vector<BlockPartitionInfo> ListPartitions(const fs::path& dir) {
    std::vector<BlockPartitionInfo> parts;
    std::error_code ec;
    for (const auto& child : fs::directory_iterator(dir, ec)) {
        if (!fs::exists(child.path() / "partition", ec)) continue;
        auto dev = ReadAttribute(child.path() / "dev");
        auto start = ReadAttribute(child.path() / "start");
        // stoull would also take a sign or leading spaces, and "-1" would wrap to a huge sector,
        // so only plain digits go on.
        if (!dev || !start || !AllDigits(*start)) continue;
        auto number = ParseDeviceNumber(*dev);
        if (!number) continue;
        try {
            // A start too large for 64 bits makes stoull throw, which drops this partition and
            // keeps the others.
            parts.push_back({*number, std::stoull(*start)});
        } catch (...) {
        }
    }
    return parts;
}

}  // namespace

std::vector<BlockDeviceInfo> ListWholeDisks(const std::string& sysfsRoot, const std::string& devRoot) {
    std::vector<BlockDeviceInfo> disks;
    fs::path blockDir = fs::path(sysfsRoot) / "block";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(blockDir, ec)) {
        std::string name = entry.path().filename().string();
        BlockDeviceInfo info;
        if (IsLoopName(name)) {
            info.backingFile = ReadAttribute(entry.path() / "loop" / "backing_file").value_or("");
            if (info.backingFile.empty() || IsSquashfsLoop(entry.path().string(), info.backingFile)) continue;
        } else if (!IsDriveName(name)) {
            continue;
        }
        info.name = name;
        info.devicePath = (fs::path(devRoot) / name).string();
        fs::path device = entry.path() / "device";
        info.vendor = ReadAttribute(device / "vendor").value_or("");
        info.model = ReadAttribute(device / "model").value_or("");
        // The second attribute is read either way, as value_or's argument is evaluated first, but
        // it counts only when "rev" cannot be opened.
        info.revision = ReadAttribute(device / "rev")
                            .value_or(ReadAttribute(device / "firmware_rev").value_or(""));
        info.removable = ReadAttribute(entry.path() / "removable").value_or("0") == "1";
        if (auto dev = ReadAttribute(entry.path() / "dev")) {
            // A number that does not parse leaves 0:0, and the disk stays listed.
            info.number = ParseDeviceNumber(*dev).value_or(DeviceNumber{});
        }
        info.partitions = ListPartitions(entry.path());
        disks.push_back(std::move(info));
    }
    // Drives before loop devices, so that the drives keep the low numbers
    // however many images are attached.
    std::sort(disks.begin(), disks.end(), [](const BlockDeviceInfo& a, const BlockDeviceInfo& b) {
        bool aLoop = IsLoopName(a.name), bLoop = IsLoopName(b.name);
        // When just one is a loop device, a comes first exactly if b is the loop: "sdb" before
        // "loop0".
        if (aLoop != bLoop) return bLoop;
        return NaturalLess(a.name, b.name);
    });
    return disks;
}

// The effective user decides, so a program started by another user but running setuid root counts
// as root.
bool RunsAsRoot() { return ::geteuid() == 0; }

}  // namespace velmora::platform
