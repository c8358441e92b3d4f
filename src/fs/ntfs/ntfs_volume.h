// An NTFS volume at the record level: its geometry and MFT position from the
// boot sector (or its backup), the MFT's own runs, and reading one record by
// number through them or from the positions a scan-based build found.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "disk/disk_model.h"
#include "disk/volume_reader.h"
#include "fs/ntfs/mft_record.h"
#include "fs/ntfs/ntfs_clusters.h"

namespace velmora {

enum class MftLocation {
    kFound,
    kNoBootSector,  // neither boot sector is NTFS's, nor is record 0 where a scan placed the MFT
    kNoMft,         // a boot sector, but no record 0 where it places the MFT, nor through the mirror
};

// Sets bytesPerSector, sectorsPerCluster and mftStartSector from the boot
// sector or its backup, the record size from the boot sector (or from the
// record at the MFT's start), then the MFT's runs from record 0, probing for
// records beyond a single run. Where the boot sector's MFT position holds no
// record 0, the copy of record 0 in the MFT's mirror says where the MFT is.
MftLocation LocateMft(PartitionEntry& partition, const VolumeReader& reader, MftLayout& mft);

// Base mode checks the record's identity (stored number, or the requested one
// for the older 0x2A layout) and sets the kind; extension mode merges the
// record's attributes into what is already there.
enum class RecordMode { kBase, kExtension };


// Checks a record read from the volume, the whole span (signature,
// update-sequence offset, fixups, applied in place) and in base mode its
// number; sets the kind.
bool AcceptMftRecord(std::span<uint8_t> record, uint32_t n, RecordMode mode, MftRecordInfo& info);
// The identity part of that, on a record already checked.
bool TakeRecordIdentity(std::span<const uint8_t> record, uint32_t n, RecordMode mode, MftRecordInfo& info);

// A node's size from its record: the file size, or the $FILE_NAME allocated
// size when that is 0 (a file without $DATA).
uint64_t NtfsNodeSize(const MftRecordInfo& info);

// Reads base record n through the MFT's runs and parses it for its data,
// with the extension records its attribute list names (see
// MergeExtensionRecords).
bool ReadMftRecord(const VolumeReader& reader, uint32_t n, MftRecordInfo& info, const PartitionEntry& partition,
                   const MftLayout& mft);

// What is shown, captioned kMftErrorCaption, when a scanned position holds no
// record: once per file viewed, once per save however many files meet it.
inline constexpr const char* kMftErrorCaption = "警告";
inline constexpr const char* kMftErrorText = "mft错误";

// The same from the scanned record positions: the first position whose record
// matches the expected node's name and size; with none left, true with an
// emptied record. False, with *noRecord set when given, when a position holds
// no record.
bool ReadScannedMftRecord(const VolumeReader& reader, uint32_t n, MftRecordInfo& info,
                          const PartitionEntry& partition, const NtfsNode& expected, RecordMode mode,
                          bool* noRecord = nullptr);

// A node's record for saving or viewing: from the scanned positions when the
// partition has any, otherwise through the MFT's runs.
bool ReadNodeRecord(const VolumeReader& reader, const PartitionEntry& partition, const NtfsNode& node,
                    MftRecordInfo& info, bool* noRecord = nullptr);

}  // namespace velmora
