// Where an NTFS volume's clusters and MFT records lie for the partition's
// reader, and reading them: the layer below records and files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "disk/disk_model.h"
#include "disk/volume_reader.h"
#include "fs/ntfs/ntfs_tree.h"

namespace velmora {

// Reads from a 512-byte sector of a partition's reader on, whatever the
// volume's own sector size; bytes that cannot be read stay zero.
std::vector<uint8_t> ReadNtfsSectors(const VolumeReader& reader, uint64_t absoluteSector, uint64_t bytes);
// The same into a buffer kept across reads (see ReadVolumeSectors).
void ReadNtfsSectors(const VolumeReader& reader, uint64_t absoluteSector, uint64_t bytes,
                     std::vector<uint8_t>& buffer);

// The bytes of a cluster, whatever the volume's own sector size.
uint64_t NtfsClusterBytes(const PartitionEntry& partition);

// The partition's sector where cluster lies, and its byte position for the
// partition's reader; nullopt on overflow.
std::optional<uint64_t> NtfsClusterSector(const PartitionEntry& partition, uint64_t cluster);
std::optional<uint64_t> NtfsClusterPosition(const PartitionEntry& partition, uint64_t cluster);

// A stretch of the file: at fileOffset, length bytes that lie on the volume
// at volumePosition (a byte position for the partition's reader), or that
// are zeros (sparse).
struct FileExtent {
    uint64_t fileOffset = 0;
    uint64_t length = 0;
    bool sparse = false;
    uint64_t volumePosition = 0;
    uint64_t firstCluster = 0;  // where volumePosition lies
};

// The extents the runs place in file order, clipped to size bytes; false
// from visit stops. Serve the data of uncompressed files and non-resident
// attribute lists alike.
void ForEachFileExtent(const PartitionEntry& partition, const RunList& runs, uint64_t size,
                       const std::function<bool(const FileExtent&)>& visit);

// Where record n lies through the MFT's runs (absolute sector); past them,
// or with none, records are taken to follow on from the MFT's start.
std::optional<uint64_t> MftRecordSector(const PartitionEntry& partition, const MftLayout& mft, uint64_t n);

}  // namespace velmora
