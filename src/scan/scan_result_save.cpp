/*
 * Turns one disk record into lines of text and hands them over for writing in one call.
 * SaveScanResult fixes the order: the disk's key, found items, disk fields, optional piece lists,
 * partitions, then logical volumes with their segments. The lines carry no field names, so
 * LoadScanResult knows a value by its position alone; a line added, dropped or moved here needs
 * the same change in the reader. Everything gathers in one LineWriter in memory before the file is
 * touched.
 */
#include <string>
#include <string_view>

#include "platform/text_file.h"
#include "scan/scan_result_file.h"
#include "scan/scan_result_lines.h"

namespace velmora {
namespace {

using namespace scan_lines;

class LineWriter {
public:
    void Text(std::string_view text) {
        text_ += OneLine(text);
        text_ += "\r\n";
    }
    // Narrower fields widen to 64 bits on the way in, so a uint8_t of 7 is written as "7" and not
    // as the character with that code.
    void Number(uint64_t value) { Text(std::to_string(value)); }
    std::string_view Contents() const { return text_; }

private:
    std::string text_;
};

void WriteFoundItems(LineWriter& out, const DiskEntry& disk) {
    out.Number(disk.FoundDirectorySectors.size());
    for (uint64_t sector : disk.FoundDirectorySectors) out.Number(sector);
    out.Number(disk.FoundMftAreas.size());
    for (const FoundMftArea& area : disk.FoundMftAreas) {
        out.Text(std::to_string(area.startSector) + "," + std::to_string(area.count));
    }
    out.Number(disk.FoundFileSectors.size());
    for (const auto& [start, file] : disk.FoundFileSectors) {
        // The name goes last: the reader splits off two numbers and keeps the rest, so
        // "2048,900,a,b.jpg" gives back the name "a,b.jpg".
        out.Text(std::to_string(start) + "," + std::to_string(file.size) + "," + file.name);
    }
}

void WriteFoundPieces(LineWriter& out, const DiskEntry& disk) {
    uint64_t count = 0;
    // This condition must stay the exact opposite of the skip below, as the reader takes this many
    // lines after the count. A fragmented file at 2048 with runs of 8 and 16 sectors gives
    // "2048,1,2048,8,4096,16".
    for (const auto& [start, file] : disk.FoundFileSectors) count += !file.pieces.empty() || file.possiblyFragmented;
    if (count == 0) return;
    out.Text(kFoundPiecesMarker);
    out.Number(count);
    for (const auto& [start, file] : disk.FoundFileSectors) {
        if (file.pieces.empty() && !file.possiblyFragmented) continue;
        std::string line = std::to_string(start) + (file.possiblyFragmented ? ",1" : ",0");
        for (const FoundPiece& piece : file.pieces)
            line += "," + std::to_string(piece.startSector) + "," + std::to_string(piece.sectors);
        out.Text(line);
    }
}

void WriteDiskFields(LineWriter& out, const DiskEntry& disk) {
    out.Number(disk.apmEntryCount);
    out.Number(disk.entryKind);
    out.Text(disk.memberDiskId);
    out.Text(disk.groupId);
    out.Number(disk.peStart);
    out.Number(disk.devSize);
    out.Number(disk.reserved2);
    out.Number(disk.peCount);
    out.Number(disk.reserved1);
    out.Number(disk.extentSize);
    out.Number(disk.reserved3);
}

void WritePartition(LineWriter& out, const PartitionEntry& p) {
    out.Text(kPartitionMarker);
    out.Text(p.diskPath);
    out.Text(p.fsName);
    out.Number(p.hfsFlavor);
    out.Text(p.label);
    out.Text(p.driveLetter);
    out.Text(p.name);
    out.Text(p.extVersion);
    out.Number(p.sectorCount);
    out.Number(p.startSector);
    out.Number(p.tableLevel);
    out.Number(p.sectorsPerCluster);
    out.Number(p.clusterBase);
    out.Number(p.kind);
    out.Number(p.bytesPerSector);
    out.Number(p.origin);
    out.Number(p.source.sourceKind);
    out.Number(p.source.stripeSectors);
    // No member count is written: the reader takes groups of five lines until the next marker or
    // the end. Members are numbered afresh, so keys 2 and 5 are saved as 0 and 1.
    uint64_t runningIndex = 0;
    for (const auto& [key, member] : p.source.members) {
        out.Number(runningIndex++);
        std::string id;
        for (uint8_t byte : member.memberDiskId) id += std::to_string(byte) + ",";
        out.Text(id);
        out.Text(member.devicePath);
        out.Number(member.startSector);
        out.Number(member.sectorCount);
    }
}

void WriteLogicalVolume(LineWriter& out, const LvmLogicalVolume& lv) {
    out.Text(kLogicalVolumeMarker);
    out.Text(lv.lvName);
    out.Number(lv.lvFlag);
    out.Text(lv.lvText1);
    out.Text(lv.lvText2);
    out.Text(lv.lvText3);
    out.Number(lv.lvSectors);
    out.Number(lv.segmentCount);
    out.Text(lv.lvText4);
    // Segments must directly follow their own volume, since the reader adds each one to the last
    // volume it has read.
    for (const LvmSegment& segment : lv.segments) {
        out.Text(kSegmentMarker);
        out.Number(segment.startExtent);
        out.Number(segment.extentCount);
        out.Text(segment.segText);
        out.Number(segment.stripeCount);
        out.Text(segment.pvId);
        out.Number(segment.pvStartExtent);
    }
}

}  // namespace

bool SaveScanResult(const DiskEntry& disk, const std::string& path) {
    LineWriter out;
    out.Text(DiskKey(disk));
    WriteFoundItems(out, disk);
    WriteDiskFields(out, disk);
    WriteFoundPieces(out, disk);
    for (const PartitionEntry& partition : disk.partitions) WritePartition(out, partition);
    for (const LvmLogicalVolume& lv : disk.logicalVolumes) WriteLogicalVolume(out, lv);
    return platform::ReplaceFile(path, out.Contents());
}

}  // namespace velmora
