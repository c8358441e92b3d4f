/*
 * Selects the backend through an environment variable and puts the earlier state back when the
 * scope ends.
 */
#include "support/timed_backend.h"

#include <cstdlib>

namespace velmora::test {
namespace {

constexpr const char* kVariable = "VELMORA_NO_IO_URING";

}  // namespace

std::string TimedBackendName(const ::testing::TestParamInfo<TimedBackend>& info) {
    return info.param == TimedBackend::kIoUring ? "IoUring" : "Threads";
}

TimedBackendScope::TimedBackendScope(TimedBackend backend) {
    // An empty optional means the variable was unset; the destructor then unsets it again, while a
    // variable set to an empty text gets that text back.
    if (const char* value = std::getenv(kVariable)) saved_ = value;
    if (backend == TimedBackend::kThreads)
        ::setenv(kVariable, "1", 1);
    else
        ::unsetenv(kVariable);
}

TimedBackendScope::~TimedBackendScope() {
    if (saved_)
        ::setenv(kVariable, saved_->c_str(), 1);
    else
        ::unsetenv(kVariable);
}

}  // namespace velmora::test
