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

// Base name without trailing blanks, then "." and the three extension bytes
// as stored when any of them is not blank.
std::string ShortFileName(std::span<const uint8_t, kDirEntrySize> entry);
// The eleven name bytes without trailing blanks; "?" for a deleted folder
// whose name is gone.
std::string ShortFolderName(std::span<const uint8_t, kDirEntrySize> entry);

// The name of consecutive long-name entries as they stand in the directory
// (the last part of the name comes first). A character that cannot be
// converted becomes '?'; cut at 511 bytes.
std::string LongName(std::span<const uint8_t> entries);

}  // namespace velmora
