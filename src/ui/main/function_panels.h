// The six functions of the main window: the texts of the description panel,
// the caption of the disk list's function button and which of its buttons show.
#pragma once

#include <array>

#include "ui/runner/main_window_state.h"

namespace velmora::ui {

struct FunctionPanel {
    const char* buttonLabel;  // under the function button's picture
    const char* title;
    const char* procedure;
    const char* description;
    const char* caption;  // of the disk list's function button
    bool showScanRow;
    bool hideScanButtons;
};

extern const std::array<FunctionPanel, function::kCount> kFunctionPanels;

// The heading of the procedure, the same under every function.
inline constexpr const char* kProcedureHeading = "操作方法";

}  // namespace velmora::ui
