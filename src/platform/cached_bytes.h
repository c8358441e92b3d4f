// Bytes of an image the page cache already holds, looked at where they lie:
// a scan that reads every sector then costs no copy, and since nothing has
// to come from the device, no wait on it either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velmora::platform {

class CachedBytes {
public:
    // length bytes of fd from offset, mapped read-only, when every page of
    // them is in the page cache now; nullopt otherwise (the caller reads).
    // The range must lie inside the file.
    static std::optional<CachedBytes> MapResident(int fd, uint64_t offset, size_t length);
    // Bytes held in memory by the caller, outliving the view.
    static CachedBytes InMemory(std::span<const uint8_t> bytes) { return CachedBytes(bytes, nullptr, 0); }

    ~CachedBytes();
    CachedBytes(CachedBytes&& other) noexcept;
    CachedBytes& operator=(CachedBytes&& other) noexcept;
    CachedBytes(const CachedBytes&) = delete;
    CachedBytes& operator=(const CachedBytes&) = delete;

    std::span<const uint8_t> Bytes() const { return bytes_; }

    // Runs look(), which may read Bytes(). A page of a mapping can still
    // fault (the file shrank, or the kernel dropped the page and then failed
    // to read it again): look() is then abandoned where it was, and false
    // returned. So look() must hold no object that needs destroying and take
    // no lock while it reads the bytes; what it wrote is to be discarded.
    template <class Look>
    bool Visit(Look& look) const noexcept {
        return VisitWith([](void* context) { (*static_cast<Look*>(context))(); }, &look);
    }

private:
    CachedBytes(std::span<const uint8_t> bytes, void* mapping, size_t mappingLength)
        : bytes_(bytes), mapping_(mapping), mappingLength_(mappingLength) {}
    bool VisitWith(void (*look)(void*), void* context) const noexcept;

    std::span<const uint8_t> bytes_;
    void* mapping_ = nullptr;  // null for bytes in memory
    size_t mappingLength_ = 0;
};

}  // namespace velmora::platform
