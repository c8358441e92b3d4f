// Sectors the device handles could not read, kept for the front end to
// report once an operation is over: the engines read unreadable sectors as
// zeros and go on, but the user is told exactly what was missing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmora::platform {

enum class ReadFaultCause : uint8_t {
    kUnreadable,  // the device reported an error
    kStalled,     // the device did not answer within the bound
    kPastEnd,     // the data ends before the range (a truncated image)
    kMissing,     // no device to read from (a member of a volume is absent)
};

// "I/O error", "no answer", "past the end", "member missing".
const char* ReadFaultCauseText(ReadFaultCause cause);
// Why a read that stopped short with this errno value (0: the data ended) did.
ReadFaultCause ReadFaultCauseOf(int error);

// A run of 512-byte sectors of one device.
struct ReadFault {
    std::string device;
    uint64_t firstSector = 0;
    uint64_t sectorCount = 0;
    ReadFaultCause cause = ReadFaultCause::kUnreadable;
};

// Thread-safe. Byte ranges are widened to whole sectors; runs that touch are
// joined.
void RecordReadFault(const std::string& device, uint64_t offset, uint64_t length, ReadFaultCause cause);
// What was recorded since the last call, by device and sector; the record is
// emptied.
std::vector<ReadFault> TakeReadFaults();

// While it lives, each fault recorded on the thread that made it is also
// handed to it, as recorded (widened, not joined), so that an operation can
// show its bad ranges as they are met. Watches nest: the newest one hears.
class ReadFaultWatch {
public:
    explicit ReadFaultWatch(std::function<void(const ReadFault&)> onFault);
    ~ReadFaultWatch();
    ReadFaultWatch(const ReadFaultWatch&) = delete;
    ReadFaultWatch& operator=(const ReadFaultWatch&) = delete;

private:
    friend void RecordReadFault(const std::string&, uint64_t, uint64_t, ReadFaultCause);
    std::function<void(const ReadFault&)> onFault_;
    ReadFaultWatch* outer_;
};

}  // namespace velmora::platform
