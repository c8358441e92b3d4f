#include "disk/lvm_label.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "disk/byte_view.h"

namespace velmora {
namespace {

constexpr auto npos = std::string_view::npos;

// Real metadata texts stay far below this; the cap bounds what a damaged
// length can make us allocate and read.
constexpr uint64_t kMaxTextBytes = 16u << 20;
// Sub-blocks taken from one "physical_volumes" or "logical_volumes" block, so
// that a text of tiny blocks cannot make millions of records.
constexpr size_t kMaxSubBlocks = 65536;

// text[begin, end); empty when the range is reversed or runs past the text.
std::string_view Slice(std::string_view text, size_t begin, size_t end) {
    if (begin > end || end > text.size()) return {};
    return text.substr(begin, end - begin);
}

std::string_view ValueOf(std::string_view text, std::string_view key) {
    size_t at = text.find(key);
    if (at == npos) return {};
    if (key == "stripes") {
        size_t open = text.find('[', at);
        size_t close = text.find(']', at);
        if (open == npos || close == npos) return {};
        return Slice(text, open + 1, close);
    }
    size_t lineEnd = text.find('\n', at);
    if (lineEnd == npos) return {};
    std::string_view line = Slice(text, at, lineEnd);
    size_t equals = line.find('=');
    if (equals == npos) return {};
    // The blank after '=' is skipped unseen.
    return Slice(line, equals + 2, line.size());
}

// Length of the block that starts the text, 0 when there is none.
size_t BlockLength(std::string_view text) {
    size_t open = text.find('{');
    if (open == npos) return 0;
    size_t depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '{') {
            ++depth;
        } else if (text[i] == '}' && --depth == 0) {
            return i + 1;
        }
    }
    return 0;
}

// The leading decimal number after blanks; 0 for anything else, also for a
// number that does not fit T.
template <typename T>
T Number(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t\n\v\f\r");
    if (begin == npos) return 0;
    T value = 0;
    auto [end, error] = std::from_chars(text.data() + begin, text.data() + text.size(), value);
    return error == std::errc() ? value : 0;
}

std::string WithoutHyphens(std::string_view text) {
    std::string result(text);
    std::erase(result, '-');
    return result;
}

// The metadata text the first metadata area points at, read in whole 512-byte
// sectors and cut at its first NUL.
std::string ReadMetadataText(ByteView label, const platform::DeviceHandle& device, uint32_t blockSize) {
    uint64_t areaOffset = label.U64(104);
    uint64_t areaSize = label.U64(112);
    auto header = device.ReadBytes(areaOffset, blockSize);
    ByteView areaHeader(header);
    uint64_t textStart = 0;
    if (__builtin_add_overflow(areaOffset, areaHeader.U64(40), &textStart)) return {};
    uint64_t length = std::min({uint64_t{areaHeader.U32(48)}, areaSize, kMaxTextBytes});
    length = (length + 511) / 512 * 512;
    std::vector<uint8_t> bytes(length + 1, 0);
    device.ReadAt(textStart, std::span(bytes).first(length));
    const char* text = reinterpret_cast<const char*>(bytes.data());
    return std::string(text, std::strlen(text));
}

// Hands each sub-block of the block that starts at the first occurrence of
// name to visit, in order.
template <typename Visit>
void ForEachSubBlock(std::string_view text, std::string_view name, Visit visit) {
    size_t at = text.find(name);
    if (at == npos) return;
    std::string_view outer = text.substr(at, BlockLength(text.substr(at)));
    size_t open = outer.find('{');
    if (open == npos) return;
    std::string_view rest = outer.substr(open + 1);
    for (size_t count = 0; count < kMaxSubBlocks; ++count) {
        size_t length = BlockLength(rest);
        if (length == 0) return;
        visit(rest.substr(0, length));
        rest.remove_prefix(length);
    }
}

// Physical volume names (as the stripes lists give them) to their ids.
using PvNames = std::map<std::string, std::string, std::less<>>;

// A block reads "\n\nNAME {": the two line ends and the blank go.
void ReadPhysicalVolume(std::string_view block, DiskEntry& disk, PvNames& names) {
    size_t open = block.find('{');
    std::string name(open == 0 ? std::string_view() : Slice(block, 2, open - 1));
    std::string_view quoted = ValueOf(block, "id");
    std::string id(quoted.size() < 2 ? std::string_view() : quoted.substr(1, quoted.size() - 2));
    if (id == disk.memberDiskId || WithoutHyphens(id) == disk.memberDiskId) {
        disk.devSize = Number<uint64_t>(ValueOf(block, "dev_size"));
        disk.peStart = Number<uint64_t>(ValueOf(block, "pe_start"));
        disk.peCount = Number<uint32_t>(ValueOf(block, "pe_count"));
    }
    names.emplace(std::move(name), std::move(id));
}

LvmSegment ReadSegment(std::string_view block, const PvNames& names) {
    LvmSegment segment;
    segment.startExtent = Number<uint32_t>(ValueOf(block, "start_extent"));
    segment.extentCount = Number<uint32_t>(ValueOf(block, "extent_count"));
    segment.stripeCount = Number<uint32_t>(ValueOf(block, "stripe_count"));
    // Only the first stripe is kept: "\n\"NAME\", EXTENT".
    std::string_view stripes = ValueOf(block, "stripes");
    size_t comma = stripes.find(',');
    if (comma != npos && comma > 0) {
        auto name = Slice(stripes, 2, comma - 1);
        segment.pvStartExtent = Number<uint64_t>(stripes.substr(comma + 1));
        if (auto it = names.find(name); it != names.end()) segment.pvId = it->second;
    }
    return segment;
}

void ReadLogicalVolume(std::string_view block, DiskEntry& disk, const PvNames& names) {
    LvmLogicalVolume volume;
    size_t open = block.find('{');
    // The text before "NAME {" starts with the blank lines between blocks:
    // they are no part of the name (and would break line-based files).
    std::string_view name = open > 0 ? block.substr(0, open - 1) : std::string_view();
    name.remove_prefix(std::min(name.find_first_not_of("\r\n\t "), name.size()));
    volume.lvName = name;
    volume.segmentCount = Number<uint32_t>(ValueOf(block, "segment_count"));
    // Each segment is looked for behind the one before, so the walk reads the
    // block once however many segments it claims.
    size_t from = open + 1;
    for (uint64_t i = 1; i <= volume.segmentCount; ++i) {
        size_t at = block.find("segment" + std::to_string(i), from);
        if (at == npos) break;
        size_t length = BlockLength(block.substr(at));
        if (length == 0) break;
        LvmSegment segment = ReadSegment(block.substr(at, length), names);
        uint64_t sectors = uint64_t{segment.extentCount} * disk.extentSize;
        if (__builtin_add_overflow(volume.lvSectors, sectors, &volume.lvSectors)) {
            volume.lvSectors = std::numeric_limits<uint64_t>::max();
        }
        volume.segments.push_back(std::move(segment));
        from = at + length;
    }
    disk.logicalVolumes.push_back(std::move(volume));
}

}  // namespace

std::string LvmValue(std::string_view text, std::string_view key) { return std::string(ValueOf(text, key)); }

std::string LvmBlock(std::string_view text) { return std::string(text.substr(0, BlockLength(text))); }

bool ReadLvmLabel(std::span<const uint8_t> labelSector, const platform::DeviceHandle& device, DiskEntry& disk) {
    ByteView label(labelSector);
    if (!label.Matches(0, "LABELONE")) return false;
    auto id = label.Sub(32, 32);
    disk.memberDiskId.assign(id.begin(), std::find(id.begin(), id.end(), uint8_t{0}));

    std::string text = ReadMetadataText(label, device, disk.blockSize);
    disk.groupId = LvmValue(text, "id");
    disk.extentSize = Number<uint32_t>(ValueOf(text, "extent_size"));
    PvNames names;
    ForEachSubBlock(text, "physical_volumes", [&](std::string_view block) { ReadPhysicalVolume(block, disk, names); });
    ForEachSubBlock(text, "logical_volumes", [&](std::string_view block) { ReadLogicalVolume(block, disk, names); });
    return true;
}

}  // namespace velmora
