// The disk list's commands: the scans, saving and opening scan information,
// opening image files. Each is checked and asked for on the GUI thread, runs
// on the operation runner, and shows its result once the runner's finished
// has refreshed the rows of the records it changed.
#include <QMessageBox>
#include <memory>
#include <utility>

#include "operations/disk_list.h"
#include "operations/disk_scans.h"
#include "operations/scan_files.h"
#include "ui/disks/disk_list_model.h"
#include "ui/disks/disk_list_panel.h"
#include "ui/disks/disk_tree_view.h"
#include "ui/runner/progress_dialog.h"
#include "ui/disks/lost_partition_search_dialog.h"
#include "ui/skin/skin.h"
#include "ui/ui_text.h"

namespace velmora::ui {
namespace {

constexpr const char* kBusy = "警告: 请等待当前操作完成";

// What a scan's worker leaves for the GUI thread. The runner passes on a plain Outcome, which has
// no room for the finds or the stop flag, so the work and the ended callback share one of these.
struct ScanResult {
    operations::ScanOutcome outcome;
    bool stopped = false;
};

// Partitions that did not come from the partition table: with three from the table and two found
// by scans the result is 2.
int FoundPartitionCount(const DiskEntry& disk) {
    int count = 0;
    for (const auto& partition : disk.partitions) count += partition.origin != partition_origin::kTable;
    return count;
}

// A name a file of the disk's can take: the key may hold a '/'.
QString FileNameOf(const DiskEntry& disk) {
    QString name = FromUtf8(DiskKey(disk));
    name.replace('/', '_');
    return name + QStringLiteral(".qmx_scn");
}

// Why path may not take a scan result, in the window's language.
QString SaveRefusal(const operations::FileOutputCheck& check, const QString& path) {
    // Called once the check has failed. Without a clash the remaining reason is that the target is
    // no regular file, which is the message after the switch.
    switch (check.target.clash) {
        case platform::OutputClash::kIsSource: return Tr("错误: %1是正在读取的源, 扫描信息不能保存在那里").arg(path);
        case platform::OutputClash::kOnSource:
            return Tr("错误: %1位于源%2的文件系统上, 保存会覆盖正在读取的数据").arg(path, FromUtf8(check.target.source));
        case platform::OutputClash::kNone: break;
    }
    return Tr("错误: %1不是普通文件, 扫描信息不能保存在那里").arg(path);
}

QString WithReason(const char* text, const std::string& reason) {
    return reason.empty() ? Tr(text) : Tr(text) + QStringLiteral(" (") + FromUtf8(reason) + QStringLiteral(")");
}

}  // namespace

// True means an operation is running and the user has been told, so the caller just returns.
// Commands call it before they ask anything.
bool DiskListPanel::RefuseWhileBusy() {
    if (!operations::OperationBusy()) return false;
    Warn(kBusy);
    return true;
}

// Only a request: the operation still ends through OperationFinished, which shows what it got
// done.
void DiskListPanel::StopOperation() { runner_.RequestStop(); }

bool DiskListPanel::RunOperation(OperationScope scope, OperationRunner::Work work,
                                 std::function<void(const operations::Outcome&)> ended) {
    // Start can refuse although RefuseWhileBusy let the command through, because dialogs may have
    // been open in between.
    if (!runner_.Start(std::move(scope), std::move(work))) {
        Warn(kBusy);
        return false;
    }
    // Stored only after Start has accepted the work. Storing it earlier would overwrite the
    // callback of the operation that is still running when this one is refused.
    ended_ = std::move(ended);
    return true;
}

// The order matters: rows are refreshed first, then the command's callback shows its result on
// them, and OperationEnded comes last, when the callback has already updated the unsaved marks.
// Without a callback no signal is sent.
void DiskListPanel::OperationFinished(const OperationScope& scope, const operations::Outcome& outcome) {
    if (scope.addsDisks && !outcome.Failed()) RebuildDiskList();
    for (const RecordRef& record : scope.records) {
        // A record may name a disk that is gone by now; such a record is passed over.
        if (record.Disk()) RefreshDisk(*record.Disk());
    }
    // The partition last acted on is dropped once its entry went.
    if (state_.selected.NamesPartition() && !state_.selected.Partition()) state_.selected = {};
    // Emptied before the call, so a callback that starts another operation can store its own
    // successor in ended_ without replacing the function being run.
    auto ended = std::exchange(ended_, nullptr);
    scanRunning_ = false;
    if (!ended) return;
    ended(outcome);
    emit OperationEnded();
}

// The disk marked longest ago, or an empty reference when nothing is unsaved. Marking a disk again
// moves it to the back.
RecordRef DiskListPanel::UnsavedScan() const { return unsaved_.empty() ? RecordRef() : unsaved_.front(); }

// The old entry is removed in both cases, so a disk is listed at most once: marking A, B, then A
// again leaves B, A.
void DiskListPanel::MarkUnsaved(DiskEntry& disk, bool unsaved) {
    std::erase_if(unsaved_, [&](const RecordRef& record) { return record.Disk() == &disk; });
    if (unsaved) unsaved_.emplace_back(disk);
}

void DiskListPanel::StartScan() {
    if (RefuseWhileBusy()) return;
    QModelIndex row = SelectedRow();
    if (!row.isValid()) return;
    DiskEntry* disk = model_->DiskAt(row);
    // Null when the row is a disk. The lost partition search insists on that; the deep scan takes
    // either and gets the null passed on.
    PartitionEntry* partition = model_->PartitionAt(row);
    if (state_.currentFunction == function::kLostPartitions) {
        if (partition) return Warn("警告: 请正确选择磁盘!");
        StartLostPartitionSearch(*disk);
    } else if (state_.currentFunction == function::kDeepScan) {
        StartDeepScan(*disk, partition);
    }
}

void DiskListPanel::StartLostPartitionSearch(DiskEntry& disk) {
    // Asked before the worker starts: a cancel starts nothing.
    LostPartitionSearchDialog question(this);
    if (question.exec() != QDialog::Accepted) return;
    // Copied out here because the dialog is gone by the time the worker and the summary use the
    // answer.
    const bool precise = question.Precise();
    RunScan(
        disk, "扫描丢失分区",
        [&disks = disks_, &disk, precise](ProgressContext& progress) {
            return operations::FindLostPartitions(disks, disk, precise, {}, progress);
        },
        [precise](const operations::ScanFinds& finds, bool stopped) {
            const QString mode = Tr(precise ? "精确搜索" : "快速搜索");
            QString text = stopped ? Tr("扫描已停止(扫描丢失分区, %1): 保留了新找到的%2个分区")
                                   : Tr("扫描丢失分区结束(%1): 新找到%2个分区");
            // Each arg fills the lowest number still open, so the mode must come first. With 3 new
            // and 2 known partitions the text ends in "新找到3个分区; 列表中原有2个找到的分区".
            text = text.arg(mode).arg(finds.NewVolumes());
            if (finds.knownVolumes > 0) text += Tr("; 列表中原有%1个找到的分区").arg(finds.knownVolumes);
            return text;
        });
}

void DiskListPanel::StartDeepScan(DiskEntry& disk, PartitionEntry* partition) {
    // The work holds references to the list and the disk and a plain pointer to the partition, so
    // none of them may move before the scan uses them. The summary works from the finds alone and
    // does not touch the partition again.
    RunScan(
        disk, "深度扫描",
        [&disks = disks_, &disk, partition](ProgressContext& progress) {
            return operations::RunDeepScan(disks, disk, partition, {}, progress);
        },
        [](const operations::ScanFinds& finds, bool stopped) {
            QString text = stopped ? Tr("扫描已停止(深度扫描): 保留了新找到的%1个分区, %2个文件")
                                   : Tr("深度扫描结束: 新找到%1个分区, %2个文件");
            text = text.arg(finds.NewVolumes()).arg(finds.files);
            // One count above zero brings in both, so 0 known partitions and 4 known files still
            // reads as "0" and "4".
            if (finds.knownVolumes + finds.knownFiles > 0)
                text += Tr("; 列表中原有%1个找到的分区, %2个文件").arg(finds.knownVolumes).arg(finds.knownFiles);
            return text;
        });
}

// Shared course of both scans: start the work, then open the progress window, and when the work
// ends close the window, mark the disk and show the summary or the failure. The scan runs on the
// worker; the summary runs on the GUI thread.
void DiskListPanel::RunScan(DiskEntry& disk, const char* title, std::function<operations::ScanOutcome(ProgressContext&)> scan,
                     std::function<QString(const operations::ScanFinds&, bool stopped)> summary) {
    // Read before the runner owns the disk.
    const int foundBefore = FoundPartitionCount(disk);
    auto result = std::make_shared<ScanResult>();
    const bool started = RunOperation(
        OperationScope{{RecordRef(disk)}, false},
        [scan = std::move(scan), result](ProgressContext& progress) -> operations::Outcome {
            result->outcome = scan(progress);
            // Read after the scan has returned, so a stop asked for in its last moment still words
            // the result as stopped.
            result->stopped = progress.StopRequested();
            return result->outcome;
        },
        [this, &disk, result, summary = std::move(summary)](const operations::Outcome&) {
            progress_->Finish();
            const auto& outcome = result->outcome;
            const auto& finds = outcome.finds;
            // Checked before the failure: a scan that failed halfway may have left finds worth
            // saving. Known items do not count, so 0 new and 5 known leaves the mark as it was.
            if (finds.bootSectorVolumes + finds.rebuiltVolumes + finds.files > 0) MarkUnsaved(disk, true);
            if (outcome.Failed()) return SetStatus(WithReason("错误: 扫描失败", outcome.message), skin::kWarningRed);
            Inform(summary(outcome.finds, result->stopped));
        });
    // RunOperation has already warned. Going on would reset the progress window and scanRunning_
    // for an operation that never started.
    if (!started) return;
    scanRunning_ = true;
    progress_->setWindowTitle(Tr(title));
    progress_->Start(Tr("正在扫描，请稍等..."), runner_.Relay(), [this] { StopOperation(); });
    progress_->CountPartitions(foundBefore);
    progress_->show();
}

void DiskListPanel::StartSaveScanResult() {
    if (RefuseWhileBusy()) return;
    QModelIndex row = SelectedRow();
    if (!row.isValid()) return Warn("警告: 没有选择磁盘");
    if (model_->PartitionAt(row)) return Warn("警告: 请正确选择磁盘");
    SaveScanOf(RecordRef(*model_->DiskAt(row)));
}

// True means the save was started, not that the file exists: success or failure is known only when
// the operation ends. False covers a busy runner, a disk that is gone, a cancel and a refused
// target.
bool DiskListPanel::SaveScanOf(const RecordRef& record) {
    if (RefuseWhileBusy() || !record.Disk()) return false;
    DiskEntry& disk = *record.Disk();
    QString path = questions_.scanFileToSave(this, FileNameOf(disk));
    if (path.isEmpty()) {
        Inform(Tr("保存扫描信息被取消"));
        return false;
    }
    // Refused before the replace question: a file that may not take the
    // result, such as an opened image, is never offered for replacing.
    const std::string file = path.toStdString();
    const auto check = operations::CheckScanFile(operations::ReadSources(disks_, disk), file);
    if (check.Failed()) {
        SetStatus(SaveRefusal(check, path), skin::kWarningRed);
        return false;
    }
    // The question is asked only when something already has that name; a free name goes straight
    // on to saving.
    if (check.target.taken && !replaceQuestion_(this, path)) {
        Inform(Tr("保存扫描信息被取消"));
        return false;
    }
    Inform(Tr("正在保存扫描信息,请稍等..."));
    return RunOperation(
        OperationScope{{RecordRef(disk)}, false},
        [&disks = disks_, &disk, file](ProgressContext&) {
            // The sources are read again on the worker instead of reusing the first list, as time
            // has passed while the replace question was open.
            return operations::SaveScanFile(disk, operations::ReadSources(disks, disk), file);
        },
        [this, &disk](const operations::Outcome& outcome) {
            // A file that could not be written says so with its cause; a
            // refusal found at the second check gives only its reason.
            if (outcome.problem == operations::Problem::kScanFileNotWritten)
                return SetStatus(FromUtf8(outcome.message), skin::kWarningRed);
            if (outcome.Failed()) return SetStatus(WithReason("错误: 创建保存文件失败", outcome.message), skin::kWarningRed);
            // Reached only on success, so after a failed save UnsavedScan still names the disk.
            MarkUnsaved(disk, false);
            Inform(Tr("保存扫描信息结束"));
        });
}

void DiskListPanel::StartOpenScanResult() {
    if (RefuseWhileBusy()) return;
    QModelIndex row = SelectedRow();
    if (!row.isValid()) return Warn("警告: 没有选择的项目");
    if (model_->PartitionAt(row)) return Warn("警告: 请正确选择磁盘");
    DiskEntry& disk = *model_->DiskAt(row);
    QString path = questions_.scanFileToOpen(this);
    if (path.isEmpty()) return Inform(Tr("打开扫描信息被取消"));
    Inform(Tr("正在打开扫描信息，请稍等..."));
    auto fileDisk = std::make_shared<std::string>();
    RunOperation(
        OperationScope{{RecordRef(disk)}, false},
        [&disks = disks_, &disk, fileDisk, file = path.toStdString()](ProgressContext&) -> operations::Outcome {
            auto loaded = operations::LoadScanFile(disk, disks, file);
            *fileDisk = std::move(loaded.fileDisk);
            return loaded;
        },
        [this, &disk, fileDisk, path](const operations::Outcome& outcome) {
            // What the file holds is saved already.
            if (!outcome.Failed()) MarkUnsaved(disk, false);
            switch (outcome.problem) {
                case operations::Problem::kNone: return Inform(Tr("打开扫描信息结束"));
                case operations::Problem::kScanFileOtherDisk:
                    return SetStatus(Tr("警告: 不是该磁盘的信息") + Tr(" (此文件属于磁盘%1)").arg(FromUtf8(*fileDisk)),
                                     skin::kWarningRed);
                case operations::Problem::kScanFileMalformed:
                    return SetStatus(Tr("错误: %1不是扫描信息文件, 未载入任何内容").arg(path), skin::kWarningRed);
                // The message says what could not be read and why.
                default: return SetStatus(FromUtf8(outcome.message), skin::kWarningRed);
            }
        });
}

void DiskListPanel::StartReadingTablesAs() {
    if (RefuseWhileBusy()) return;
    QModelIndex row = SelectedRow();
    if (!row.isValid()) return Warn("警告: 没有选择的项目");
    if (model_->PartitionAt(row)) return Warn("警告: 请正确选择磁盘");
    DiskEntry& disk = *model_->DiskAt(row);
    // Switches between the two sizes: a disk at 4096 is read as 512, and one at 512 or any other
    // size as 4096.
    const uint32_t size = disk.sectorSize == 4096 ? 512 : 4096;
    RunOperation(OperationScope{{RecordRef(disk)}, false},
                 [&disks = disks_, &disk, size](ProgressContext&) { return operations::ReadTablesAs(disks, disk, size); },
                 [this](const operations::Outcome& outcome) {
                     if (outcome.Failed())
                         return SetStatus(WithReason("错误: 无法读取分区表", outcome.message), skin::kWarningRed);
                     Inform(Tr("分区表已重新读取"));
                 });
}

void DiskListPanel::ProceedWithFunction() {
    if (RefuseWhileBusy()) return;
    QModelIndex row = SelectedRow();
    if (!row.isValid()) return Warn("警告: 没有选择的项目");
    // The four recovery and scan functions only remember the chosen partition here and start
    // nothing; OperationFinished drops it once its entry is gone. Opening scan information makes
    // its own checks and wants a disk row instead.
    switch (state_.currentFunction) {
        case function::kRecoverDeleted:
        case function::kFormatRecovery:
        case function::kLostPartitions:
        case function::kDeepScan:
            if (!model_->PartitionAt(row)) return Warn("警告: 请正确选择分区");
            state_.selected = model_->RecordAt(row);
            break;
        case function::kOpenScanInfo: StartOpenScanResult(); break;
        default: break;
    }
}

void DiskListPanel::OpenImageFile() {
    if (RefuseWhileBusy()) return;
    QString path = questions_.imageFile(this);
    if (path.isEmpty()) return;
    auto opening = std::make_shared<operations::ImageOpening>();
    RunOperation(
        OperationScope{{}, true},
        [&disks = disks_, opening, file = path.toStdString()](ProgressContext&) -> operations::Outcome {
            *opening = operations::OpenImageOnce(disks, file);
            return *opening;
        },
        [this, opening, path](const operations::Outcome& outcome) {
            const QString title = Tr("打开镜像文件");
            switch (outcome.problem) {
                case operations::Problem::kNone: break;
                case operations::Problem::kImageAlreadyOpen: {
                    // The position in the disk list serves as the top-level row, so the model must
                    // show disks in list order.
                    const QModelIndex listed = model_->index(static_cast<int>(opening->listedAt), 0);
                    tree_->setCurrentIndex(listed);
                    tree_->scrollTo(listed);
                    QMessageBox::information(this, title, Tr("镜像文件已经打开, 已选中它所在的行:") + '\n' + path);
                    return;
                }
                case operations::Problem::kEmptyImage:
                    QMessageBox::warning(this, title, Tr("无法打开镜像文件") + '\n' + Tr("文件是空的(0字节): %1").arg(path));
                    return;
                default:
                    QMessageBox::warning(this, title, Tr("无法打开镜像文件") + '\n' + FromUtf8(outcome.message));
                    return;
            }
            // The rows were made anew when the runner finished.
            if (opening->partialSectorBytes == 0) return;
            // Relies on the new image being the last entry, so nothing else may be appended before
            // this callback runs.
            const DiskEntry& added = disks_.back();
            Inform(Tr("镜像文件%1的大小(%2字节)不是512字节的整数倍: 最后%3字节按以零补足的扇区读取, 扫描不包括这部分")
                       .arg(FromUtf8(DiskKey(added)))
                       .arg(added.sizeBytes)
                       .arg(opening->partialSectorBytes));
        });
}

}  // namespace velmora::ui
