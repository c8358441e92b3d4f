// A file whose attributes do not fit in one MFT record: its base record's
// $ATTRIBUTE_LIST, stored in the record or in clusters of its own, names the
// extension records that hold the rest (more pieces of a fragmented $DATA,
// its $FILE_NAME, named streams).
#pragma once

#include "disk/disk_model.h"
#include "disk/volume_reader.h"
#include "fs/ntfs/mft_record.h"

namespace velmora {

// Takes into info (a base record already taken with TakeMftAttributes in
// mode, refs what it said of its list) the attributes of every extension
// record its list names, each once, then assembles its streams. A record is
// taken only while it still names info's record as its base; the pieces of
// data the list places in one that does not, and a list that is damaged or
// too long, leave their streams named incomplete. Records are found through
// mft.
void MergeExtensionRecords(const VolumeReader& reader, const PartitionEntry& partition, const MftLayout& mft,
                           const AttributeListRefs& refs, RecordParse mode, MftRecordInfo& info);

}  // namespace velmora
