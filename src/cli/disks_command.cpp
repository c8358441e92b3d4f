/*
 * Prints disks and their partitions as a table or as one JSON object. PrintDisks and PrintDisk
 * both go through the Print template, which picks the format from options.json and gets its
 * content from DiskToJson or DiskRows. RunDisksCommand loads the list, applies the user's choice
 * to it and prints the whole list.
 */
#include "cli/disks_command.h"

#include <iostream>
#include <span>

#include "cli/disk_json.h"
#include "cli/terminal_table.h"
#include "disk/size_text.h"
#include "platform/terminal.h"

namespace velmora::cli {
namespace {

// Returns ANSI colour numbers, 31 for red and 32 for green; nullptr leaves the row without a
// colour of its own.
const char* OriginColour(uint32_t origin) {
    switch (origin) {
        case 1: return "31";  // rebuilt from traces
        case 2: return "32";  // found from a boot sector
        default: return nullptr;
    }
}

// Disks: a DiskList, or a span over one disk printed in place.
template <class Disks>
std::vector<TableRow> DiskRows(const Disks& disks) {
    std::vector<TableRow> rows;
    for (const auto& disk : disks) {
        // The disk's own row starts at 0 and leaves label and file type blank; its partitions
        // follow, set in by two spaces.
        rows.push_back({{DiskKey(disk), "", "", "0", FormatSizeText(disk.sizeBytes)}});
        auto texts = PartitionRowTexts(disk);
        size_t i = 0;
        for (const auto& part : disk.partitions) {
            rows.push_back({{"  " + texts[i++], part.label, FileTypeText(part),
                             FormatSizeText(SectorsToBytes(part.startSector)),
                             FormatSizeText(SectorsToBytes(part.sectorCount))},
                            OriginColour(part.origin)});
        }
    }
    return rows;
}

template <class Disks>
void Print(const GlobalOptions& options, const Disks& disks, const Json& fields) {
    if (options.json) {
        Json list = Json::array();
        for (const DiskEntry& disk : disks) list.push_back(DiskToJson(disk));
        Json listing = {{"disks", list}};
        // update overwrites equal keys, so a "disks" key in fields would replace the list built
        // above.
        listing.update(fields);
        std::cout << DumpJson(listing) << '\n';
        return;
    }
    PrintTable(std::cout, {"磁盘", "标签", "文件类型", "起始地址", "大小"}, DiskRows(disks),
               platform::StdoutTakesColour());
}

}  // namespace

void PrintDisks(const GlobalOptions& options, const DiskList& disks, const Json& fields) {
    Print(options, disks, fields);
}

void PrintDisk(const GlobalOptions& options, const DiskEntry& disk, const Json& fields) {
    Print(options, std::span<const DiskEntry, 1>(&disk, 1), fields);
}

// ChooseDisk is called for its effects and its result dropped: it refuses an unknown --disk and
// loads the scan, yet every disk is still printed. --load-scan with neither --disk nor --image
// throws, as no disk is chosen to load into.
int RunDisksCommand(const GlobalOptions& options, const DiskSelection& selection) {
    DiskList disks = LoadDisks(selection);
    // Names the disk a scan result is loaded into.
    if (!selection.disk.empty() || !selection.loadScan.empty()) ChooseDisk(disks, selection);
    PrintDisks(options, disks);
    return 0;
}

}  // namespace velmora::cli
