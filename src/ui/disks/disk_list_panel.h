// The disk list window: every disk with its partitions, a status line, and
// the buttons of the function chosen in the main window. Its commands start
// the scans, save and open scan information and open image files, each on a
// worker of its own.
#pragma once

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "disk/disk_model.h"
#include "operations/disk_scans.h"
#include "ui/main/main_window_state.h"
#include "ui/runner/operation_worker.h"

namespace velmora::ui {

class DiskTreeView;
class ProgressDialog;
class LostPartitionSearchDialog;

class DiskListModel;

class DiskListPanel : public QWidget {
    Q_OBJECT
public:
    // How the window asks the user for files and for the search mode; tests
    // put their own answers in place of the dialogs. An empty name is a cancel.
    struct Questions {
        std::function<QString(QWidget* parent)> imageFile;
        std::function<QString(QWidget* parent, const QString& proposedName)> scanFileToSave;
        std::function<QString(QWidget* parent)> scanFileToOpen;
    };

    // The context menu's commands.
    // On a disk row, after a separator: its table read in the other sector
    // size, for a disk whose size was told wrongly.
    enum MenuEntry {
        kMenuLostPartitions,
        kMenuDeepScan,
        kMenuOpenScan,
        kMenuSaveScan,
        kMenuImaging,
        kMenuOpenImage,
        kMenuReadTablesAs
    };

    DiskListPanel(DiskList& disks, MainWindowState& state, QWidget* parent = nullptr);
    ~DiskListPanel() override;

    void FillDiskList();
    // After an image file was opened: the rows anew, partitions with the disk icon.
    void RebuildDiskList();
    // Shows the status row with the stop button (showScanRow), and with it
    // the scan and save buttons unless hideScanButtons.
    void LayoutButtons(bool showScanRow, bool hideScanButtons);
    void SetFunctionCaption(const QString& caption);
    void SetStatus(const QString& text, const QColor& colour);
    void SetQuestions(Questions questions) { questions_ = std::move(questions); }

    // The commands.
    void ProceedWithFunction();
    void StartScan();
    void StartSaveScanResult();
    void StartOpenScanResult();
    void OpenImageFile();
    // The selected disk's partition table read again in the other sector size.
    void StartReadingTablesAs();
    void StopOperation();
    // Closing: a running operation is asked to stop and waited for.
    void StopAndWait();

    // The context menu for row under the current function; null when none is shown.
    std::unique_ptr<QMenu> ContextMenu(const QModelIndex& row);

    // What the window shows, for the pictures and the tests.
    DiskTreeView* Tree() const { return tree_; }
    DiskListModel* Model() const { return model_; }
    QString StatusText() const { return status_->text(); }
    QColor StatusColour() const { return statusColour_; }
    ProgressDialog* ProgressWindow() const { return progress_; }
    QPushButton* StopButton() const { return stopButton_; }
    QPushButton* FunctionButton() const { return functionButton_; }
    QPushButton* ScanButton() const { return scanButton_; }
    QPushButton* SaveButton() const { return saveButton_; }
    // Shown while the progress window is closed during an operation; it brings it back.
    QPushButton* ShowProgressButton() const { return showProgressButton_; }
    QLabel* StatusLine() const { return status_; }
    // Whether an operation of this window runs; Ended() follows its end.
    bool OperationRunning() const { return worker_.Running(); }

signals:
    void OperationEnded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QModelIndex SelectedRow() const;
    void Warn(const char* text);
    void Inform(const QString& text);
    // The first step of every command: refused while an operation runs.
    bool RefuseWhileBusy();
    void StartLostPartitionSearch(DiskEntry& disk);
    void StartDeepScan(DiskEntry& disk, PartitionEntry* partition);
    // Runs scan over disk with the progress window titled title; summary
    // words what a scan that ran to its end found.
    void RunScan(DiskEntry& disk, const char* title, std::function<operations::ScanOutcome(ProgressContext&)> scan,
                 std::function<QString(const operations::ScanFinds&)> summary);
    // Runs work on the worker, then ended with its outcome here.
    void RunOperation(std::function<operations::Outcome()> work, std::function<void(const operations::Outcome&)> ended);
    void ShowContextMenu(const QModelIndex& row, const QPoint& globalPosition);
    // The rows of disk after a scan or an open changed its partitions.
    void RefreshDisk(DiskEntry& disk);
    void ExpandAll();
    void FitColumns();

    DiskList& disks_;
    MainWindowState& state_;
    Questions questions_;
    DiskListModel* model_;
    DiskTreeView* tree_;
    QLabel* status_;
    QPushButton* stopButton_;
    QPushButton* functionButton_;
    QPushButton* scanButton_;
    QPushButton* saveButton_;
    QPushButton* showProgressButton_;
    ProgressDialog* progress_;
    QSize buttonSize_;
    QColor statusColour_;
    OperationWorker worker_;
};

}  // namespace velmora::ui
