// The disk list's commands driven through its buttons: the lost-partition
// search, the deep scan, stopping, saving and opening scan information, and
// the refusals that start nothing.
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <optional>

#include "operations/disk_list.h"
#include "operations/operation_busy.h"
#include "ui/disks/disk_list_model.h"
#include "ui/disks/disk_list_panel.h"
#include "ui/disks/disk_tree_view.h"
#include "ui/main/progress_dialog.h"
#include "ui/main/main_window.h"
#include <QPushButton>
#include "ui_support.h"
#include "ui_tests.h"

namespace velmora::uitest {
namespace {

using ui::DiskListPanel;
using ui::MainWindow;
namespace function = ui::function;

const QColor kRed(255, 0, 0);
const QColor kGreen(50, 200, 50);
const QColor kFoundGreen(0, 128, 0);

// The origins of a disk's partition rows after its first tableRows.
QList<uint32_t> FoundOrigins(const DiskListPanel& list, int tableRows) {
    QList<uint32_t> origins;
    const QModelIndex disk = DiskRow(list, 0);
    for (int row = tableRows; row < list.Model()->rowCount(disk); ++row)
        origins << list.Model()->PartitionAt(PartitionRow(list, 0, row))->origin;
    return origins;
}

DiskListPanel::Questions NoQuestions() {
    return {.imageFile = [](QWidget*) { return QString(); },
            .scanFileToSave = [](QWidget*, const QString&) { return QString(); },
            .scanFileToOpen = [](QWidget*) { return QString(); }};
}

class ScanControlTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void LostPartitionSearchQuick_data();
    void LostPartitionSearchQuick();
    void DeepScanAddsFoundRows();
    void StopEndsAPreciseSearchEarly_data();
    void StopEndsAPreciseSearchEarly();
    void SavedScanOpensAgain();
    void RefusalsStartNothing_data();
    void RefusalsStartNothing();

private:
    // demo-disk.img with its first table entry zeroed, in dir_.
    QString LostCopy();
    // Deep-scans the disk row of window's list through its scan button.
    void DeepScanDisk(MainWindow& window);

    std::unique_ptr<QTemporaryDir> dir_;
};

void ScanControlTest::init() { dir_ = std::make_unique<QTemporaryDir>(); }

void ScanControlTest::cleanup() {
    dir_.reset();
    QVERIFY(!operations::OperationBusy());
}

QString ScanControlTest::LostCopy() {
    const QString demo = FixtureImage("demo-disk.img");
    return demo.isEmpty() ? QString() : CopyWithFirstEntryLost(*dir_, demo, QStringLiteral("lost.img"));
}

void ScanControlTest::DeepScanDisk(MainWindow& window) {
    DiskListPanel& list = *window.DiskListWindow();
    ClickFunction(window, function::kDeepScan);
    QVERIFY(ClickRow(list, DiskRow(list, 0)));
    QSignalSpy ended(&list, &DiskListPanel::OperationEnded);
    QTest::mouseClick(list.ScanButton(), Qt::LeftButton);
    QVERIFY(list.ProgressWindow()->isVisible());
    QCOMPARE(list.ProgressWindow()->windowTitle(), QStringLiteral("深度扫描"));
    QVERIFY(WaitForEnd(ended));
    QVERIFY(!list.ProgressWindow()->isVisible());
}

void ScanControlTest::LostPartitionSearchQuick_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("cancelled") << false;
}

void ScanControlTest::LostPartitionSearchQuick() {
    QFETCH(bool, accept);
    const QString image = LostCopy();
    if (image.isEmpty()) QSKIP("fixture image demo-disk.img was not built");
    ShownWindow shown({image});
    QVERIFY(shown.Opened());
    MainWindow& window = shown.Window();
    DiskListPanel& list = shown.List();
    const int tableRows = list.Model()->rowCount(DiskRow(list, 0));
    QCOMPARE(tableRows, 3);  // the FAT32 partition is gone from the table

    ClickFunction(window, function::kLostPartitions);
    QVERIFY(ClickRow(list, DiskRow(list, 0)));
    QSignalSpy ended(&list, &DiskListPanel::OperationEnded);
    auto asked = AnswerSearchQuestion(accept, false);
    QTest::mouseClick(list.ScanButton(), Qt::LeftButton);
    QVERIFY(asked->Shown());
    if (!accept) {
        QVERIFY(!list.OperationRunning());
        QVERIFY(!operations::OperationBusy());
        QVERIFY(!list.ProgressWindow()->isVisible());
        QCOMPARE(list.StatusText(), QStringLiteral("状态提示..."));
        QCOMPARE(list.Model()->rowCount(DiskRow(list, 0)), tableRows);
        return;
    }
    QCOMPARE(list.ProgressWindow()->windowTitle(), QStringLiteral("扫描丢失分区"));
    QVERIFY(WaitForEnd(ended));
    QVERIFY(list.StatusText().startsWith(QStringLiteral("扫描丢失分区结束")));
    QCOMPARE(list.StatusColour(), kGreen);
    const QList<uint32_t> origins = FoundOrigins(list, tableRows);
    const int found = static_cast<int>(origins.indexOf(partition_origin::kBootSector));
    QVERIFY2(found >= 0, "no partition found by its boot sector");
    const QModelIndex row = PartitionRow(list, 0, tableRows + found);
    const QStringList texts = RowTexts(list, 0)[tableRows + found + 1];
    QCOMPARE(texts[ui::DiskListModel::kStartColumn], QStringLiteral("1.0 MB"));
    QCOMPARE(texts[ui::DiskListModel::kFileTypeColumn], QStringLiteral("FAT32"));
    QCOMPARE(texts[ui::DiskListModel::kSizeColumn], QStringLiteral("40.0 MB"));
    QCOMPARE(row.data(Qt::ForegroundRole).value<QColor>(), kFoundGreen);
    QVERIFY(list.Tree()->isExpanded(DiskRow(list, 0)));
}

void ScanControlTest::DeepScanAddsFoundRows() {
    const QString image = LostCopy();
    if (image.isEmpty()) QSKIP("fixture image demo-disk.img was not built");
    const ImageMark before = MarkOf(image, false);
    ShownWindow shown({image});
    QVERIFY(shown.Opened());
    MainWindow& window = shown.Window();
    DiskListPanel& list = shown.List();
    const int tableRows = list.Model()->rowCount(DiskRow(list, 0));
    DeepScanDisk(window);
    if (QTest::currentTestFailed()) return;

    QVERIFY2(list.StatusText().startsWith(QStringLiteral("深度扫描结束")), qPrintable(list.StatusText()));
    QCOMPARE(list.StatusColour(), kGreen);
    const QList<uint32_t> origins = FoundOrigins(list, tableRows);
    QVERIFY2(origins.contains(partition_origin::kBootSector), "no partition found by its boot sector");
    QVERIFY2(origins.contains(partition_origin::kRebuilt), "no partition rebuilt from its traces");
    for (int row = 0; row < origins.size(); ++row) {
        const QColor colour = PartitionRow(list, 0, tableRows + row).data(Qt::ForegroundRole).value<QColor>();
        QCOMPARE(colour, origins[row] == partition_origin::kRebuilt ? kRed : kFoundGreen);
    }
    // The progress window counted the finds as they came; those appended
    // after its last step are not in its count.
    const QRegularExpression counted(QStringLiteral("^已经找到(\\d+)个分区,继续扫描,稍等\\.\\.\\.$"));
    const QRegularExpressionMatch count = counted.match(list.ProgressWindow()->StatusText());
    QVERIFY2(count.hasMatch(), qPrintable(list.ProgressWindow()->StatusText()));
    QVERIFY(count.captured(1).toInt() >= 1 && count.captured(1).toInt() <= origins.size());
    QCOMPARE(MarkOf(image, false), before);
}

void ScanControlTest::StopEndsAPreciseSearchEarly_data() {
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("stop button") << false;
    // Closing the main window stops the scan and waits for it.
    QTest::newRow("closing the window") << true;
}

void ScanControlTest::StopEndsAPreciseSearchEarly() {
    QFETCH(bool, closeWindow);
    VELMORA_FIXTURE_OR_SKIP(demo, "demo-disk.img");
    // 32 GiB, sparse, with the demo disk at its start: a precise search of
    // every sector takes far longer than the test waits.
    const QString image = dir_->filePath(QStringLiteral("large.img"));
    QVERIFY(QFile::copy(demo, image));
    QVERIFY(QFile::resize(image, qint64(32) << 30));
    const ImageMark before = MarkOf(image, true);
    ShownWindow shown({image});
    QVERIFY(shown.Opened());
    MainWindow& window = shown.Window();
    DiskListPanel& list = shown.List();
    ClickFunction(window, function::kLostPartitions);
    QVERIFY(ClickRow(list, DiskRow(list, 0)));
    QSignalSpy ended(&list, &DiskListPanel::OperationEnded);
    auto asked = AnswerSearchQuestion(true, true);
    QTest::mouseClick(list.ScanButton(), Qt::LeftButton);
    QVERIFY(asked->Shown());
    QVERIFY(list.OperationRunning());
    // Stopped once the sweep is under way.
    QTRY_VERIFY_WITH_TIMEOUT(list.ProgressWindow()->Position() > 0, 20000);
    QVERIFY(ended.isEmpty());
    // Another function meanwhile changes the panel and the captions only.
    ClickFunction(window, function::kDeepScan);
    QCOMPARE(window.State().currentFunction, function::kDeepScan);
    QVERIFY(list.OperationRunning());
    QVERIFY(list.StopButton()->isVisible());
    QElapsedTimer stopping;
    stopping.start();
    if (closeWindow) {
        QVERIFY(window.close());
        QCOMPARE(ended.count(), 1);
        QVERIFY(!list.OperationRunning());
    } else {
        QTest::mouseClick(list.StopButton(), Qt::LeftButton);
        QVERIFY(WaitForEnd(ended));
    }
    QVERIFY2(stopping.elapsed() < 10000, "the search ran on after the stop");
    QVERIFY(list.ProgressWindow()->Position() < list.ProgressWindow()->Maximum());
    QVERIFY2(list.StatusText().startsWith(QStringLiteral("扫描已停止")), qPrintable(list.StatusText()));
    QVERIFY(!operations::OperationBusy());
    QCOMPARE(MarkOf(image, true), before);
}

void ScanControlTest::SavedScanOpensAgain() {
    const QString image = LostCopy();
    if (image.isEmpty()) QSKIP("fixture image demo-disk.img was not built");
    VELMORA_FIXTURE_OR_SKIP(gpt, "gpt.img");
    const QString scanFile = dir_->filePath(QStringLiteral("lost.qmx_scn"));
    QList<QStringList> scanned;
    {
        ShownWindow shown({image});
        QVERIFY(shown.Opened());
        MainWindow& window = shown.Window();
        DiskListPanel& list = shown.List();
        DeepScanDisk(window);
        if (QTest::currentTestFailed()) return;
        scanned = RowTexts(list, 0);
        QString proposed;
        list.SetQuestions({.imageFile = {},
                           .scanFileToSave =
                               [&](QWidget*, const QString& name) {
                                   proposed = name;
                                   return scanFile;
                               },
                           .scanFileToOpen = {}});
        QSignalSpy ended(&list, &DiskListPanel::OperationEnded);
        QTest::mouseClick(list.SaveButton(), Qt::LeftButton);
        QCOMPARE(proposed, QStringLiteral("lost.img.qmx_scn"));
        QVERIFY(WaitForEnd(ended));
        QCOMPARE(list.StatusText(), QStringLiteral("保存扫描信息结束"));
        QVERIFY(QFile::exists(scanFile));
    }

    struct Opening {
        QString image;
        QString status;
        QColor colour;
    };
    const Opening openings[] = {
        {image, QStringLiteral("打开扫描信息结束"), kGreen},
        {gpt, QStringLiteral("警告: 不是该磁盘的信息"), kRed},
    };
    for (const Opening& opening : openings) {
        ShownWindow shown({opening.image});
        QVERIFY(shown.Opened());
        MainWindow& window = shown.Window();
        DiskListPanel& list = shown.List();
        const QList<QStringList> unchanged = RowTexts(list, 0);
        ClickFunction(window, function::kOpenScanInfo);
        QVERIFY(ClickRow(list, DiskRow(list, 0)));
        list.SetQuestions(
            {.imageFile = {}, .scanFileToSave = {}, .scanFileToOpen = [&](QWidget*) { return scanFile; }});
        QSignalSpy ended(&list, &DiskListPanel::OperationEnded);
        QTest::mouseClick(list.FunctionButton(), Qt::LeftButton);
        QVERIFY(WaitForEnd(ended));
        QCOMPARE(list.StatusText(), opening.status);
        QCOMPARE(list.StatusColour(), opening.colour);
        QCOMPARE(RowTexts(list, 0), opening.image == image ? scanned : unchanged);
    }
}

enum class Command { kScan, kSave, kOpen, kProceed };
enum class RowKind { kNone, kDisk, kPartition };

void ScanControlTest::RefusalsStartNothing_data() {
    QTest::addColumn<int>("function");
    QTest::addColumn<RowKind>("rowKind");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("status");  // empty: unchanged
    const QString wait = QStringLiteral("警告: 请等待当前操作完成");
    QTest::newRow("busy: scan") << 2 << RowKind::kDisk << true << Command::kScan << wait;
    QTest::newRow("busy: save") << 3 << RowKind::kDisk << true << Command::kSave << wait;
    QTest::newRow("busy: open") << 5 << RowKind::kDisk << true << Command::kOpen << wait;
    QTest::newRow("busy: proceed") << 0 << RowKind::kPartition << true << Command::kProceed << wait;
    QTest::newRow("lost partitions on a partition")
        << 2 << RowKind::kPartition << false << Command::kScan << QStringLiteral("警告: 请正确选择磁盘!");
    QTest::newRow("open on a partition")
        << 5 << RowKind::kPartition << false << Command::kOpen << QStringLiteral("警告: 请正确选择磁盘");
    QTest::newRow("save on a partition")
        << 3 << RowKind::kPartition << false << Command::kSave << QStringLiteral("警告: 请正确选择磁盘");
    QTest::newRow("open, nothing selected")
        << 5 << RowKind::kNone << false << Command::kOpen << QStringLiteral("警告: 没有选择的项目");
    QTest::newRow("proceed on a disk under function 0")
        << 0 << RowKind::kDisk << false << Command::kProceed << QStringLiteral("警告: 请正确选择分区");
    for (int function : {0, 1, 4, 5})
        QTest::addRow("scan under function %d", function) << function << RowKind::kDisk << false << Command::kScan << QString();
}

void ScanControlTest::RefusalsStartNothing() {
    QFETCH(int, function);
    QFETCH(RowKind, rowKind);
    QFETCH(bool, busy);
    QFETCH(Command, command);
    QFETCH(QString, status);
    VELMORA_FIXTURE_OR_SKIP(demo, "demo-disk.img");
    ShownWindow shown({demo});
    QVERIFY(shown.Opened());
    MainWindow& window = shown.Window();
    DiskListPanel& list = shown.List();
    ClickFunction(window, function);
    if (rowKind != RowKind::kNone)
        QVERIFY(ClickRow(list, rowKind == RowKind::kDisk ? DiskRow(list, 0) : PartitionRow(list, 0, 0)));
    bool asked = false;
    DiskListPanel::Questions questions = NoQuestions();
    questions.scanFileToSave = [&](QWidget*, const QString&) {
        asked = true;
        return QString();
    };
    questions.scanFileToOpen = [&](QWidget*) {
        asked = true;
        return QString();
    };
    list.SetQuestions(questions);
    // A dialog opened by a command that should refuse is closed and noted.
    ModalAnswer dialog([](QWidget* modal) { modal->close(); });
    std::optional<operations::OperationClaim> claim;
    if (busy) {
        claim = operations::OperationClaim::Try();
        QVERIFY(claim->Held());
    }
    switch (command) {
        case Command::kScan: list.StartScan(); break;
        case Command::kSave: list.StartSaveScanResult(); break;
        case Command::kOpen: list.StartOpenScanResult(); break;
        case Command::kProceed: list.ProceedWithFunction(); break;
    }
    QTest::qWait(50);
    claim.reset();
    QVERIFY(!dialog.Shown());
    QVERIFY(!asked);
    QVERIFY(!list.OperationRunning());
    QVERIFY(!list.ProgressWindow()->isVisible());
    QCOMPARE(list.StatusText(), status.isEmpty() ? QStringLiteral("状态提示...") : status);
    QCOMPARE(list.StatusColour(), status.isEmpty() ? kGreen : kRed);
    QCOMPARE(list.Model()->rowCount(DiskRow(list, 0)), 4);
}

}  // namespace

std::unique_ptr<QObject> MakeScanControlTest() { return std::make_unique<ScanControlTest>(); }

}  // namespace velmora::uitest

#include "scan_control_test.moc"
