// Preloaded into a program under test: every libc call that could write to,
// create, remove or alter a file by name (or through a descriptor) appends
// one line to the file named by VELMORA_OPEN_AUDIT_LOG, then the real call
// runs (calls that make a file or folder run first and their line tells the
// outcome). A line is
//   CALL \t FLAGS \t PATH \t BASE
// PATH as the program gave it (for calls on a descriptor, what the descriptor
// names), BASE the folder a relative PATH resolves against (the working
// folder, or the *at call's dirfd), empty for an absolute PATH. Reads are not
// logged. Calls made through io_uring or a raw syscall are not seen.
//
// Built without the sanitizers: it sits in front of their runtime.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <cerrno>

namespace {

constexpr size_t kPathMax = 4096;

// The next definition of name after this library: libc, or a sanitizer's
// interceptor in front of it. Looked up once; a race only looks it up twice.
void* Next(const char* name, std::atomic<void*>& cache) {
    void* real = cache.load(std::memory_order_acquire);
    if (real == nullptr) {
        real = dlsym(RTLD_NEXT, name);
        cache.store(real, std::memory_order_release);
    }
    return real;
}

#define REAL(name)                                                         \
    ([]() {                                                                \
        static std::atomic<void*> cache{nullptr};                          \
        return reinterpret_cast<decltype(&name)>(Next(#name, cache));      \
    }())

// Appends text to a fixed buffer, truncating.
struct Line {
    char text[3 * kPathMax + 256];
    size_t length = 0;
    void Add(const char* s) {
        while (s != nullptr && *s != '\0' && length + 1 < sizeof text) text[length++] = *s++;
    }
};

void FdPath(int fd, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, out, size - 1);
    out[n < 0 ? 0 : n] = '\0';
}

// The folder a relative path given with dirfd resolves against.
void BaseOf(int dirfd, const char* path, char* out, size_t size) {
    out[0] = '\0';
    if (path != nullptr && path[0] == '/') return;
    if (dirfd == AT_FDCWD) {
        if (getcwd(out, size) == nullptr) out[0] = '\0';
    } else {
        FdPath(dirfd, out, size);
    }
}

// One write(2) to a file opened O_APPEND: lines of threads and child
// processes never interleave. The raw syscall keeps this open out of the log
// and out of any interceptor.
void Log(const char* call, const char* flags, int dirfd, const char* path) {
    const char* logPath = getenv("VELMORA_OPEN_AUDIT_LOG");
    if (logPath == nullptr || logPath[0] == '\0') return;
    int saved = errno;
    char base[kPathMax];
    BaseOf(dirfd, path, base, sizeof base);
    Line line;
    line.Add(call);
    line.Add("\t");
    line.Add(flags);
    line.Add("\t");
    line.Add(path == nullptr ? "" : path);
    line.Add("\t");
    line.Add(base);
    line.text[line.length++] = '\n';
    int fd = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (fd >= 0) {
        ssize_t ignored = write(fd, line.text, line.length);
        (void)ignored;
        close(fd);
    }
    errno = saved;
}

void LogFd(const char* call, const char* flags, int fd) {
    if (getenv("VELMORA_OPEN_AUDIT_LOG") == nullptr) return;
    int saved = errno;
    char path[kPathMax];
    FdPath(fd, path, sizeof path);
    errno = saved;
    Log(call, flags, AT_FDCWD, path);
}

constexpr int kWriteFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;

bool NeedsMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

void LogOpen(const char* call, int dirfd, const char* path, int flags) {
    if ((flags & kWriteFlags) == 0) return;
    static constexpr struct {
        int bit;
        const char* name;
    } kNames[] = {{O_WRONLY, "O_WRONLY"}, {O_RDWR, "O_RDWR"},   {O_CREAT, "O_CREAT"},
                  {O_TRUNC, "O_TRUNC"},   {O_APPEND, "O_APPEND"}, {O_EXCL, "O_EXCL"}};
    char names[128] = "";
    for (const auto& n : kNames) {
        if ((flags & n.bit) == 0) continue;
        if (names[0] != '\0') strcat(names, "|");
        strcat(names, n.name);
    }
    Log(call, names, dirfd, path);
}

// fopen modes: w, a and + write; what follows a ',' (ccs=) is no mode.
void LogFopen(const char* call, const char* path, const char* mode) {
    for (const char* m = mode; m != nullptr && *m != '\0' && *m != ','; ++m) {
        if (*m == 'w' || *m == 'a' || *m == '+') {
            Log(call, mode, AT_FDCWD, path);
            return;
        }
    }
}

// freopen without a path changes the mode of the file the stream has open.
void LogFreopen(const char* call, const char* path, const char* mode, FILE* stream) {
    if (path != nullptr) return LogFopen(call, path, mode);
    int fd = stream == nullptr ? -1 : fileno(stream);
    for (const char* m = mode; m != nullptr && *m != '\0' && *m != ','; ++m) {
        if (*m == 'w' || *m == 'a' || *m == '+') return LogFd(call, mode, fd);
    }
}

// For calls logged after they ran: FLAGS is empty when the call made its
// file or folder, "exists" when one was there, "failed" on other errors.
void LogMade(const char* call, int dirfd, const char* path, int result) {
    Log(call, result == 0 ? "" : errno == EEXIST ? "exists" : "failed", dirfd, path);
}

}  // namespace

extern "C" {

#define VARIADIC_MODE(flags)                   \
    mode_t mode = 0;                           \
    if (NeedsMode(flags)) {                    \
        va_list args;                          \
        va_start(args, flags);                 \
        mode = static_cast<mode_t>(va_arg(args, int)); \
        va_end(args);                          \
    }

int open(const char* path, int flags, ...) {
    VARIADIC_MODE(flags)
    LogOpen("open", AT_FDCWD, path, flags);
    return REAL(open)(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    VARIADIC_MODE(flags)
    LogOpen("open64", AT_FDCWD, path, flags);
    return REAL(open64)(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    VARIADIC_MODE(flags)
    LogOpen("openat", dirfd, path, flags);
    return REAL(openat)(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    VARIADIC_MODE(flags)
    LogOpen("openat64", dirfd, path, flags);
    return REAL(openat64)(dirfd, path, flags, mode);
}

// The checked forms that _FORTIFY_SOURCE compiles an open without a mode to.
int __open_2(const char* path, int flags) {
    LogOpen("__open_2", AT_FDCWD, path, flags);
    return REAL(__open_2)(path, flags);
}

int __open64_2(const char* path, int flags) {
    LogOpen("__open64_2", AT_FDCWD, path, flags);
    return REAL(__open64_2)(path, flags);
}

int __openat_2(int dirfd, const char* path, int flags) {
    LogOpen("__openat_2", dirfd, path, flags);
    return REAL(__openat_2)(dirfd, path, flags);
}

int __openat64_2(int dirfd, const char* path, int flags) {
    LogOpen("__openat64_2", dirfd, path, flags);
    return REAL(__openat64_2)(dirfd, path, flags);
}

int creat(const char* path, mode_t mode) {
    Log("creat", "O_WRONLY|O_CREAT|O_TRUNC", AT_FDCWD, path);
    return REAL(creat)(path, mode);
}

int creat64(const char* path, mode_t mode) {
    Log("creat64", "O_WRONLY|O_CREAT|O_TRUNC", AT_FDCWD, path);
    return REAL(creat64)(path, mode);
}

FILE* fopen(const char* path, const char* mode) {
    LogFopen("fopen", path, mode);
    return REAL(fopen)(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    LogFopen("fopen64", path, mode);
    return REAL(fopen64)(path, mode);
}

FILE* freopen(const char* path, const char* mode, FILE* stream) {
    LogFreopen("freopen", path, mode, stream);
    return REAL(freopen)(path, mode, stream);
}

FILE* freopen64(const char* path, const char* mode, FILE* stream) {
    LogFreopen("freopen64", path, mode, stream);
    return REAL(freopen64)(path, mode, stream);
}

int truncate(const char* path, off_t length) {
    Log("truncate", "", AT_FDCWD, path);
    return REAL(truncate)(path, length);
}

int truncate64(const char* path, off64_t length) {
    Log("truncate64", "", AT_FDCWD, path);
    return REAL(truncate64)(path, length);
}

// A rename changes both names: the one moved away and the one replaced.
int rename(const char* from, const char* to) {
    Log("rename", "from", AT_FDCWD, from);
    Log("rename", "to", AT_FDCWD, to);
    return REAL(rename)(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    Log("renameat", "from", fromDir, from);
    Log("renameat", "to", toDir, to);
    return REAL(renameat)(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    Log("renameat2", "from", fromDir, from);
    Log("renameat2", "to", toDir, to);
    return REAL(renameat2)(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
    Log("link", "to", AT_FDCWD, to);
    return REAL(link)(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    Log("linkat", "to", toDir, to);
    return REAL(linkat)(fromDir, from, toDir, to, flags);
}

int symlink(const char* target, const char* path) {
    Log("symlink", "", AT_FDCWD, path);
    return REAL(symlink)(target, path);
}

int symlinkat(const char* target, int dirfd, const char* path) {
    Log("symlinkat", "", dirfd, path);
    return REAL(symlinkat)(target, dirfd, path);
}

int unlink(const char* path) {
    Log("unlink", "", AT_FDCWD, path);
    return REAL(unlink)(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    Log("unlinkat", (flags & AT_REMOVEDIR) != 0 ? "AT_REMOVEDIR" : "", dirfd, path);
    return REAL(unlinkat)(dirfd, path, flags);
}

int remove(const char* path) {
    Log("remove", "", AT_FDCWD, path);
    return REAL(remove)(path);
}

int rmdir(const char* path) {
    Log("rmdir", "", AT_FDCWD, path);
    return REAL(rmdir)(path);
}

// Making a folder that exists changes nothing, and creating a folder's
// parents tries every one of them: these lines say what came of the call.
int mkdir(const char* path, mode_t mode) {
    int result = REAL(mkdir)(path, mode);
    LogMade("mkdir", AT_FDCWD, path, result);
    return result;
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
    int result = REAL(mkdirat)(dirfd, path, mode);
    LogMade("mkdirat", dirfd, path, result);
    return result;
}

// libc makes these files through its own open, which the wrappers above do
// not see; the name is known once the call has filled in the template.
int mkstemp(char* pattern) {
    int fd = REAL(mkstemp)(pattern);
    LogMade("mkstemp", AT_FDCWD, pattern, fd < 0 ? -1 : 0);
    return fd;
}

int mkstemp64(char* pattern) {
    int fd = REAL(mkstemp64)(pattern);
    LogMade("mkstemp64", AT_FDCWD, pattern, fd < 0 ? -1 : 0);
    return fd;
}

int mkostemp(char* pattern, int flags) {
    int fd = REAL(mkostemp)(pattern, flags);
    LogMade("mkostemp", AT_FDCWD, pattern, fd < 0 ? -1 : 0);
    return fd;
}

int mkostemp64(char* pattern, int flags) {
    int fd = REAL(mkostemp64)(pattern, flags);
    LogMade("mkostemp64", AT_FDCWD, pattern, fd < 0 ? -1 : 0);
    return fd;
}

int mkstemps(char* pattern, int suffixLength) {
    int fd = REAL(mkstemps)(pattern, suffixLength);
    LogMade("mkstemps", AT_FDCWD, pattern, fd < 0 ? -1 : 0);
    return fd;
}

int mkostemps(char* pattern, int suffixLength, int flags) {
    int fd = REAL(mkostemps)(pattern, suffixLength, flags);
    LogMade("mkostemps", AT_FDCWD, pattern, fd < 0 ? -1 : 0);
    return fd;
}

char* mkdtemp(char* pattern) {
    char* made = REAL(mkdtemp)(pattern);
    LogMade("mkdtemp", AT_FDCWD, pattern, made == nullptr ? -1 : 0);
    return made;
}

// Modes, owners and times: a file opened only for reading can still be
// changed through these.
int chmod(const char* path, mode_t mode) {
    Log("chmod", "", AT_FDCWD, path);
    return REAL(chmod)(path, mode);
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
    Log("fchmodat", "", dirfd, path);
    return REAL(fchmodat)(dirfd, path, mode, flags);
}

int fchmod(int fd, mode_t mode) {
    LogFd("fchmod", "", fd);
    return REAL(fchmod)(fd, mode);
}

int chown(const char* path, uid_t owner, gid_t group) {
    Log("chown", "", AT_FDCWD, path);
    return REAL(chown)(path, owner, group);
}

int lchown(const char* path, uid_t owner, gid_t group) {
    Log("lchown", "", AT_FDCWD, path);
    return REAL(lchown)(path, owner, group);
}

int fchownat(int dirfd, const char* path, uid_t owner, gid_t group, int flags) {
    Log("fchownat", "", dirfd, path);
    return REAL(fchownat)(dirfd, path, owner, group, flags);
}

int fchown(int fd, uid_t owner, gid_t group) {
    LogFd("fchown", "", fd);
    return REAL(fchown)(fd, owner, group);
}

int utime(const char* path, const struct utimbuf* times) {
    Log("utime", "", AT_FDCWD, path);
    return REAL(utime)(path, times);
}

int utimes(const char* path, const struct timeval times[2]) {
    Log("utimes", "", AT_FDCWD, path);
    return REAL(utimes)(path, times);
}

int lutimes(const char* path, const struct timeval times[2]) {
    Log("lutimes", "", AT_FDCWD, path);
    return REAL(lutimes)(path, times);
}

// Without a path it acts on dirfd itself: the kernel takes a null path
// although the header declares it never null.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnonnull-compare"
int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags) {
    if (path == nullptr) {
        LogFd("utimensat", "", dirfd);
    } else {
        Log("utimensat", "", dirfd, path);
    }
    return REAL(utimensat)(dirfd, path, times, flags);
}
#pragma GCC diagnostic pop

int futimens(int fd, const struct timespec times[2]) {
    LogFd("futimens", "", fd);
    return REAL(futimens)(fd, times);
}

int futimes(int fd, const struct timeval times[2]) {
    LogFd("futimes", "", fd);
    return REAL(futimes)(fd, times);
}

}  // extern "C"
