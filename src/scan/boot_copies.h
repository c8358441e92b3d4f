// FAT32 and exFAT volumes keep a copy of their boot sector a few sectors in,
// identical to the primary: a scan that meets one must tell which it is, so
// that a volume whose primary is gone is found at its start, and one whose
// primary is intact is found once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "disk/disk_model.h"

namespace velmora {

// Fills the buffer with the 512 bytes at an absolute sector (zeros where
// nothing can be read).
using ReadSectorFn = std::function<void(uint64_t sector, std::span<uint8_t> into)>;

struct BootVolumeStart {
    uint64_t start = 0;
    // The first FAT lies where the boot sector read as from start says.
    bool fatInPlace = false;
};

// The start of the kFat32 or kExfat volume whose boot sector passed its test
// at sector x: x − the copy's offset when the sector is the copy (its first
// FAT lies where the copy's fields put it, counted from the primary's place,
// or else the volume records that place as its start), x otherwise.
BootVolumeStart StartOfBootSector(uint64_t x, std::span<const uint8_t> boot, FsKind kind, const ReadSectorFn& read);

}  // namespace velmora
