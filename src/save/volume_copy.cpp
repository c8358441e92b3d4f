/*
 * Copies part of a volume into an output file through one reused buffer. Each piece is read,
 * written and reported in turn, and the caller compares written with the length it asked for to
 * see whether the copy fell short.
 */
#include "save/volume_copy.h"

#include <algorithm>
#include <vector>

namespace velmora {

CopyOutcome CopyVolumeRange(const CopySource& source, uint64_t position, uint64_t length, platform::OutputFile& file,
                            uint64_t fileOffset, uint64_t fileSize, SaveProgress& progress) {
    CopyOutcome outcome;
    // A claim past the disk's end would only write zeros the disk cannot back.
    uint64_t end = std::min(source.end, source.reader.End());
    if (position >= end) return outcome;
    // position is below end here, so the subtraction cannot wrap: position 900, length 300 and end
    // 1000 copy 100 bytes.
    length = std::min(length, end - position);
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(length, kCopyPieceBytes)));
    while (outcome.written < length) {
        uint64_t piece = std::min<uint64_t>(buffer.size(), length - outcome.written);
        std::span<uint8_t> bytes(buffer.data(), static_cast<size_t>(piece));
        outcome.unread += source.reader.ReadVolume(position + outcome.written, bytes).MissingBytes();
        if (!file.WriteAt(fileOffset + outcome.written, bytes)) {
            outcome.writeFailed = true;
            break;
        }
        outcome.written += piece;
        progress.Written(piece, fileOffset + outcome.written, fileSize);
        // Tested after the piece is counted, so written matches the file even when stopped.
        if (progress.Stopped()) break;
    }
    return outcome;
}

}  // namespace velmora
