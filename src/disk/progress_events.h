// What an engine reports while it runs, typed, so that a window can show each
// find as it happens (a row per volume, file or bad range) and word the status
// in its own language: the engines build no text for the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "disk/disk_model.h"
#include "platform/read_faults.h"

namespace velmora {

enum class StatusId : uint8_t {
    kNone,             // no status
    kItemsFound,       // count: items found (or the MFT record reached)
    kSectorsScanned,   // count: sectors scanned
    kSectorsImaged,    // count: sectors imaged
    kBytesSaved,       // count: bytes saved
    kSavingFiles,      // a save starts
    kVolumeCandidate,  // a volume a lost-partition sweep met: every field of StatusArgs
};

// The values a status is worded with; each status uses those its identifier
// names.
struct StatusArgs {
    uint64_t count = 0;  // for a candidate: its sector count
    FsKind kind = fs_kind::kNone;
    std::string label;
    uint64_t cylinder = 0;
    uint64_t head = 0;
    uint8_t tableLevel = 0;  // 1: primary, else logical
};

struct StatusEvent {
    StatusId id = StatusId::kNone;
    StatusArgs args;
};

// The operation's progress, in the units of its range.
struct ProgressEvent {
    uint64_t position = 0;
    uint64_t maximum = 0;
};

// A volume appended to the disk's partition list: its index there, and what
// a row shows of it (the entry itself belongs to the engine until it ends).
struct VolumeFoundEvent {
    size_t index = 0;
    uint64_t startSector = 0;
    uint64_t sectorCount = 0;
    FsKind kind = fs_kind::kNone;
    std::string label;
};

// A file recognised by its content, added to the disk's found files.
struct FileFoundEvent {
    uint64_t startSector = 0;
    FoundFile file;
};

// A file a save closed: written whole, written with what could be read, or
// not written (then nothing of it stays), with the reason for the last two.
struct FileSavedEvent {
    enum class Outcome : uint8_t { kSaved, kIncomplete, kFailed };
    std::string path;
    Outcome outcome = Outcome::kSaved;
    uint64_t size = 0;
    std::string reason;
};

// A bad range is a platform::ReadFault: sectors of a device that could not be
// delivered, and why.
using EngineEvent =
    std::variant<StatusEvent, ProgressEvent, VolumeFoundEvent, FileFoundEvent, FileSavedEvent, platform::ReadFault>;

class EventSink {
public:
    virtual ~EventSink() = default;
    // Called on the engine's thread; a window queues what it shows.
    virtual void OnEvent(const EngineEvent& event) = 0;
};

// The status worded as the windows show it: the one place where a status
// becomes text.
std::string StatusText(const StatusEvent& status);

}  // namespace velmora
