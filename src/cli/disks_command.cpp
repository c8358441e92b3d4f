/*
 * Lists disks and their partitions, as a table for people or as JSON. RunDisksCommand loads the
 * disks, applies the options that change one of them and passes pointers to PrintDisks, which
 * other commands can call with fields of their own. Notes on missing members go to standard error,
 * so they do not mix with the listing.
 */
#include "cli/disks_command.h"

#include <iostream>

#include "cli/disk_json.h"
#include "cli/terminal_table.h"
#include "disk/size_text.h"
#include "platform/message_catalog.h"
#include "platform/terminal.h"

namespace velmora::cli {
namespace {

// Rows a scan added: coloured where colour shows, marked in the indent
// before the name wherever the table goes.
const char* OriginColour(uint32_t origin) {
    // The terminal's codes for red and green text; a null pointer leaves the row uncoloured.
    switch (origin) {
        case partition_origin::kRebuilt: return "31";
        case partition_origin::kBootSector: return "32";
        default: return nullptr;
    }
}

// Each marker is two characters wide, so partition names line up whether or not a scan added them.
const char* OriginMarker(uint32_t origin) {
    switch (origin) {
        case partition_origin::kRebuilt: return "* ";
        case partition_origin::kBootSector: return "+ ";
        default: return "  ";
    }
}

std::vector<TableRow> DiskRows(ShownDisks disks, bool exactBytes) {
    auto size = [&](uint64_t bytes) { return exactBytes ? std::to_string(bytes) : FormatSizeText(bytes); };
    std::vector<TableRow> rows;
    for (const DiskEntry* disk : disks) {
        std::string table;
        for (const char* note : DiskNotes(*disk)) table += (table.empty() ? "" : " ") + std::string(platform::Translate(note));
        // The disk's own row has no label and starts at 0; its notes take the file type column.
        rows.push_back({{DiskKey(*disk), "", table, "0", size(disk->sizeBytes)}});
        auto texts = PartitionRowTexts(*disk);
        size_t i = 0;
        for (const auto& part : disk->partitions) {
            // The number after the text: what --part '#N' takes.
            std::string text = OriginMarker(part.origin) + texts[i] + " #" + std::to_string(i);
            ++i;
            rows.push_back({{text, part.label, FileTypeText(part),
                             size(SectorsToBytes(part.startSector)), size(SectorsToBytes(part.sectorCount))},
                            OriginColour(part.origin)});
        }
    }
    return rows;
}

}  // namespace

void PrintDisks(const GlobalOptions& options, ShownDisks disks, const Json& fields) {
    if (options.json) {
        Json listing = DisksToJson(disks);
        // The extra fields land beside "disks" at the top level. They must form an object, and one
        // named "disks" would replace the list.
        listing.update(fields);
        std::cout << DumpJson(listing) << '\n';
        return;
    }
    PrintTable(std::cout,
               {platform::Translate("磁盘"), platform::Translate("标签"), platform::Translate("文件类型"),
                platform::Translate("起始地址"), platform::Translate("大小")},
               DiskRows(disks, options.bytes),
               platform::StdoutTakesColour());
}

int RunDisksCommand(const GlobalOptions& options, const DiskSelection& selection) {
    DiskList disks = LoadDisks(selection);
    // Names the disk a scan result is loaded into.
    const DiskEntry* chosen =
        !selection.disk.empty() || !selection.loadScan.empty() || selection.sectorSize != 0
            ? &ChooseDisk(disks, selection)
            : nullptr;
    std::vector<const DiskEntry*> shown;
    for (const DiskEntry& disk : disks) {
        // The loop takes references, so these addresses are those of the list's own entries and
        // can be compared with chosen.
        shown.push_back(&disk);
        // Choosing a group named its missing members already.
        if (disk.entryKind == kGroupEntryKind && &disk != chosen) ReportMissingMembers(disk);
    }
    PrintDisks(options, shown);
    return 0;
}

}  // namespace velmora::cli
