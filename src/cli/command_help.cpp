/*
 * Builds the text shown below a command's options from a table that pairs each command with an
 * example and a list of notes. Notes that several commands need are shared constants, so a rule is
 * worded once and appears in each help that lists it. One note names tree nodes in the user's
 * language and is therefore composed at run time. The table is filled on the first request and
 * kept, so the message catalog has to be open before then.
 */
#include "cli/command_help.h"

#include <vector>

#include "platform/message_catalog.h"

namespace velmora::cli {
namespace {

// The notes carry their own line breaks and end without one, because HelpFooter puts the blank
// line between them.
constexpr const char* kWhichDisk =
    "Without --disk, the disk worked on is the last --image named, also when the images are the\n"
    "members of a dynamic-disk group: the group (listed before its first member) is worked on\n"
    "with --disk and its name, the group's row in `velmora-cli disks`. Its partition table is read\n"
    "in the sectors it was written in (512 or 4096 bytes), found from the table and the drive;\n"
    "--sector-size 4096 reads it in 4096-byte sectors where that cannot be told (a drive that was\n"
    "partitioned in a USB enclosure and shows nothing).";

// '#2' is quoted because a shell takes an unquoted # at the start of a word for a comment. The @
// form counts bytes, not sectors: @1048576 is 2048 sectors of 512 bytes.
constexpr const char* kWhichPartition =
    "--part takes the partition's row text in `velmora-cli disks` (its mount point or name, such\n"
    "as Partition0), its number there ('#2', shown after the text), its start in bytes as\n"
    "`velmora-cli --bytes disks` shows it (@4999999488), or its volume label when no other\n"
    "partition of the disk has that label: --part Partition0, --part '#2', --part @1048576.";

// The top nodes by the names the listing shows in the user's language.
std::string TreePathsNote() {
    // Held as std::string so that the comparison with "root" below looks at the characters and not
    // at pointers. When the translation is "root" itself, the remark that root may also be typed
    // is left out, since it would say the same name twice.
    std::string root = platform::Translate("根目录"), orphans = platform::Translate("零散目录");
    return "A tree path joins names with '/' from a top node: " + root + " (the root folder" +
           (root == "root" ? "" : ", which may also be typed root") + "),\n" + orphans +
           " (what was found outside the tree) or Extra Found Files (files a deep scan\n"
           "recognised). A path that starts with none of them is taken below the root:\n"
           "Documents/a.txt stands for " + root + "/Documents/a.txt.";
}

// By these rules rep*.d* takes Report.docx: rep* occurs in Report whatever the case, and d* occurs
// in docx. The text only describes the matching, so a change to the filter's behaviour needs a
// change here too.
constexpr const char* kFilter =
    "--filter F keeps the files whose names match F, ASCII letters compared regardless of case.\n"
    "A filter with a dot is split at its first dot and each part must occur in the same part of\n"
    "the name (*.txt, README.TXT, rep*.d*); one without a dot must occur anywhere in the name.\n"
    "* stands for any run of characters and ? for exactly one, within the part where it stands.";

// The number counts from 0 and stands between the whole name and the repeated extension: a.txt, 0
// and .txt give a.txt0.txt. README has no extension to repeat.
constexpr const char* kNaming =
    "A saved file never overwrites a file already there: a number is added after its whole name,\n"
    "followed by the extension again (a.txt is saved as a.txt0.txt, then a.txt1.txt; README as\n"
    "README0). The line \"N files, B bytes saved into DIR\" goes to standard output.";

// The marks and the JSON names are repeated here by hand: they have to agree with OriginMarker in
// disks_command.cpp and OriginName in disk_json.cpp.
constexpr const char* kScanRows =
    "The disk is listed afterwards: rows the scan added are marked + (found by a boot sector) or\n"
    "* (rebuilt from traces) before the name, and coloured on a terminal; in JSON each partition's\n"
    "\"originName\" is table, bootSector or rebuilt. A summary line of what the scan added and the\n"
    "time it took follows the table (on standard error with --json).";

// The notes are std::string because TreePathsNote returns a composed text; command and example
// point at literals, which live as long as the program.
struct CommandHelp {
    const char* command;
    const char* example;
    std::vector<std::string> notes;
};

// A table at namespace scope would call Translate before main runs, when no language has been set
// up; inside the function it is built at the first call. A later change of language does not reach
// it.
const std::vector<CommandHelp>& Commands() {
    // The entry with the empty command is the program's own help. The notes of an entry are
    // printed in the order they stand in.
    static const std::vector<CommandHelp> commands = {
        {"", "velmora-cli ls --image disk.img --part Partition0 --path Documents",
         {kWhichDisk, "Run velmora-cli COMMAND --help for a command's options, defaults and an example.\n"
                      "Exit status: 0 done, 1 the operation failed, 2 a usage error, 130 stopped by a signal."}},
        {"disks", "velmora-cli disks --image disk.img",
         {"Without --image, only this machine's drives are listed (reading them needs root or\n"
          "membership in the group 'disk'). A dynamic-disk group is listed before its first member,\n"
          "named after the group; each member missing from it is named on standard error.",
          "With --load-scan, the scan result is loaded into the disk --disk names, without it into\n"
          "the last --image named; rows it added are marked + (found by a boot sector) or * (rebuilt\n"
          "from traces) before the name."}},
        {"ls", "velmora-cli ls --image disk.img --part Partition0 --path Documents",
         {"Without --path, the top nodes and what lies right below them.", TreePathsNote(), kWhichDisk, kWhichPartition}},
        {"format-scan", "velmora-cli format-scan --image disk.img --part Partition0 --save-scan disk.qmx_scn",
         {kWhichDisk, kWhichPartition}},
        {"recover",
         "velmora-cli recover --image disk.img --part Partition0 --item Documents --filter '*.txt' --out rescued",
         {"Without --item, everything is saved; without --part, the disk's found files.", TreePathsNote(), kFilter,
          kNaming, kWhichDisk, kWhichPartition}},
        {"lost-partitions", "velmora-cli lost-partitions --image disk.img --save-scan disk.qmx_scn",
         {kScanRows, kWhichDisk}},
        {"deep-scan", "velmora-cli deep-scan --image disk.img --part Partition0",
         {"Without --part, the whole disk is scanned.", kScanRows, kWhichDisk, kWhichPartition}},
        {"image", "velmora-cli image --image disk.img --part Partition0 --to-file partition0.img",
         {"Without --part, the whole disk is copied. The line \"N bytes copied, M bad sectors\" goes\n"
          "to standard output. Sectors are the source's own: on a drive of 4096-byte sectors the line\n"
          "says \"M bad sectors of 4096 bytes\", and --source-start counts in them.",
          kWhichDisk, kWhichPartition}},
    };
    return commands;
}

}  // namespace

// For "ls" the result is the example, indented by two blanks, then its four notes, each after a
// blank line, with no newline at the end.
std::string HelpFooter(const std::string& command) {
    for (const auto& help : Commands()) {
        if (help.command != command) continue;
        std::string footer = std::string("Example:\n  ") + help.example;
        for (const std::string& note : help.notes) footer += "\n\n" + note;
        return footer;
    }
    // Reached only for a name with no entry; the empty name has one and returns above.
    return "";
}

}  // namespace velmora::cli
