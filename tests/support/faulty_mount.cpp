/*
 * Runs the faulty file system as a child process for the lifetime of one object, so that tests can
 * read an image with failing or stalling sectors through a real mount. Start checks what the
 * machine offers, spawns the daemon and polls until the image can be reached; its result is empty
 * on success and otherwise the reason the mount is unavailable. The destructor unmounts first and
 * then ends the process. daemon_ links the two: a negative value means there is no child left to
 * clean up. The backing file must be complete beforehand, because the daemon takes its size once,
 * at startup.
 */
#include "support/faulty_mount.h"

#include "support/fat_volume.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/mount_table.h"

extern char** environ;

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef VELMORA_FAULTY_FS_PATH
constexpr const char* kProgram = VELMORA_FAULTY_FS_PATH;
#else
constexpr const char* kProgram = "";
#endif

constexpr auto kMountWait = 10s;
// Applies twice in the destructor: to the voluntary exit after unmounting and to the reaping after
// a kill.
constexpr auto kExitWait = 3s;
constexpr auto kPollInterval = 10ms;

// {5, 9} becomes "5,9", without a trailing comma, which the daemon's parser would reject.
std::string JoinSectors(const std::vector<uint64_t>& sectors) {
    std::string text;
    for (uint64_t sector : sectors) text += (text.empty() ? "" : ",") + std::to_string(sector);
    return text;
}

// Reaps pid if it ends within limit; false when it is still running.
bool WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // Polled before the deadline is looked at, so a limit of zero still makes one check.
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        // An error other than EINTR, such as no such child, counts as ended, since waiting longer
        // would not help.
        if (done == pid || (done < 0 && errno != EINTR)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace

FaultyMount::FaultyMount(const fs::path& backing, const std::vector<uint64_t>& badSectors,
                         const std::vector<uint64_t>& stallSectors, std::chrono::milliseconds stallTime) {
    whyUnavailable_ = Start(backing, badSectors, stallSectors, stallTime);
}

std::string FaultyMount::Start(const fs::path& backing, const std::vector<uint64_t>& badSectors,
                               const std::vector<uint64_t>& stallSectors, std::chrono::milliseconds stallTime) {
    if (*kProgram == '\0') return "velmora_faulty_fs was not built (libfuse3 not found)";
    if (::access("/dev/fuse", F_OK) != 0) return "no /dev/fuse";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is not open to this user (not root)";
    if (auto missing = FirstMissingProgram({"fusermount3", "umount"}); !missing.empty()) return missing + " not found";

    // mountinfo shows resolved paths; a symbolic link in TMPDIR must not hide the mount.
    mountPoint_ = fs::canonical(scratch_.path()) / "mnt";
    fs::create_directory(mountPoint_);
    std::vector<std::string> args{kProgram, "--backing", backing.string(), "--stall-ms",
                                  std::to_string(stallTime.count())};
    if (!badSectors.empty()) args.insert(args.end(), {"--bad", JoinSectors(badSectors)});
    if (!stallSectors.empty()) args.insert(args.end(), {"--stall", JoinSectors(stallSectors)});
    // -f keeps the daemon in the foreground. Otherwise it would fork, and the spawned process
    // would exit at once and be taken for a failed mount.
    args.insert(args.end(), {mountPoint_.string(), "-f"});
    std::vector<char*> argv;
    // The pointers refer into the strings of args, which must not change until the spawn is done.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::string log = (scratch_.path() / "daemon.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the opening of the log, because it duplicates whatever standard output is at
    // that moment.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    int spawned = ::posix_spawn(&daemon_, kProgram, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // A failed spawn leaves the pid unspecified, and the destructor must not signal a stray
        // process.
        daemon_ = -1;
        return "velmora_faulty_fs could not be started";
    }

    auto deadline = std::chrono::steady_clock::now() + kMountWait;
    struct stat st {};
    // Being listed as mounted is not enough: the stat needs an answer from the daemon, so success
    // also shows that it serves requests.
    while (!(IsMountPoint(mountPoint_) && ::stat(Image().c_str(), &st) == 0)) {
        if (WaitForExit(daemon_, 0ms)) {
            // The child has been reaped, so its pid may be reused and must be forgotten.
            daemon_ = -1;
            return "velmora_faulty_fs did not mount: " + DaemonLog();
        }
        // daemon_ stays set here, so the destructor still stops the slow daemon.
        if (std::chrono::steady_clock::now() >= deadline) return "velmora_faulty_fs did not mount in time: " + DaemonLog();
        std::this_thread::sleep_for(kPollInterval);
    }
    return "";
}

// Members are destroyed after this body, so unmounting is attempted while scratch_ still exists.
FaultyMount::~FaultyMount() {
    if (daemon_ < 0) return;
    bool detached = false;
    if (IsMountPoint(mountPoint_)) {
        // fusermount3 refuses a busy mount (a file still open); detach it then.
        auto unmounted = RunCommand({"fusermount3", "-u", mountPoint_.string()}, {.timeout = 10s});
        if (unmounted.exitStatus != 0) {
            RunCommand({"umount", "-l", mountPoint_.string()}, {.timeout = 10s});
            detached = true;
        }
    }
    // A detached mount keeps its daemon serving until the last file closes.
    if (detached || !WaitForExit(daemon_, kExitWait)) {
        ::kill(daemon_, SIGKILL);
        // SIGKILL takes effect asynchronously; this wait collects the child so that no zombie
        // remains.
        WaitForExit(daemon_, kExitWait);
    }
    // A killed daemon can leave its mount behind.
    if (IsMountPoint(mountPoint_)) RunCommand({"umount", "-l", mountPoint_.string()}, {.timeout = 10s});
}

// After a timeout the daemon may still be writing, so this is the text so far; a log that cannot
// be opened gives an empty string.
std::string FaultyMount::DaemonLog() const {
    std::ifstream in(scratch_.path() / "daemon.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compares exact text, so folder must be a resolved path without a trailing slash. Asking the
// table rather than the folder also finds a mount whose daemon has died.
bool IsMountPoint(const fs::path& folder) {
    for (const auto& mount : platform::ReadMountTable("/proc/self/mountinfo")) {
        if (mount.mountPoint == folder.string()) return true;
    }
    return false;
}

// The same size and seed give the same bytes, returned for comparison with what is read through
// the mount.
std::vector<uint8_t> WriteRandomImage(const fs::path& path, size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes = PatternBytes(size, seed);
    // The temporary stream closes at the end of this statement, so the data is flushed before the
    // caller uses the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

}  // namespace velmora::test
