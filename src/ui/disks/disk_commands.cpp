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
#include "ui/main/progress_dialog.h"
#include "ui/disks/lost_partition_search_dialog.h"
#include "ui/skin/skin.h"
#include "ui/ui_text.h"

namespace velmora::ui {
namespace {

constexpr const char* kBusy = "警告: 请等待当前操作完成";

struct ScanResult {
    operations::ScanOutcome outcome;
    bool stopped = false;
};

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

QString WithReason(const char* text, const std::string& reason) {
    return reason.empty() ? Tr(text) : Tr(text) + QStringLiteral(" (") + FromUtf8(reason) + QStringLiteral(")");
}

}  // namespace

bool DiskListPanel::RefuseWhileBusy() {
    if (!operations::OperationBusy()) return false;
    Warn(kBusy);
    return true;
}

void DiskListPanel::StopOperation() { runner_.RequestStop(); }

bool DiskListPanel::RunOperation(OperationScope scope, OperationRunner::Work work,
                                 std::function<void(const operations::Outcome&)> ended) {
    if (!runner_.Start(std::move(scope), std::move(work))) {
        Warn(kBusy);
        return false;
    }
    ended_ = std::move(ended);
    return true;
}

void DiskListPanel::OperationFinished(const OperationScope& scope, const operations::Outcome& outcome) {
    if (scope.addsDisks && !outcome.Failed()) RebuildDiskList();
    for (const RecordRef& record : scope.records) {
        if (record.Disk()) RefreshDisk(*record.Disk());
    }
    // The partition last acted on is dropped once its entry went.
    if (state_.selected.NamesPartition() && !state_.selected.Partition()) state_.selected = {};
    auto ended = std::exchange(ended_, nullptr);
    scanRunning_ = false;
    if (!ended) return;
    ended(outcome);
    emit OperationEnded();
}

RecordRef DiskListPanel::UnsavedScan() const { return unsaved_.empty() ? RecordRef() : unsaved_.front(); }

void DiskListPanel::MarkUnsaved(DiskEntry& disk, bool unsaved) {
    std::erase_if(unsaved_, [&](const RecordRef& record) { return record.Disk() == &disk; });
    if (unsaved) unsaved_.emplace_back(disk);
}

void DiskListPanel::StartScan() {
    if (RefuseWhileBusy()) return;
    QModelIndex row = SelectedRow();
    if (!row.isValid()) return;
    DiskEntry* disk = model_->DiskAt(row);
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
    const bool precise = question.Precise();
    RunScan(
        disk, "扫描丢失分区",
        [&disks = disks_, &disk, precise](ProgressContext& progress) {
            return operations::FindLostPartitions(disks, disk, precise, {}, progress);
        },
        [](const operations::ScanFinds& finds) {
            return Tr("扫描丢失分区结束: 找到%1个分区").arg(finds.bootSectorVolumes + finds.rebuiltVolumes);
        });
}

void DiskListPanel::StartDeepScan(DiskEntry& disk, PartitionEntry* partition) {
    RunScan(
        disk, "深度扫描",
        [&disks = disks_, &disk, partition](ProgressContext& progress) {
            return operations::RunDeepScan(disks, disk, partition, {}, progress);
        },
        [](const operations::ScanFinds& finds) {
            return Tr("深度扫描结束: 找到%1个分区, %2个文件")
                .arg(finds.bootSectorVolumes + finds.rebuiltVolumes)
                .arg(finds.files);
        });
}

void DiskListPanel::RunScan(DiskEntry& disk, const char* title, std::function<operations::ScanOutcome(ProgressContext&)> scan,
                     std::function<QString(const operations::ScanFinds&)> summary) {
    // Read before the runner owns the disk.
    const int foundBefore = FoundPartitionCount(disk);
    auto result = std::make_shared<ScanResult>();
    const bool started = RunOperation(
        OperationScope{{RecordRef(disk)}, false},
        [scan = std::move(scan), result](ProgressContext& progress) -> operations::Outcome {
            result->outcome = scan(progress);
            result->stopped = progress.StopRequested();
            return result->outcome;
        },
        [this, &disk, result, summary = std::move(summary)](const operations::Outcome&) {
            progress_->Finish();
            const auto& outcome = result->outcome;
            const auto& finds = outcome.finds;
            if (finds.bootSectorVolumes + finds.rebuiltVolumes + finds.files > 0) MarkUnsaved(disk, true);
            if (outcome.Failed()) return SetStatus(WithReason("错误: 扫描失败", outcome.message), skin::kWarningRed);
            if (!result->stopped) return Inform(summary(outcome.finds));
            const size_t found = outcome.finds.bootSectorVolumes + outcome.finds.rebuiltVolumes;
            Inform(Tr("扫描已停止: 已找到%1个分区, 已加入列表").arg(found));
        });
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

bool DiskListPanel::SaveScanOf(const RecordRef& record) {
    if (RefuseWhileBusy() || !record.Disk()) return false;
    DiskEntry& disk = *record.Disk();
    QString path = questions_.scanFileToSave(this, FileNameOf(disk));
    if (path.isEmpty()) {
        Inform(Tr("保存扫描信息被取消"));
        return false;
    }
    Inform(Tr("正在保存扫描信息,请稍等..."));
    return RunOperation(
        OperationScope{{RecordRef(disk)}, false},
        [&disks = disks_, &disk, file = path.toStdString()](ProgressContext&) {
            return operations::SaveScanFile(disk, operations::ReadSources(disks, disk), file);
        },
        [this, &disk](const operations::Outcome& outcome) {
            if (outcome.Failed()) return SetStatus(WithReason("错误: 创建保存文件失败", outcome.message), skin::kWarningRed);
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
    RunOperation(OperationScope{{RecordRef(disk)}, false},
                 [&disks = disks_, &disk, file = path.toStdString()](ProgressContext&) {
                     return operations::LoadScanFile(disk, disks, file);
                 },
                 [this, &disk](const operations::Outcome& outcome) {
                     // What the file holds is saved already.
                     if (!outcome.Failed()) MarkUnsaved(disk, false);
                     if (outcome.problem == operations::Problem::kScanFileOtherDisk)
                         return Warn("警告: 不是该磁盘的信息");
                     if (outcome.Failed())
                         return SetStatus(WithReason("错误: 无法读取扫描信息文件", outcome.message), skin::kWarningRed);
                     Inform(Tr("打开扫描信息结束"));
                 });
}

void DiskListPanel::StartReadingTablesAs() {
    if (RefuseWhileBusy()) return;
    QModelIndex row = SelectedRow();
    if (!row.isValid()) return Warn("警告: 没有选择的项目");
    if (model_->PartitionAt(row)) return Warn("警告: 请正确选择磁盘");
    DiskEntry& disk = *model_->DiskAt(row);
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
    RunOperation(OperationScope{{}, true},
                 [&disks = disks_, file = path.toStdString()](ProgressContext&) { return operations::OpenImage(disks, file); },
                 [this](const operations::Outcome& outcome) {
                     if (!outcome.Failed()) return;
                     QMessageBox::warning(this, Tr("打开镜像文件"),
                                          Tr("无法打开镜像文件") + '\n' + FromUtf8(outcome.message));
                 });
}

}  // namespace velmora::ui
