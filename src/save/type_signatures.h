// Recognising the start of a file of a well-known type by its first bytes,
// for deleted FAT files whose first cluster number may have lost its upper
// half.
#pragma once

#include <cstdint>
#include <string_view>

#include "disk/byte_view.h"
#include "save/save_options.h"

namespace velmora {

// Whether extension (lower case) is tried by the first-cluster search: 14
// types for the single save, jpg, jpeg, doc, ppt and xls for the batch save.
bool IsTypedExtension(std::string_view extension, SaveFamily family);

// Whether cluster, the candidate first cluster of a file of size bytes with
// that extension, begins as such a file does. The batch save knows only the
// JPEG and compound-document rows.
bool MatchesTypeSignature(std::string_view extension, ByteView cluster, uint64_t size, SaveFamily family);

}  // namespace velmora
