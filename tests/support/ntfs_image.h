// A small NTFS volume built in memory: a boot sector and its backup, an MFT
// of 64 records (or more when asked) at cluster 4 with $MFT and the root
// folder, and room for records and clusters of the test's own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disk/disk_model.h"
#include "disk/volume_reader.h"
#include "support/disk_builder.h"
#include "support/mft_builder.h"

namespace velmora::test {

class HandNtfsVolume {
public:
    static constexpr uint8_t kSectorsPerCluster = 8;
    static constexpr uint64_t kClusterBytes = kSectorsPerCluster * kSector;
    static constexpr uint64_t kMftCluster = 4;
    static constexpr uint64_t kMftClusters = 16;  // 64 records, unless asked for more
    static constexpr uint64_t kSectors = 8192;       // the volume with 64 records
    static constexpr uint64_t kRecordsPerCluster = kClusterBytes / 1024;

    // An MFT of at least records records; a bigger one makes the volume
    // bigger by its extra clusters.
    explicit HandNtfsVolume(uint64_t records = kMftClusters * kRecordsPerCluster);

    DiskImage& image() { return image_; }
    // The record at position n of the MFT's run.
    void PutRecord(uint64_t n, const std::vector<uint8_t>& record);
    void PutCluster(uint64_t cluster, std::span<const uint8_t> bytes);
    PartitionEntry Partition() const;
    VolumeReader Reader();

private:
    uint64_t mftClusters_;
    DiskImage image_;
};

// A record with $STANDARD_INFORMATION (times t, t+1, t+2, t+3) and a Win32
// $FILE_NAME, ready for its $DATA.
MftRecordBuilder NamedRecord(uint32_t number, uint16_t flags, uint64_t parent, const std::string& name,
                             uint64_t t = 130000000000000000ull);

// A file whose $DATA lies in pieces, as a fragmented file's does once its
// runs overflow its record: the base record holds the piece at VCN 0, each
// extension record the next (every piece two clusters, from firstCluster on,
// a cluster apart), and the attribute list names them all.
struct PiecedFile {
    uint32_t record = 0;
    uint16_t flags = 1;     // of the base record; 0 deleted
    uint16_t sequence = 1;  // of the base record
    uint32_t parent = 5;
    std::string name;
    std::vector<uint32_t> extensions;
    uint64_t firstCluster = 0;
    // 0: the list is resident; else the cluster its bytes are stored in.
    uint64_t listCluster = 0;
    bool nameInExtension = false;  // the $FILE_NAME in the last extension record
    // The sequence the extension records name their base with.
    uint16_t baseSequence = 1;
};
// Places the file's records and clusters; returns its bytes.
std::vector<uint8_t> PutPiecedFile(HandNtfsVolume& volume, const PiecedFile& file);

// Folders all named "d", depth of them nested one in the next below the
// root (records 32 on). The folder at each depth of fileDepths holds
// "f<depth>.txt", whose data is "<depth>". Files take the records behind
// the folders. reversed stores the folders deepest first, where only a scan
// that reads records by their stored number finds them.
HandNtfsVolume NestedFolders(uint32_t depth, std::span<const uint32_t> fileDepths, bool reversed = false);
constexpr uint32_t kFirstNestedRecord = 32;

}  // namespace velmora::test
