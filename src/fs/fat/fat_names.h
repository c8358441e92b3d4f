// Names and classes of FAT directory entries.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velmora {

constexpr size_t kDirEntrySize = 32;
constexpr uint8_t kDeletedMark = 0xE5;
constexpr uint8_t kLongNameAttribute = 0x0F;

enum class EntryClass { kFile, kFolder, kLongName, kOther };

EntryClass ClassOfAttribute(uint8_t attribute);

// 8.3 names are read in the OEM code page, a first byte 0x05 as the 0xE5 it
// stands for, each part in lower case when its case bit in byte 12 is set.

// Base name without trailing blanks, then "." and the three extension bytes
// as stored when any of them is not blank.
std::string ShortFileName(std::span<const uint8_t, kDirEntrySize> entry);
// The eleven name bytes without trailing blanks; "?" for a deleted folder
// whose name is gone.
std::string ShortFolderName(std::span<const uint8_t, kDirEntrySize> entry);

// The sum of the eleven stored name bytes that the long-name entries of this
// short entry carry in their byte 13.
uint8_t ShortNameChecksum(std::span<const uint8_t, kDirEntrySize> entry);

// The name of consecutive long-name entries as they stand in the directory
// (the last part of the name comes first). A character that cannot be
// converted becomes '?'; cut at 511 bytes.
std::string LongName(std::span<const uint8_t> entries);

}  // namespace velmora
