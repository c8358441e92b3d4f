// Standard output gathered into large blocks: a listing writes millions of
// small pieces, and a stream or stdio call for each costs more than making
// them.
#pragma once

#include <rapidjson/stringbuffer.h>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace velmora::cli {

class StdoutBlocks {
public:
    static constexpr size_t kBlockBytes = 1 << 20;

    StdoutBlocks() = default;
    StdoutBlocks(const StdoutBlocks&) = delete;
    StdoutBlocks& operator=(const StdoutBlocks&) = delete;
    ~StdoutBlocks() { Drain(); }

    // Where RapidJSON's writer puts what it writes.
    rapidjson::StringBuffer& Buffer() { return buffer_; }

    void Append(std::string_view text) {
        if (!text.empty()) std::memcpy(buffer_.Push(text.size()), text.data(), text.size());
    }

    // Writes what is gathered once it fills a block.
    void Pass() {
        if (buffer_.GetSize() >= kBlockBytes) Drain();
    }
    // Writes all that is gathered. Standard output's own stdio buffer comes
    // after: std::cout, synchronised with stdio, writes through the same.
    void Drain() {
        if (buffer_.GetSize() == 0) return;
        std::fwrite(buffer_.GetString(), 1, buffer_.GetSize(), stdout);
        buffer_.Clear();
    }

private:
    rapidjson::StringBuffer buffer_;
};

}  // namespace velmora::cli
