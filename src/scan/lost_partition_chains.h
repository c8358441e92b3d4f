// The table-independent probes that run ahead of either sweep: boot sectors
// followed from one volume to the next, NTFS backup boot sectors followed back
// from the disk's end, and MFTs at the default place 3 GiB into a volume.
#pragma once

#include "scan/lost_partition_disk.h"

namespace velmora::lost {

// From sector 0: each NTFS, FAT32 or FAT16 boot sector in a 2 MiB window
// (whose MFT record or FAT start checks out) is listed, and the window just
// past the volume it claims is searched next, also when the check failed.
void ForwardBootChain(SearchDisk& disk);

// From the disk's end: each NTFS backup boot sector in the 2 MiB before an end
// whose primary and MFT check out is listed, and the 2 MiB before that
// volume's start are searched next.
void BackwardNtfsChain(SearchDisk& disk);

// From sector 0: an MFT whose records 0 and 6 lie 3 GiB past a volume start
// of 63 or 2048 sectors is listed with origin 1, and the probe repeats from
// that volume's end.
void DefaultMftProbe(SearchDisk& disk);

}  // namespace velmora::lost
