// Where the engines' messages go in the windowed program: a message box on the
// GUI thread. A worker waits until the box is closed, as it would for a box of
// its own, but never opens one itself.
#pragma once

class QWidget;

namespace velmora::ui {

// parent: the window the boxes belong to; it must outlive the hook.
void ShowEngineMessagesIn(QWidget* parent);

}  // namespace velmora::ui
