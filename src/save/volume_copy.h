// Copying a byte range of a volume into an output file.
#pragma once

#include <cstdint>

#include "disk/volume_reader.h"
#include "platform/output_file.h"
#include "save/save_progress.h"

namespace velmora {

// Bytes moved by one read of a copy: small enough that the buffer stays in
// the processor's cache between the read and the write, which doubles the
// rate of cached copies against 10 MiB pieces.
constexpr uint64_t kCopyPieceBytes = 256ull << 10;

// What a copy reads from: positions below `end` of reader.
struct CopySource {
    const VolumeReader& reader;
    uint64_t end = UINT64_MAX;
};

struct CopyOutcome {
    uint64_t written = 0;
    bool writeFailed = false;
    uint64_t unread = 0;  // bytes written as zeros because they could not be read
};

// Copies length bytes from position on into file at fileOffset, piece by
// piece. Each piece is written whole at its own offset from its zeroed
// buffer, so an unreadable piece leaves zeros in place and never shifts what
// follows; what could not be read is counted in unread. Stops at the
// source's end or the reader's End() (written then falls short of length),
// when the stop flag is set after a piece, or at a write error. fileSize is
// the whole file's, for progress.
CopyOutcome CopyVolumeRange(const CopySource& source, uint64_t position, uint64_t length, platform::OutputFile& file,
                            uint64_t fileOffset, uint64_t fileSize, SaveProgress& progress);

}  // namespace velmora
