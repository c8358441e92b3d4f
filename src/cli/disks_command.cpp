#include "cli/disks_command.h"

#include <iostream>

#include "cli/disk_json.h"
#include "cli/terminal_table.h"
#include "disk/size_text.h"
#include "platform/message_catalog.h"
#include "platform/terminal.h"

namespace velmora::cli {
namespace {

const char* OriginColour(uint32_t origin) {
    switch (origin) {
        case 1: return "31";  // rebuilt from traces
        case 2: return "32";  // found from a boot sector
        default: return nullptr;
    }
}

std::vector<TableRow> DiskRows(ShownDisks disks) {
    std::vector<TableRow> rows;
    for (const DiskEntry* disk : disks) {
        rows.push_back({{DiskKey(*disk), "", "", "0", FormatSizeText(disk->sizeBytes)}});
        auto texts = PartitionRowTexts(*disk);
        size_t i = 0;
        for (const auto& part : disk->partitions) {
            rows.push_back({{"  " + texts[i++], part.label, FileTypeText(part),
                             FormatSizeText(SectorsToBytes(part.startSector)),
                             FormatSizeText(SectorsToBytes(part.sectorCount))},
                            OriginColour(part.origin)});
        }
    }
    return rows;
}

}  // namespace

void PrintDisks(const GlobalOptions& options, ShownDisks disks, const Json& fields) {
    if (options.json) {
        Json listing = DisksToJson(disks);
        listing.update(fields);
        std::cout << DumpJson(listing) << '\n';
        return;
    }
    PrintTable(std::cout, {platform::Translate("磁盘"), platform::Translate("标签"), platform::Translate("文件类型"),
                           platform::Translate("起始地址"), platform::Translate("大小")}, DiskRows(disks),
               platform::StdoutTakesColour());
}

int RunDisksCommand(const GlobalOptions& options, const DiskSelection& selection) {
    DiskList disks = LoadDisks(selection);
    // Names the disk a scan result is loaded into.
    if (!selection.disk.empty() || !selection.loadScan.empty()) ChooseDisk(disks, selection);
    std::vector<const DiskEntry*> shown;
    for (const DiskEntry& disk : disks) shown.push_back(&disk);
    PrintDisks(options, shown);
    return 0;
}

}  // namespace velmora::cli
