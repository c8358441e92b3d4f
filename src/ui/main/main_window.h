// The main window: borderless and skinned, six function buttons across the
// top, the description panel of the chosen function on the left, and the disk
// list (or the file browser) in the light-blue content area.
#pragma once

#include <QLabel>
#include <QMenu>
#include <QWidget>
#include <array>
#include <memory>

#include "disk/disk_model.h"
#include "ui/runner/main_window_state.h"

class QAction;

namespace velmora::ui {

class FunctionButton;
class OperationRunner;
class DiskListPanel;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // runner: the application's, which must outlive the window.
    MainWindow(DiskList& disks, OperationRunner& runner, QWidget* parent = nullptr);

    // 4/5 of the screen in each direction, centred on it.
    void SizeToScreen();
    void ShowDiskList();
    void ShowFileBrowser();
    // The file browser shown in the content area in place of the disk list.
    void SetFileBrowser(QWidget* browser);
    void FunctionClicked(int function);
    void FunctionDoubleClicked(int function);
    void ShowAbout();

    // The function's command, which its button and the top band's menu share:
    // its text, its shortcut (Alt+1 to Alt+6) and its accessible name.
    QAction* FunctionAction(int function) const { return functionActions_[static_cast<size_t>(function)]; }
    // The top band's menu: the functions and About.
    std::unique_ptr<QMenu> WindowMenu();

    MainWindowState& State() { return state_; }
    DiskListPanel* DiskListWindow() const { return diskList_; }
    FunctionButton* FunctionButtonAt(int function) const { return functionButtons_[static_cast<size_t>(function)]; }
    FunctionButton* MinimiseButton() const { return minimise_; }
    FunctionButton* MaximiseButton() const { return maximise_; }
    FunctionButton* CloseButton() const { return close_; }
    // The panel: title, description, procedure heading, procedure.
    QLabel* PanelTitle() const { return title_; }
    QLabel* PanelDescription() const { return description_; }
    QLabel* PanelHeading() const { return heading_; }
    QLabel* PanelProcedure() const { return procedure_; }
    QRect ContentArea() const { return contentArea_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Asks before a running scan or unsaved scan results are lost; while
    // an operation stops or a save runs, the close waits for its finished.
    void closeEvent(QCloseEvent* event) override;

private:
    // Whether the window may close now; false starts what has to end first.
    bool ReadyToClose();
    // What a click and a double-click of a function button both do.
    void ChooseFunction(int function);
    void ShowPanel(int function, bool startUp = false);
    // The pictures of the buttons at the window's device pixel ratio; the
    // background's pieces are taken at it as each paint needs them.
    void RenderSkin();
    // Too narrow for the product's name beside the function buttons.
    bool Narrow() const;
    void LayoutPanel();
    // Tab goes through the controls as they lie on screen.
    void ChainFocus();
    // The window's edges within reach of point, to resize by.
    Qt::Edges EdgesAt(QPoint point) const;

    MainWindowState state_;
    DiskListPanel* diskList_;
    QWidget* fileBrowser_ = nullptr;
    std::array<FunctionButton*, function::kCount> functionButtons_{};
    std::array<QAction*, function::kCount> functionActions_{};
    FunctionButton* minimise_;
    FunctionButton* maximise_;
    FunctionButton* close_;
    QLabel* title_;
    QLabel* description_;
    QLabel* heading_;
    QLabel* procedure_;
    qreal skinRatio_ = 1;
    QRect contentArea_;
    QPoint dragOffset_;
    bool dragging_ = false;
    OperationRunner& runner_;
    // The user chose to quit once the running operation has ended.
    bool closeWhenDone_ = false;
    Qt::Edges resizing_;  // the edges a resize without the window system's help moves
    QRect pressGeometry_;
    QPoint pressPoint_;
};

}  // namespace velmora::ui
