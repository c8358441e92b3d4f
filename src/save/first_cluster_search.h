// Finding the real start of a deleted FAT file. FAT32 deletion clears the
// upper 16 bits of the first cluster, so on a volume with clusters above
// 65535 every upper half up to its cluster count is a candidate. A file of a
// well-known type keeps each candidate that begins with the type's signature;
// a file of any other type takes the one candidate its FAT and its folder
// speak for.
#pragma once

#include <optional>
#include <string>

#include "save/fat_save.h"
#include "save/volume_copy.h"

namespace velmora {

// file is the already created output for path; the first match fills it,
// later matches go to numbered names beside it (name.jpg0.jpg, ...). file is
// left open, empty when nothing matched. The first match's copy: nothing
// written when nothing matched.
CopyOutcome SearchFirstCluster(FatSaveContext& save, platform::OutputFile& file, const std::string& path,
                        const std::string& extension, const FatNode& node);

// The first cluster of a deleted file, told apart from its other candidates
// by evidence that holds for any type: with the FAT loaded, the candidate is
// free, as deletion leaves it, and the free clusters from it to the volume's
// end hold the file's size (later files may lie among them); without it, the
// clusters its size needs lie inside the volume.
// Of those candidates the one nearest the parent folder's cluster or a
// sibling's wins, the lower on a tie. nullopt when no candidate has that
// evidence. An entry that has no other candidate (a volume of at most 65536
// clusters, an upper half that was kept) keeps its stored first cluster.
std::optional<uint32_t> DeletedFileStart(const PartitionEntry& partition, const FatNode& node);

}  // namespace velmora
