// What the main window knows that the disk list's commands consult: the
// function chosen and the partition the file browser holds.
#pragma once

#include "ui/runner/record_ref.h"

namespace velmora::ui {

namespace function {
constexpr int kRecoverDeleted = 0;
constexpr int kFormatRecovery = 1;
constexpr int kLostPartitions = 2;
constexpr int kDeepScan = 3;
constexpr int kImaging = 4;
constexpr int kOpenScanInfo = 5;
constexpr int kCount = 6;
}  // namespace function

struct MainWindowState {
    int currentFunction = function::kRecoverDeleted;
    // The function under which the file browser was last opened, and whether
    // it still holds a partition for it.
    int browserFunction = function::kRecoverDeleted;
    bool browserOpen = false;
    // A function button was double-clicked: the disk list stays in front.
    bool doubleClicked = false;
    // The disk and partition the last command acted on.
    RecordRef selected;
};

}  // namespace velmora::ui
