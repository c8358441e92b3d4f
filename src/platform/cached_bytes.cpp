#include "platform/cached_bytes.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <csignal>
#include <mutex>
#include <utility>
#include <sys/mman.h>
#include <unistd.h>

namespace velmora::platform {
namespace {

// The mapping a thread is visiting, and where a fault inside it returns to.
struct VisitFrame {
    const uint8_t* begin;
    const uint8_t* end;
    sigjmp_buf resume;
};

thread_local VisitFrame* tVisit = nullptr;
struct sigaction gEarlierBusHandler {};
std::once_flag gBusHandlerInstalled;

void OnBusError(int signal, siginfo_t* info, void* context) {
    VisitFrame* frame = tVisit;
    const auto* at = static_cast<const uint8_t*>(info->si_addr);
    if (frame != nullptr && at >= frame->begin && at < frame->end) siglongjmp(frame->resume, 1);
    // Not a fault of ours: whoever handled it before does, or the default
    // ends the process when the faulting access runs again.
    const struct sigaction& earlier = gEarlierBusHandler;
    if ((earlier.sa_flags & SA_SIGINFO) != 0 && earlier.sa_sigaction != nullptr) {
        earlier.sa_sigaction(signal, info, context);
    } else if ((earlier.sa_flags & SA_SIGINFO) == 0 && earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN) {
        earlier.sa_handler(signal);
    } else {
        ::signal(SIGBUS, SIG_DFL);
    }
}

void InstallBusHandler() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // Not blocked while handled: the jump back does not restore the mask.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &gEarlierBusHandler);
}

size_t PageSize() {
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

std::optional<CachedBytes> CachedBytes::MapResident(int fd, uint64_t offset, size_t length) {
    if (length == 0) return std::nullopt;
    const size_t page = PageSize();
    const uint64_t start = offset - offset % page;
    const size_t lead = static_cast<size_t>(offset - start);
    const size_t mappingLength = lead + length;
    void* mapping = ::mmap(nullptr, mappingLength, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(start));
    if (mapping == MAP_FAILED) return std::nullopt;
    bool all = true;
    std::array<unsigned char, 1024> resident;
    for (size_t done = 0; all && done < mappingLength;) {
        size_t pages = std::min(resident.size(), (mappingLength - done + page - 1) / page);
        size_t bytes = std::min(pages * page, mappingLength - done);
        all = ::mincore(static_cast<uint8_t*>(mapping) + done, bytes, resident.data()) == 0;
        for (size_t i = 0; all && i < pages; ++i) all = (resident[i] & 1) != 0;
        done += bytes;
    }
    if (!all) {
        ::munmap(mapping, mappingLength);
        return std::nullopt;
    }
    // The page tables at once, which costs less than faulting them in a few
    // pages at a time; no read, since every page is there. Older kernels
    // refuse, and the pages then fault in as they are touched.
    ::madvise(mapping, mappingLength, MADV_POPULATE_READ);
    return CachedBytes(std::span(static_cast<const uint8_t*>(mapping) + lead, length), mapping, mappingLength);
}

CachedBytes::~CachedBytes() {
    if (mapping_ != nullptr) ::munmap(mapping_, mappingLength_);
}

CachedBytes::CachedBytes(CachedBytes&& other) noexcept
    : bytes_(std::exchange(other.bytes_, {})),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mappingLength_(std::exchange(other.mappingLength_, 0)) {}

CachedBytes& CachedBytes::operator=(CachedBytes&& other) noexcept {
    if (this != &other) {
        if (mapping_ != nullptr) ::munmap(mapping_, mappingLength_);
        bytes_ = std::exchange(other.bytes_, {});
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappingLength_ = std::exchange(other.mappingLength_, 0);
    }
    return *this;
}

bool CachedBytes::VisitWith(void (*look)(void*), void* context) const noexcept {
    if (mapping_ == nullptr) {
        look(context);
        return true;
    }
    std::call_once(gBusHandlerInstalled, InstallBusHandler);
    VisitFrame frame;
    frame.begin = static_cast<const uint8_t*>(mapping_);
    frame.end = frame.begin + mappingLength_;
    VisitFrame* const outer = tVisit;
    if (sigsetjmp(frame.resume, 0) != 0) {
        tVisit = outer;
        return false;
    }
    tVisit = &frame;
    look(context);
    tVisit = outer;
    return true;
}

}  // namespace velmora::platform
