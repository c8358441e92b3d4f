// The line grammar the scan result file's writer and reader share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::scan_lines {

inline constexpr std::string_view kPartitionMarker = "-----partition-----";
inline constexpr std::string_view kLogicalVolumeMarker = "-----Logical_Volumes-----";
inline constexpr std::string_view kSegmentMarker = "-----Segment-----";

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
