// velmora-cli: every engine as a command, for scripts, servers and tests.
#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/cli_context.h"
#include "cli/command_help.h"
#include "cli/disks_command.h"
#include "cli/image_command.h"
#include "cli/ls_command.h"
#include "cli/read_fault_report.h"
#include "cli/recover_command.h"
#include "cli/scan_commands.h"
#include "cli/stop_report.h"
#include "platform/message_catalog.h"
#include "platform/message_hook.h"
#include "platform/oem_code_page.h"
#include "platform/stop_signals.h"

namespace {

// Adds the options that say which disk to open. All subcommands bind them to the same selection,
// which works because exactly one subcommand is parsed in a run.
void AddDiskChoice(CLI::App* command, velmora::cli::DiskSelection& selection) {
    // Each --image takes one value: without allow_extra_args(false) the vector option would also
    // swallow the words after it, so in "--image a.img b.img" the second name would become another
    // image instead of a usage error.
    command->add_option("--image", selection.images, "open FILE as a disk image (repeatable)")
        ->type_name("FILE")
        ->allow_extra_args(false);
    command->add_option("--disk", selection.disk, "the disk worked on: its key text, drive number or device path")
        ->type_name("KEY|N");
    command->add_option("--load-scan", selection.loadScan, "load a scan result file for that disk first")
        ->type_name("FILE");
    // CLI11 reads an empty string from a check as valid and other text as the error message. The
    // typed text is compared, so 0512 is refused although it is the same number.
    command
        ->add_option("--sector-size", selection.sectorSize,
                     "read that disk's partition table in sectors of N bytes; by default the size is found from "
                     "the table itself and the drive")
        ->type_name("512|4096")
        ->check([](const std::string& text) { return text == "512" || text == "4096" ? "" : "not 512 or 4096: " + text; });
}

// For commands that cannot work without a partition; recover, deep-scan and image call
// AddDiskChoice and add a --part of their own that may be left out.
void AddPartitionChoice(CLI::App* command, velmora::cli::DiskSelection& selection) {
    AddDiskChoice(command, selection);
    command->add_option("--part", selection.part,
                        "the partition: its row text in the disk list (mount point or name), its number there "
                        "('#2'), its start in bytes (@1048576), or its label")
        ->type_name("TEXT")
        ->required();
}

}  // namespace

// Declares the options, parses them into the locals below, then runs the chosen command. It
// returns 0 for success or help, 1 for a CommandFailure, 2 for wrong usage, and kStoppedExitStatus
// when a stop signal came while a command ran. The options are bound to the locals by reference,
// so these must outlive app.parse.
int main(int argc, char** argv) {
    using namespace velmora::cli;
    velmora::platform::OpenMessageCatalog(velmora::platform::ProgramLocaleFolder());
    GlobalOptions options;
    DiskSelection selection;

    CLI::App app{"Velmora reads disks and disk images sector by sector and never writes to them.", "velmora-cli"};
    // Lets an option the subcommand does not know go up to the app, so --json also works after "ls
    // --part C:". Subcommands inherit this setting when they are added, so it has to come before
    // the first add_subcommand.
    app.fallthrough();
    app.require_subcommand(1);
    app.add_flag("--json", options.json, "write one JSON object to standard output");
    app.add_flag("--quiet", options.quiet, "draw no progress");
    app.add_flag("--bytes", options.bytes, "tables show exact bytes in place of sizes such as 16.0 MB");
    std::string codePage;
    app.add_option("--codepage", codePage,
                   "the code page of FAT 8.3 names and labels: 437, 850 or 936 (GBK); by default the one of the "
                   "user's language")
        ->type_name("N")
        ->check([](const std::string& text) {
            return velmora::platform::ParseCodePage(text) ? std::string() : "not 437, 850 or 936: " + text;
        });

    CLI::App* disks = app.add_subcommand("disks", "every disk with its partitions");
    AddDiskChoice(disks, selection);

    LsOptions ls;
    CLI::App* lsCommand = app.add_subcommand("ls", "the partition's tree, live and deleted files and folders");
    AddPartitionChoice(lsCommand, selection);
    lsCommand->add_option("--path", ls.path, "list below this tree path, such as Documents or root/Documents")
        ->type_name("PATH");
    lsCommand->add_flag("--recursive", ls.recursive, "list everything below, not only the next level");

    // format-scan runs through RunLsCommand too, with the scan switched on. It offers no --path,
    // so the empty path and recursive give the whole tree.
    LsOptions formatScan{.path = "", .recursive = true, .formatScan = true, .saveScan = ""};
    std::string saveScan;
    CLI::App* formatScanCommand =
        app.add_subcommand("format-scan", "find the folders of a formatted FAT volume, then list its tree as ls does");
    AddPartitionChoice(formatScanCommand, selection);
    formatScanCommand->add_option("--save-scan", saveScan, "save the scan result to F")->type_name("F");

    RecoverOptions recover;
    CLI::App* recoverCommand = app.add_subcommand("recover", "save files of a partition's tree, or the disk's found files");
    AddDiskChoice(recoverCommand, selection);
    recoverCommand->add_option("--part", selection.part, "the partition; without it, the disk's found files")
        ->type_name("TEXT");
    recoverCommand->add_option("--out", recover.out, "the folder the files are saved into")->type_name("DIR")->required();
    recoverCommand->add_option("--item", recover.items, "a tree path to save, such as Documents/a.txt (repeatable)")
        ->type_name("PATH")
        ->allow_extra_args(false);
    recoverCommand->add_flag("--no-deleted", recover.noDeleted, "leave deleted files out");
    recoverCommand->add_flag("--no-normal", recover.noNormal, "leave live files out");
    recoverCommand->add_flag("--no-streams", recover.noStreams,
                             "leave out the named data streams of NTFS files (saved as NAME:STREAM)");
    recoverCommand->add_flag("--no-fat", recover.noFat, "copy live files from their first cluster on, not along the FAT");
    recoverCommand->add_option("--filter", recover.filter, "save only files whose names match F, such as *.txt")
        ->type_name("F");
    recoverCommand->add_flag("--format-scan", recover.formatScan, "run the format-recovery scan before building the tree");
    recoverCommand->add_flag("--allow-same-disk", recover.allowSameDisk,
                             "save onto a file system of the disk being read (it can overwrite what is recovered)");

    ScanOptions lost;
    CLI::App* lostCommand = app.add_subcommand(
        "lost-partitions", "search the whole disk for FAT16, FAT32, exFAT and NTFS volumes its partition tables lost");
    AddDiskChoice(lostCommand, selection);
    lostCommand->add_flag("--precise", lost.precise, "test every sector (slow), not only where partitions usually start");
    lostCommand->add_option("--save-scan", lost.saveScan, "save the scan result to F")->type_name("F");

    ScanOptions deep;
    CLI::App* deepCommand = app.add_subcommand(
        "deep-scan", "read every sector for traces of file systems and for files recognised by their content");
    AddDiskChoice(deepCommand, selection);
    deepCommand->add_option("--part", selection.part, "scan only this partition")->type_name("TEXT");
    deepCommand->add_option("--save-scan", deep.saveScan, "save the scan result to F")->type_name("F");

    ImageOptions image;
    CLI::App* imageCommand =
        app.add_subcommand("image", "copy the disk (or a partition) sector by sector into a file or onto a disk");
    AddDiskChoice(imageCommand, selection);
    imageCommand->add_option("--part", selection.part, "copy only this partition")->type_name("TEXT");
    imageCommand
        ->add_option("--source-start", image.sourceStart,
                     "start at this sector of the source, in its own sectors (4096 bytes on a 4Kn drive)")
        ->type_name("N");
    auto* toFile = imageCommand->add_option("--to-file", image.toFile, "write the copy into file F")->type_name("F");
    auto* toDisk = imageCommand->add_option("--to-disk", image.toDisk, "write the copy onto this disk (key text, drive number or device path)")->type_name("KEY|N");
    // needs and excludes only judge options that were given: --target-start without --to-disk is a
    // usage error, as is --to-file together with --to-disk. Giving neither target passes the
    // parser and is caught before RunImageCommand.
    imageCommand->add_option("--target-start", image.targetStart, "with --to-disk: the first sector written, in the target's own sectors")
        ->type_name("N")
        ->needs(toDisk);
    imageCommand->add_flag("--overwrite", image.overwrite, "with --to-file: replace a file that exists")->needs(toFile);
    toFile->excludes(toDisk);
    app.footer(HelpFooter(""));
    // The empty filter makes get_subcommands return the declared subcommands; without an argument
    // it would return the parsed ones, and none is parsed yet. This has to follow the last
    // add_subcommand, or later commands would lack their footer.
    for (CLI::App* command : app.get_subcommands({})) command->footer(HelpFooter(command->get_name()));
    try {
        // Help requests arrive as exceptions that also derive from ParseError, so their handlers
        // stand first; otherwise --help would print an error line and return 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "velmora-cli: " << e.what() << " (see velmora-cli --help)\n";
        return 2;
    }

    // The dereference holds because the check on --codepage has already refused text that
    // ParseCodePage cannot read.
    if (!codePage.empty()) velmora::platform::SetOemCodePage(*velmora::platform::ParseCodePage(codePage));
    // Messages go to standard error, which leaves standard output to the results. A caption is put
    // before the text with a colon, and an empty one is dropped together with its colon.
    // RunImageCommand takes this hook off for its job.
    velmora::platform::SetMessageHook([](const std::string& caption, const std::string& text) {
        using velmora::platform::Translate;
        std::cerr << "velmora-cli: " << (caption.empty() ? "" : std::string(Translate(caption.c_str())) + ": ")
                  << Translate(text.c_str()) << '\n';
    });
    // Every command names the sectors it could not read, also when it failed.
    struct FaultReport {
        // Runs when main returns, so after the catch block below has written its error line. The
        // object is created only after parsing, so help and parse errors leave without it.
        ~FaultReport() { ReportReadFaults(); }
    } report;
    velmora::platform::CatchStopSignals();
    // The command has run by the time its status is passed in, so StopSignalled sees signals that
    // came during it. RunLsCommand, for instance, returns 0 for a listing cut short, and this
    // makes it the stop status.
    auto finished = [](int status) { return StopSignalled() ? kStoppedExitStatus : status; };
    try {
        if (disks->parsed()) return finished(RunDisksCommand(options, selection));
        if (lsCommand->parsed()) return finished(RunLsCommand(options, selection, ls));
        if (recoverCommand->parsed()) return finished(RunRecoverCommand(options, selection, recover));
        if (imageCommand->parsed()) {
            if (image.toFile.empty() && image.toDisk.empty()) {
                std::cerr << "velmora-cli: image needs --to-file F or --to-disk KEY|N\n";
                return 2;
            }
            return finished(RunImageCommand(options, selection, image));
        }
        if (formatScanCommand->parsed()) {
            // --save-scan was parsed into a separate string, so without this copy the scan would
            // run but RunLsCommand would get no file to save it to.
            formatScan.saveScan = saveScan;
            return finished(RunLsCommand(options, selection, formatScan));
        }
        if (lostCommand->parsed()) return finished(RunLostPartitionsCommand(options, selection, lost));
        if (deepCommand->parsed()) return finished(RunDeepScanCommand(options, selection, deep));
    } catch (const CommandFailure& e) {
        std::cerr << "velmora-cli: " << e.what() << '\n';
        // A failure after a stop signal also counts as stopped, not as 1.
        return finished(1);
    }
    return 2;
}
