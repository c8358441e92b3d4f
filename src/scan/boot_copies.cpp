#include "scan/boot_copies.h"

#include <array>

#include "disk/boot_sectors.h"
#include "disk/byte_view.h"

namespace velmora {

BootVolumeStart StartOfBootSector(uint64_t x, std::span<const uint8_t> boot, FsKind kind, const ReadSectorFn& read) {
    const bool exfat = kind == fs_kind::kExfat;
    ByteView b(boot);
    // A FAT32 boot sector names its copy's place; 6 is the only one in use.
    const bool fat32Copy = b.U16(50) == kFat32BackupBootSector;
    const uint64_t copy = exfat ? ExfatBackupOffset(boot) : fat32Copy ? Fat32BackupOffset(boot) : 0;
    // FAT fields count the volume's own sectors.
    const uint64_t factor = exfat ? 1 : BootSectorBytes(boot) / kSectorSize;
    const uint64_t fatOffset = exfat ? ExfatFatOffset(boot) : b.U16(14) * factor;
    const uint64_t recorded = exfat ? ExfatPartitionOffset(boot) : b.U32(28) * factor;
    auto fatAt = [&](uint64_t start) {
        std::array<uint8_t, 512> sector{};
        read(start + fatOffset, sector);
        return exfat ? IsExfatTableStart(sector) : IsFat32TableStart(sector);
    };
    const bool mayBeCopy = copy != 0 && x >= copy;
    const bool asPrimary = fatAt(x);
    const bool asCopy = mayBeCopy && fatAt(x - copy);
    // Where the layout does not decide, the recorded start does.
    if (asCopy != asPrimary) return {asCopy ? x - copy : x, true};
    return {mayBeCopy && recorded == x - copy ? x - copy : x, asPrimary};
}

}  // namespace velmora
