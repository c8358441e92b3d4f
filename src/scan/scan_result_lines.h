// The line grammar the scan result file's writer and reader share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::scan_lines {

inline constexpr std::string_view kPartitionMarker = "-----partition-----";
inline constexpr std::string_view kLogicalVolumeMarker = "-----Logical_Volumes-----";
inline constexpr std::string_view kSegmentMarker = "-----Segment-----";
// Found files that are fragmented or may be: after the disk's fields, before
// the first partition, where readers that do not know the marker skip every
// line up to the next record. A count, then a line per file:
// "start,possibly fragmented (0 or 1)[,sector,sectors]..." with its pieces.
inline constexpr std::string_view kFoundPiecesMarker = "-----Found_File_Pieces-----";
// Pieces of one found file beyond these are no file's.
inline constexpr size_t kMaxFoundPieces = 4096;

// Larger files are refused unread: even a disk full of carved files stays far below.
inline constexpr uint64_t kMaxFileBytes = 256ull << 20;

// text as one line of the file: a CR or LF inside would shift every line after it.
inline std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = '$';
    }
    return line;
}

}  // namespace velmora::scan_lines
