// How an operation ends for the front end that started it: done, or the one
// thing that kept it from its work, as an identifier a window can choose its
// own words for and a line of text saying what happened.
#pragma once

#include <string>
#include <utility>

namespace velmora::operations {

enum class Problem {
    kNone,                // the operation did its work (a stop may have cut it short)
    kCannotOpenImage,     // an image file of the disk list
    kImageAlreadyOpen,    // the image file is in the disk list already
    kEmptyImage,          // the image file holds no byte
    kNoPartition,         // no partition of the disk has the text, name or label given
    kAmbiguousLabel,      // several partitions of the disk have the label given
    kScanFileUnreadable,  // the scan result file cannot be read
    kScanFileOtherDisk,   // it holds another disk's scan result
    kScanFileMalformed,   // it is no scan result file that can be read whole
    kScanFileNotWritten,  // the scan result could not be written
    kOutputOnSource,      // a scan file, image target or recover folder meets what is read
    kOutputNotAFile,      // a scan file or image file that names a folder, device, FIFO or socket
    kOutputExists,        // an image file that exists, without leave to replace it
    kAmbiguousDisk,       // two disks have the key an imaging job names them by
    kCannotBrowse,        // the partition's kind has no engine
    kCannotOpenVolume,    // the partition's or disk's reader cannot be opened
    kNoVolume,            // no volume of the partition's kind could be made out
    kNoMft,               // an NTFS boot sector, but its MFT was found neither where it says nor through the mirror
    kStopped,             // stopped before there was anything to show
    kNoItem,              // a tree path names nothing
    kGroupRefused,        // a dynamic-disk group where the operation needs one device
    kCannotRead,          // the disk or partition to scan cannot be read
    kTargetUnusable,      // the recover folder cannot be made or its free space read
    kNotEnoughSpace,      // the recover folder's file system lacks room for the items
    kImagingRefused,      // the imaging job refused its target before writing
    kImagingOpenFailed,   // the imaging job could not open its source or target
    kWriteFailed,         // the imaging target failed during the copy
};

struct Outcome {
    Problem problem = Problem::kNone;
    std::string message;  // one line; empty when done

    bool Failed() const { return problem != Problem::kNone; }
};

// An outcome of type Result (an Outcome with the operation's own fields) that
// failed with problem.
template <class Result = Outcome>
Result Fail(Problem problem, std::string message) {
    Result result;
    result.problem = problem;
    result.message = std::move(message);
    return result;
}

}  // namespace velmora::operations
