#include "platform/stop_signals.h"

#include <signal.h>

namespace velmora::platform {
namespace {

std::atomic<bool> stopSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler may only touch a lock-free flag");

void OnStopSignal(int signal) {
    if (stopSignalled.exchange(true)) {
        // The second signal: the default action ends the process as the
        // signal's own, which the shell reports as such (130 for SIGINT).
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
        ::raise(signal);
    }
}

}  // namespace

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes in progress restart; the operation sees the flag at
    // its next check.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

const std::atomic<bool>& StopSignalFlag() { return stopSignalled; }

}  // namespace velmora::platform
