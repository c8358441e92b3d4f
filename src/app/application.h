// Start-up of the windowed program: the splash while the drives are listed
// and the named images opened, then the main window until it is closed.
#pragma once

#include <string>
#include <vector>

#include "operations/disk_list.h"

class QApplication;

namespace velmora::app {

// What start-up found: the disks, why no drive opened (when none did), and a
// line for each image that could not be opened.
struct StartUpDisks {
    DiskList disks;
    operations::DrivesRefused refused;
    std::vector<std::string> failedImages;
};

// The drives (unless withDrives is false), then each image in turn; an
// image that fails is noted and the others still open.
StartUpDisks LoadStartUpDisks(const std::vector<std::string>& images, bool withDrives);

// The windows' language, chosen as the command line chooses it. Called once
// the QApplication exists: its constructor sets the C library's locale from
// the environment again, which would put gettext back into the "C" locale
// after the catalog was opened. Under Chinese, Qt's own dialogs and buttons
// speak it too.
void SetUpLanguage(QApplication& application);

class Application {
public:
    // Runs the program over the images named on its command line; returns
    // the exit status.
    int Run(const std::vector<std::string>& images);
};

}  // namespace velmora::app
