// The main window: borderless and skinned, six function buttons across the
// top, the description panel of the chosen function on the left, and the disk
// list (or the file browser) in the light-blue content area.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <array>

#include "disk/disk_model.h"
#include "ui/main_window_state.h"

namespace velmora::ui {

class CAnimateButton;
class CHdDlg;
class CXColorStatic;

class CVelmoraDlg : public QWidget {
    Q_OBJECT
public:
    explicit CVelmoraDlg(DiskList& disks, QWidget* parent = nullptr);

    // 4/5 of the screen in each direction, centred on it.
    void SizeToScreen();
    void ShowDiskList();
    void ShowFileBrowser();
    // The file browser shown in the content area in place of the disk list.
    void SetFileBrowser(QWidget* browser);
    void FunctionClicked(int function);
    void FunctionDoubleClicked(int function);
    void ShowAbout();

    MainWindowState& State() { return state_; }
    CHdDlg* DiskListWindow() const { return diskList_; }
    CAnimateButton* FunctionButton(int function) const { return functionButtons_[static_cast<size_t>(function)]; }
    CAnimateButton* MinimiseButton() const { return minimise_; }
    CAnimateButton* MaximiseButton() const { return maximise_; }
    CAnimateButton* CloseButton() const { return close_; }
    // The panel: title, description, procedure heading, procedure.
    CXColorStatic* PanelTitle() const { return title_; }
    CXColorStatic* PanelDescription() const { return description_; }
    CXColorStatic* PanelHeading() const { return heading_; }
    CXColorStatic* PanelProcedure() const { return procedure_; }
    QRect ContentArea() const { return contentArea_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // What a click and a double-click of a function button both do.
    void ChooseFunction(int function);
    void ShowPanel(int function, bool startUp = false);
    void ComposeBackground();
    void LayoutPanel();

    MainWindowState state_;
    CHdDlg* diskList_;
    QWidget* fileBrowser_ = nullptr;
    std::array<CAnimateButton*, function::kCount> functionButtons_{};
    CAnimateButton* minimise_;
    CAnimateButton* maximise_;
    CAnimateButton* close_;
    CXColorStatic* title_;
    CXColorStatic* description_;
    CXColorStatic* heading_;
    CXColorStatic* procedure_;
    QPixmap background_;
    QRect contentArea_;
    QPoint dragOffset_;
    bool dragging_ = false;
};

}  // namespace velmora::ui
