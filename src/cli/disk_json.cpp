/*
 * Turns disks, with their partitions, logical volumes and scan finds, into JSON for the commands'
 * output. DiskToJson gathers one disk from the small converters above it, DisksToJson wraps the
 * disks shown under one key, and DumpJson makes the text. The ordered JSON type keeps keys in the
 * order they are inserted, so the order in the braces is the order a reader sees. Sector positions
 * and counts go out as plain numbers, not converted to bytes.
 */
#include "cli/disk_json.h"

namespace velmora::cli {
namespace {

// Each member carries its own index, so a reader need not infer it from the place in the array.
Json SourceToJson(const VolumeSource& source) {
    Json members = Json::array();
    for (const auto& [index, member] : source.members) {
        members.push_back({{"index", index},
                           {"devicePath", member.devicePath},
                           {"startSector", member.startSector},
                           {"sectorCount", member.sectorCount}});
    }
    return {{"kind", source.sourceKind}, {"stripeSectors", source.stripeSectors}, {"members", members}};
}

const char* OriginName(uint32_t origin) {
    switch (origin) {
        case partition_origin::kTable: return "table";
        case partition_origin::kRebuilt: return "rebuilt";
        case partition_origin::kBootSector: return "bootSector";
        default: return "unknown";  // a loaded scan result file can hold any number
    }
}

// rowText and number come from the caller, because both depend on the partition's place in its
// disk. The origin is written twice, as the raw number and as a name, so a value OriginName does
// not know can still be read.
Json PartitionToJson(const PartitionEntry& part, const std::string& rowText, size_t number) {
    return {{"text", rowText},
            {"number", number},
            {"name", part.name},
            {"driveLetter", part.driveLetter},
            {"label", part.label},
            {"fileType", FileTypeText(part)},
            {"kind", part.kind},
            {"startSector", part.startSector},
            {"sectorCount", part.sectorCount},
            {"tableLevel", part.tableLevel},
            {"origin", part.origin},
            {"originName", OriginName(part.origin)},
            {"extVersion", part.extVersion},
            {"fsName", part.fsName},
            {"source", SourceToJson(part.source)}};
}

Json LogicalVolumeToJson(const LvmLogicalVolume& volume) {
    Json segments = Json::array();
    for (const auto& s : volume.segments) {
        segments.push_back({{"startExtent", s.startExtent},
                            {"extentCount", s.extentCount},
                            {"stripeCount", s.stripeCount},
                            {"pvId", s.pvId},
                            {"pvStartExtent", s.pvStartExtent}});
    }
    // segmentCount is the volume's own field, not the length of the array beside it, so the two
    // may be compared.
    return {{"lvName", volume.lvName},
            {"lvSectors", volume.lvSectors},
            {"segmentCount", volume.segmentCount},
            {"segments", segments}};
}

}  // namespace

Json DiskToJson(const DiskEntry& disk) {
    Json partitions = Json::array();
    // The row texts run parallel to disk.partitions, so i serves both as index into them and as
    // the partition's number, counted from 0.
    auto texts = PartitionRowTexts(disk);
    size_t i = 0;
    for (const auto& part : disk.partitions) {
        partitions.push_back(PartitionToJson(part, texts[i], i));
        ++i;
    }
    Json volumes = Json::array();
    for (const auto& volume : disk.logicalVolumes) volumes.push_back(LogicalVolumeToJson(volume));
    Json found = Json::array();
    for (const auto& [start, file] : disk.FoundFileSectors) {
        Json entry = {{"startSector", start}, {"size", file.size}, {"name", file.name},
                      {"possiblyFragmented", file.possiblyFragmented}};
        // The key is left out when there are no pieces, so a reader has to test for it before
        // using it.
        if (!file.pieces.empty()) {
            Json pieces = Json::array();
            for (const FoundPiece& piece : file.pieces)
                pieces.push_back({{"startSector", piece.startSector}, {"sectors", piece.sectors}});
            entry["pieces"] = pieces;
        }
        found.push_back(std::move(entry));
    }
    Json areas = Json::array();
    for (const auto& area : disk.FoundMftAreas) areas.push_back({{"startSector", area.startSector}, {"count", area.count}});
    // Found directories are given only as a count, while found files and MFT areas are listed in
    // full.
    return {{"key", DiskKey(disk)},
            {"path", disk.path},
            {"sizeBytes", disk.sizeBytes},
            {"entryKind", disk.entryKind},
            {"groupId", disk.groupId},
            {"memberDiskId", disk.memberDiskId},
            {"hybridMbr", disk.hybridMbr},
            {"sectorSize", disk.sectorSize},
            {"deviceSectorSize", disk.deviceSectorSize},
            {"sectorSizeChosen", disk.sectorSizeChosen},
            {"partitions", partitions},
            {"logicalVolumes", volumes},
            {"foundFiles", found},
            {"foundDirectorySectors", disk.FoundDirectorySectors.size()},
            {"foundMftAreas", areas}};
}

Json DisksToJson(ShownDisks disks) {
    Json list = Json::array();
    for (const DiskEntry* disk : disks) list.push_back(DiskToJson(*disk));
    // The inner braces are a name and its value, which the library reads as an object with one
    // key, not as an array of two.
    return {{"disks", list}};
}

std::string DumpJson(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace velmora::cli
