// The disk list window: every disk with its partitions, a status line, and
// the buttons of the function chosen in the main window. Its commands start
// the scans, save and open scan information and open image files through the
// application's operation runner.
#pragma once

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "disk/disk_model.h"
#include "operations/disk_scans.h"
#include "ui/runner/main_window_state.h"
#include "ui/runner/operation_runner.h"
#include "ui/runner/record_ref.h"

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
    // Whether the file at path, which exists, is to be replaced.
    using ReplaceQuestion = std::function<bool(QWidget* parent, const QString& path)>;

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

    DiskListPanel(DiskList& disks, MainWindowState& state, OperationRunner& runner, QWidget* parent = nullptr);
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
    void SetReplaceQuestion(ReplaceQuestion question) { replaceQuestion_ = std::move(question); }

    // The commands.
    void ProceedWithFunction();
    void StartScan();
    void StartSaveScanResult();
    void StartOpenScanResult();
    void OpenImageFile();
    // The selected disk's partition table read again in the other sector size.
    void StartReadingTablesAs();
    void StopOperation();
    // A disk whose scan found partitions or files that no scan file holds
    // yet; empty when there is none.
    RecordRef UnsavedScan() const;
    // Asks for a file and saves the scan information of disk to it; false
    // when nothing started (cancelled, or refused).
    bool SaveScanOf(const RecordRef& disk);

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
    // The list, then its buttons as they lie from left to right.
    std::vector<QWidget*> FocusChain() const;
    // Whether an operation of this window runs; OperationEnded() follows its end.
    bool OperationRunning() const { return static_cast<bool>(ended_); }
    // Whether that operation is a scan.
    bool ScanRunning() const { return OperationRunning() && scanRunning_; }

signals:
    void OperationEnded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Shown again: rows whose records changed meanwhile are made anew.
    void showEvent(QShowEvent* event) override;

private:
    QModelIndex SelectedRow() const;
    void Warn(const char* text);
    void Inform(const QString& text);
    // The first step of every command: refused while an operation runs.
    bool RefuseWhileBusy();
    void StartLostPartitionSearch(DiskEntry& disk);
    void StartDeepScan(DiskEntry& disk, PartitionEntry* partition);
    // Runs scan over disk with the progress window titled title; summary
    // words what the scan found, also when it was stopped.
    void RunScan(DiskEntry& disk, const char* title, std::function<operations::ScanOutcome(ProgressContext&)> scan,
                 std::function<QString(const operations::ScanFinds&, bool stopped)> summary);
    // Runs work on the runner, then ended with its outcome here; false when
    // the runner was busy.
    bool RunOperation(OperationScope scope, OperationRunner::Work work,
                      std::function<void(const operations::Outcome&)> ended);
    // The runner's end of any operation: the rows of the records it changed.
    void OperationFinished(const OperationScope& scope, const operations::Outcome& outcome);
    void MarkUnsaved(DiskEntry& disk, bool unsaved);
    void ShowContextMenu(const QModelIndex& row, const QPoint& globalPosition);
    // The rows of disk after a scan or an open changed its partitions.
    void RefreshDisk(DiskEntry& disk);
    void ExpandAll();
    void FitColumns();

    DiskList& disks_;
    MainWindowState& state_;
    Questions questions_;
    ReplaceQuestion replaceQuestion_;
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
    OperationRunner& runner_;
    // What follows this panel's own operation, set while it runs.
    std::function<void(const operations::Outcome&)> ended_;
    bool scanRunning_ = false;
    std::vector<RecordRef> unsaved_;
};

}  // namespace velmora::ui
