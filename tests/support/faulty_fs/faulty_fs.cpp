// velmora_faulty_fs: a read-only FUSE file system with one file, disk.img,
// holding the bytes of a backing file. Reads that cover chosen sectors fail
// with EIO or stall first, so the tests can image a "failing disk" without
// one. Test-only.
//
//   velmora_faulty_fs --backing FILE [--bad S,...] [--stall S,...] [--stall-ms N]
//                     MOUNTPOINT [FUSE OPTIONS...]
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t kSectorSize = 512;
constexpr const char* kImagePath = "/disk.img";
// The imaging engine reads 1 MiB chunks; a larger limit keeps each of them
// one request, so a fault in a chunk shows as that chunk's failure. A stalled
// read holds its thread while it sleeps: enough threads that other reads are
// still served while hundreds stall.
constexpr const char* kMountOptions = "ro,max_read=1048576,fsname=velmora_faulty_fs,auto_unmount,max_threads=1024";
constexpr std::chrono::milliseconds kStallSlice{10};

struct Faults {
    int backingFd = -1;
    uint64_t size = 0;
    std::set<uint64_t> bad;
    std::set<uint64_t> stall;
    std::chrono::milliseconds stallTime{0};
};

Faults& CurrentFaults() { return *static_cast<Faults*>(fuse_get_context()->private_data); }

bool IsImage(const char* path) { return std::strcmp(path, kImagePath) == 0; }

// Whether any sector in first..last (inclusive) is listed.
bool Covers(const std::set<uint64_t>& sectors, uint64_t first, uint64_t last) {
    auto it = sectors.lower_bound(first);
    return it != sectors.end() && *it <= last;
}

// Sleeps the stall time in slices so that a caller that gives up (the kernel
// forwards its interrupt) is released at once; false when interrupted.
bool Stall(std::chrono::milliseconds stallTime) {
    auto deadline = std::chrono::steady_clock::now() + stallTime;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fuse_interrupted()) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            kStallSlice, deadline - std::chrono::steady_clock::now()));
    }
    return true;
}

void* Init(fuse_conn_info* conn, fuse_config*) {
    conn->max_read = 1 << 20;
    return fuse_get_context()->private_data;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
    *st = {};
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
        return 0;
    }
    if (!IsImage(path)) return -ENOENT;
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(CurrentFaults().size);
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    for (const char* name : {".", "..", kImagePath + 1}) fill(buffer, name, nullptr, 0, fuse_fill_dir_flags{});
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    if (!IsImage(path)) return -ENOENT;
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    // Every pread must reach us with its own offset and size: no page cache,
    // no readahead that would merge a bad sector into a neighbour's read.
    fi->direct_io = 1;
    fi->keep_cache = 0;
    return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
    if (!IsImage(path)) return -ENOENT;
    if (offset < 0) return -EINVAL;
    const Faults& faults = CurrentFaults();
    uint64_t start = static_cast<uint64_t>(offset);
    if (size == 0 || start >= faults.size) return 0;
    size_t length = static_cast<size_t>(std::min<uint64_t>(size, faults.size - start));
    uint64_t first = start / kSectorSize;
    uint64_t last = (start + length - 1) / kSectorSize;
    if (Covers(faults.stall, first, last) && !Stall(faults.stallTime)) return -EINTR;
    if (Covers(faults.bad, first, last)) return -EIO;
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(faults.backingFd, buffer + done, length - done, static_cast<off_t>(start + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}

std::optional<uint64_t> ParseNumber(std::string_view text) {
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "S1,S2,..."; an empty text is an empty list.
std::optional<std::set<uint64_t>> ParseSectors(std::string_view text) {
    std::set<uint64_t> sectors;
    while (!text.empty()) {
        size_t comma = text.find(',');
        auto sector = ParseNumber(text.substr(0, comma));
        if (!sector) return std::nullopt;
        sectors.insert(*sector);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (comma != std::string_view::npos && text.empty()) return std::nullopt;
    }
    return sectors;
}

int Usage(const char* problem) {
    std::fprintf(stderr,
                 "velmora_faulty_fs: %s\nusage: velmora_faulty_fs --backing FILE [--bad S,...] [--stall S,...] "
                 "[--stall-ms N] MOUNTPOINT [FUSE OPTIONS...]\n",
                 problem);
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    Faults faults;
    std::string backing;
    std::vector<char*> fuseArgs{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        bool ours = arg == "--backing" || arg == "--bad" || arg == "--stall" || arg == "--stall-ms";
        if (!ours) {
            fuseArgs.push_back(argv[i]);
            continue;
        }
        if (i + 1 >= argc) return Usage("an option lacks its value");
        std::string_view value = argv[++i];
        if (arg == "--backing") {
            backing = value;
        } else if (arg == "--stall-ms") {
            auto ms = ParseNumber(value);
            if (!ms || *ms > 3'600'000) return Usage("--stall-ms wants milliseconds up to an hour");
            faults.stallTime = std::chrono::milliseconds(*ms);
        } else {
            auto sectors = ParseSectors(value);
            if (!sectors) return Usage("a sector list wants numbers separated by commas");
            (arg == "--bad" ? faults.bad : faults.stall) = std::move(*sectors);
        }
    }
    if (backing.empty()) return Usage("--backing is required");
    faults.backingFd = ::open(backing.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (faults.backingFd < 0 || ::fstat(faults.backingFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "velmora_faulty_fs: cannot open %s as a regular file\n", backing.c_str());
        return 1;
    }
    faults.size = static_cast<uint64_t>(st.st_size);

    std::string mountOptions = kMountOptions;
    fuseArgs.push_back(const_cast<char*>("-o"));
    fuseArgs.push_back(mountOptions.data());
    fuseArgs.push_back(nullptr);

    fuse_operations operations{};
    operations.init = Init;
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.read = Read;
    int status = fuse_main(static_cast<int>(fuseArgs.size() - 1), fuseArgs.data(), &operations, &faults);
    ::close(faults.backingFd);
    return status;
}
