/*
 * Tells whether a cluster begins like a file of a given extension. MatchesTypeSignature first asks
 * IsTypedExtension whether the save family tries that extension, then runs the check for its type.
 * The compound-document and AVI checks also compare a number stored in the cluster with the file's
 * size, so the caller must pass the real size.
 */
#include "save/type_signatures.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace velmora {
namespace {

// The order matters: the batch save uses the first kBatchTypedExtensions entries, so its types
// must stay in front.
constexpr std::array<std::string_view, 14> kTypedExtensions = {
    "jpg", "jpeg", "doc", "ppt", "xls", "pdf", "mpeg", "avi", "mp4", "zip", "docx", "pptx", "xlsx", "rar"};
constexpr size_t kBatchTypedExtensions = 5;

bool OneOf(std::string_view extension, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), extension) != list.end();
}

// Each byte is checked with Holds before it is read, so a cluster that is too short gives false.
bool Bytes(ByteView cluster, uint64_t offset, std::initializer_list<uint8_t> bytes) {
    uint64_t i = offset;
    for (uint8_t b : bytes)
        if (!cluster.Holds(i, 1) || cluster.U8(i++) != b) return false;
    return true;
}

// The name of a zip archive's first entry is "[Content_Types].xml" in the
// office formats.
bool FirstZipEntryIsContentTypes(ByteView cluster) { return cluster.Matches(30, "[Content_Types].xml"); }

bool MatchesJpeg(ByteView c) { return Bytes(c, 0, {0xFF, 0xD8, 0xFF}) && (c.Matches(6, "JFIF") || c.Matches(6, "Exif")); }

// The compound document's 32-bit count at 44 (its FAT sectors) bounds the
// size: (N - 1) x 65536 < size <= N x 65536.
bool MatchesCompoundDocument(ByteView c, uint64_t size) {
    if (!Bytes(c, 0, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return false;
    // Signed arithmetic keeps n - 1 from wrapping when the count is 0. A count of 2 accepts sizes
    // from 65537 to 131072.
    int64_t n = c.U32(44);
    int64_t s = static_cast<int64_t>(size);
    return (n - 1) * 65536 < s && s <= n * 65536;
}

bool MatchesMpeg(ByteView c) {
    if (!Bytes(c, 0, {0x00, 0x00, 0x01, 0xBA})) return false;
    // The byte at 4 decides where the next start code is expected: at 12 after 0x21, at 14 after
    // 0x44.
    return (c.U8(4) == 0x21 && Bytes(c, 12, {0x00, 0x00, 0x01, 0xBB})) ||
           (c.U8(4) == 0x44 && Bytes(c, 14, {0x00, 0x00, 0x01, 0xBB}));
}

// The RIFF length at 4 is the file size less 8, give or take a sector.
bool MatchesAvi(ByteView c, uint64_t size) {
    if (!c.Matches(0, "RIFF") || !c.Matches(8, "AVI ") || !c.Matches(12, "LIST")) return false;
    int64_t length = c.U32(4);
    // For a size of 10000, lengths from 9477 to 10499 pass.
    return std::llabs(length - static_cast<int64_t>(size) + 12) < 512;
}

}  // namespace

bool IsTypedExtension(std::string_view extension, SaveFamily family) {
    size_t count = family == SaveFamily::kBatch ? kBatchTypedExtensions : kTypedExtensions.size();
    // Not found means the end of the family's prefix, not of the whole array.
    return std::find(kTypedExtensions.begin(), kTypedExtensions.begin() + count, extension) !=
           kTypedExtensions.begin() + count;
}

bool MatchesTypeSignature(std::string_view x, ByteView c, uint64_t size, SaveFamily family) {
    // Without this test a batch save would also match the later rows, such as pdf.
    if (!IsTypedExtension(x, family)) return false;
    if (OneOf(x, {"jpg", "jpeg"})) return MatchesJpeg(c);
    if (OneOf(x, {"doc", "ppt", "xls"})) return MatchesCompoundDocument(c, size);
    if (x == "pdf") return c.Matches(0, "%PDF") && c.Matches(4, "-1");
    if (x == "mpeg") return MatchesMpeg(c);
    if (x == "avi") return MatchesAvi(c, size);
    if (x == "mp4") return c.Matches(4, "ftyp");
    // Zip and office files share these four bytes; the first entry's name tells them apart, so no
    // cluster matches both.
    if (x == "zip") return Bytes(c, 0, {0x50, 0x4B, 0x03, 0x04}) && !FirstZipEntryIsContentTypes(c);
    if (OneOf(x, {"docx", "pptx", "xlsx"})) return Bytes(c, 0, {0x50, 0x4B, 0x03, 0x04}) && FirstZipEntryIsContentTypes(c);
    return x == "rar" && c.Matches(0, "Rar!") && Bytes(c, 4, {0x1A, 0x07, 0x00});
}

}  // namespace velmora
