// The two ways a timed device runs, as a test parameter: io_uring, or worker
// threads forced by VELMORA_NO_IO_URING=1.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora::test {

enum class TimedBackend { kIoUring, kThreads };

// "IoUring" or "Threads", for INSTANTIATE_TEST_SUITE_P.
std::string TimedBackendName(const ::testing::TestParamInfo<TimedBackend>& info);

// Makes the devices made in this scope, and by the programs started in it,
// run the given way; the environment is restored after. io_uring is only
// asked for: where it cannot be set up the threads run still.
class TimedBackendScope {
public:
    explicit TimedBackendScope(TimedBackend backend);
    ~TimedBackendScope();
    TimedBackendScope(const TimedBackendScope&) = delete;
    TimedBackendScope& operator=(const TimedBackendScope&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace velmora::test
