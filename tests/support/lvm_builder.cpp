/*
 * Lays out a disk image with a label in its second sector, and a metadata area whose header gives
 * the place and length of the text.
 */
#include "support/lvm_builder.h"

#include <algorithm>

namespace velmora::test {

// A disk without a boot signature whose second sector is an LVM2 label.
DiskImage MakePhysicalVolume(std::string_view text, const LvmAreaLayout& layout, std::string_view labelId) {
    uint64_t textAt = layout.areaOffset + layout.textOffset;
    // An offset of 1 GiB or more is still stored, but its text is not, so the image stays at 4096
    // sectors.
    bool inside = layout.areaOffset < (1u << 30) && layout.textOffset < (1u << 30);
    DiskImage image(std::max<uint64_t>(4096, inside ? (textAt + text.size()) / 512 + 1 : 0));
    image.PutText(512, "LABELONE");
    image.PutText(512 + 24, "LVM2 001");
    image.PutText(512 + 32, labelId);
    image.Put64(512 + 104, layout.areaOffset);
    image.Put64(512 + 112, layout.areaSize);
    if (layout.areaOffset <= image.sizeBytes() - 52) {
        image.Put64(layout.areaOffset + 40, layout.textOffset);
        image.Put32(layout.areaOffset + 48, layout.textLength.value_or(static_cast<uint32_t>(text.size())));
    }
    if (inside) image.PutText(textAt, text);
    return image;
}
}  // namespace velmora::test
