// The disk list's commands driven through its buttons: the lost-partition
// search, the deep scan, stopping, saving and opening scan information, and
// the refusals that start nothing.
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <optional>

#include "operations/disk_list.h"
#include "operations/operation_busy.h"
#include "ui/disks/disk_list_model.h"
#include "ui/disks/disk_list_panel.h"
#include "ui/disks/disk_tree_view.h"
#include "ui/runner/progress_dialog.h"
#include "ui/main/main_window.h"
#include <QPushButton>
#include "ui_support.h"
#include "ui_tests.h"

namespace velmora::uitest {
namespace {

using ui::DiskListPanel;
using ui::MainWindow;
namespace function = ui::function;

// The status line is green both when idle and after success, and red for errors and warnings. Rows
// use red for a rebuilt partition but a darker green for one found by its boot sector, so the two
// greens are separate constants and are compared exactly.
const QColor kRed(255, 0, 0);
const QColor kGreen(50, 200, 50);
const QColor kFoundGreen(0, 128, 0);

// The origins of a disk's partition rows after its first tableRows.
QList<uint32_t> FoundOrigins(const DiskListPanel& list, int tableRows) {
    // Finds are appended after the table's own rows, so entry i here is model row tableRows + i.
    // tableRows must be counted before the scan, or finds would be taken for table rows.
    QList<uint32_t> origins;
    const QModelIndex disk = DiskRow(list, 0);
    for (int row = tableRows; row < list.Model()->rowCount(disk); ++row)
        origins << list.Model()->PartitionAt(PartitionRow(list, 0, row))->origin;
    return origins;
}

// Each callback returns an empty path at once, so no file dialog has to be answered.
// RefusalsStartNothing replaces the two scan file callbacks with ones that note the call.
DiskListPanel::Questions NoQuestions() {
    return {.imageFile = [](QWidget*) { return QString(); },
            .scanFileToSave = [](QWidget*, const QString&) { return QString(); },
            .scanFileToOpen = [](QWidget*) { return QString(); }};
}

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies rows, with init before and cleanup after every run. Tests that need a changed or
// enlarged image make it in dir_, so the fixtures stay as built.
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
    void ClosingWithUnsavedFindsAsks_data();
    void ClosingWithUnsavedFindsAsks();
    void SavingRefusesBeforeAskingToReplace_data();
    void SavingRefusesBeforeAskingToReplace();
    void RefusalsStartNothing_data();
    void RefusalsStartNothing();

private:
    // demo-disk.img with its first table entry zeroed, in dir_.
    QString LostCopy();
    // Deep-scans the disk row of window's list through its scan button.
    void DeepScanDisk(MainWindow& window);

    // A new folder for every run, data rows included. The tests reuse fixed names such as
    // lost.img, and QFile::copy refuses to overwrite a file that already exists.
    std::unique_ptr<QTemporaryDir> dir_;
};

void ScanControlTest::init() { dir_ = std::make_unique<QTemporaryDir>(); }

void ScanControlTest::cleanup() {
    // The folder goes first because a failing QVERIFY returns at once. By now the test's own
    // window has been destroyed, so an operation still claimed here was left behind and would make
    // the next test's commands refuse.
    dir_.reset();
    QVERIFY(!operations::OperationBusy());
}

QString ScanControlTest::LostCopy() {
    const QString demo = FixtureImage("demo-disk.img");
    // A missing fixture and a failed copy both come back as an empty path, which callers must
    // check before opening a window.
    return demo.isEmpty() ? QString() : CopyWithFirstEntryLost(*dir_, demo, QStringLiteral("lost.img"));
}

// A failing QVERIFY in here returns from this helper only, not from the test that called it. Each
// caller therefore checks QTest::currentTestFailed() right after the call.
void ScanControlTest::DeepScanDisk(MainWindow& window) {
    DiskListPanel& list = *window.DiskListWindow();
    ClickFunction(window, function::kDeepScan);
    QVERIFY(ClickRow(list, DiskRow(list, 0)));
    // The spy is connected before the click, so an end signal that comes early is still recorded
    // for WaitForEnd.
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
    // Counted before the search, as the boundary between table rows and finds. The untouched demo
    // disk has 4 rows, one more than this copy.
    const int tableRows = list.Model()->rowCount(DiskRow(list, 0));
    QCOMPARE(tableRows, 3);  // the FAT32 partition is gone from the table

    ClickFunction(window, function::kLostPartitions);
    QVERIFY(ClickRow(list, DiskRow(list, 0)));
    QSignalSpy ended(&list, &DiskListPanel::OperationEnded);
    // Made before the click, because the question blocks inside it until answered. The returned
    // pointer must be kept: dropping it destroys the polling timer and leaves the question open
    // with nothing to answer it.
    auto asked = AnswerSearchQuestion(accept, false);
    QTest::mouseClick(list.ScanButton(), Qt::LeftButton);
    QVERIFY(asked->Shown());
    // Cancelling the question must leave the panel as it was: no operation claimed, no progress
    // window, the idle status text and no added rows.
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
    QCOMPARE(list.StatusColour(), kGreen);
    const QList<uint32_t> origins = FoundOrigins(list, tableRows);
    QCOMPARE(list.StatusText(), QStringLiteral("扫描丢失分区结束(快速搜索): 新找到%1个分区").arg(origins.size()));
    // indexOf gives -1 when no find has this origin, which the next check turns into a readable
    // failure.
    const int found = static_cast<int>(origins.indexOf(partition_origin::kBootSector));
    QVERIFY2(found >= 0, "no partition found by its boot sector");
    const QModelIndex row = PartitionRow(list, 0, tableRows + found);
    // RowTexts puts the disk row first, so a partition's texts sit one place further on than its
    // model row. With 3 table rows and the find at position 0, the model row is 3 and the texts
    // are entry 4.
    const QStringList texts = RowTexts(list, 0)[tableRows + found + 1];
    // The start of 1.0 MB is 1048576 bytes, which is sector 2048 at 512 bytes each, and 40.0 MB is
    // 41943040 bytes, or 81920 sectors. The tooltip below must give these exact figures.
    QCOMPARE(texts[ui::DiskListModel::kStartColumn], QStringLiteral("1.0 MB"));
    QCOMPARE(texts[ui::DiskListModel::kFileTypeColumn], QStringLiteral("FAT32"));
    QCOMPARE(texts[ui::DiskListModel::kSizeColumn], QStringLiteral("40.0 MB"));
    QCOMPARE(row.data(Qt::ForegroundRole).value<QColor>(), kFoundGreen);
    // The sizes the columns round are exact in the tooltip, and the colour is said in words.
    QCOMPARE(row.data(Qt::ToolTipRole).toString(),
             QStringLiteral("起始: 1048576字节 (512字节扇区2048)\n大小: 41943040字节 (81920个512字节扇区)\n"
                            "绿色: 由引导扇区找到的分区"));
    QVERIFY(list.Tree()->isExpanded(DiskRow(list, 0)));

    // Run again, the search adds nothing and says what the list held before.
    QSignalSpy again(&list, &DiskListPanel::OperationEnded);
    auto askedAgain = AnswerSearchQuestion(true, false);
    QTest::mouseClick(list.ScanButton(), Qt::LeftButton);
    QVERIFY(WaitForEnd(again));
    // Comparing the whole list, not just its length, shows that the partitions found earlier kept
    // their order and were not added twice.
    QCOMPARE(FoundOrigins(list, tableRows), origins);
    QCOMPARE(list.StatusText(),
             QStringLiteral("扫描丢失分区结束(快速搜索): 新找到0个分区; 列表中原有%1个找到的分区").arg(origins.size()));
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

    QCOMPARE(list.StatusColour(), kGreen);
    const QList<uint32_t> origins = FoundOrigins(list, tableRows);
    // Anchored at both ends, so a status with anything added, such as a warning, does not match.
    // The two captured counts are then held against the model's rows and the disk's own record of
    // found files.
    const QRegularExpression summary(QStringLiteral("^深度扫描结束: 新找到(\\d+)个分区, (\\d+)个文件$"));
    const QRegularExpressionMatch summed = summary.match(list.StatusText());
    QVERIFY2(summed.hasMatch(), qPrintable(list.StatusText()));
    QCOMPARE(summed.captured(1).toInt(), origins.size());
    QCOMPARE(summed.captured(2).toULongLong(), quint64(shown.disks.front().FoundFileSectors.size()));
    QVERIFY2(origins.contains(partition_origin::kBootSector), "no partition found by its boot sector");
    QVERIFY2(origins.contains(partition_origin::kRebuilt), "no partition rebuilt from its traces");
    for (int row = 0; row < origins.size(); ++row) {
        const QModelIndex index = PartitionRow(list, 0, tableRows + row);
        // Finds are sorted into two kinds only. One of any other origin would be held to the
        // colour and words of a boot sector find.
        const bool rebuilt = origins[row] == partition_origin::kRebuilt;
        QCOMPARE(index.data(Qt::ForegroundRole).value<QColor>(), rebuilt ? kRed : kFoundGreen);
        const QString colourSaid = rebuilt ? QStringLiteral("\n红色: 由文件系统的痕迹重建的分区")
                                           : QStringLiteral("\n绿色: 由引导扇区找到的分区");
        QVERIFY2(index.data(Qt::ToolTipRole).toString().endsWith(colourSaid), qPrintable(index.data(Qt::ToolTipRole).toString()));
    }
    // The progress window counted the finds as they came; those appended
    // after its last step are not in its count.
    const QRegularExpression counted(QStringLiteral("^已经找到(\\d+)个分区,继续扫描,稍等\\.\\.\\.$"));
    const QRegularExpressionMatch count = counted.match(list.ProgressWindow()->StatusText());
    QVERIFY2(count.hasMatch(), qPrintable(list.ProgressWindow()->StatusText()));
    QVERIFY(count.captured(1).toInt() >= 1 && count.captured(1).toInt() <= origins.size());
    // The hash covers the whole file, so a write anywhere in the image during the scan would show.
    QCOMPARE(MarkOf(image, false), before);
}

void ScanControlTest::StopEndsAPreciseSearchEarly_data() {
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("stop button") << false;
    // Closing the main window asks, stops the scan, and closes once it ended.
    QTest::newRow("closing the window") << true;
}

void ScanControlTest::StopEndsAPreciseSearchEarly() {
    QFETCH(bool, closeWindow);
    VELMORA_FIXTURE_OR_SKIP(demo, "demo-disk.img");
    // 32 GiB, sparse, with the demo disk at its start: a precise search of
    // every sector takes far longer than the test waits.
    const QString image = dir_->filePath(QStringLiteral("large.img"));
    QVERIFY(QFile::copy(demo, image));
    // The cast comes before the shift because 32 << 30 does not fit a 32-bit int. The result is
    // 34359738368 bytes.
    QVERIFY(QFile::resize(image, qint64(32) << 30));
    // Only the first MiB is hashed, as reading all 32 GiB twice would dwarf the test itself. The
    // file's size is still part of the mark.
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
    // The click returns once the question is answered, with the search already running. From here
    // on it proceeds while the test's waits process events.
    QVERIFY(list.OperationRunning());
    // Stopped once the sweep is under way.
    QTRY_VERIFY_WITH_TIMEOUT(list.ProgressWindow()->Position() > 0, 20000);
    QVERIFY(ended.isEmpty());
    // Another function meanwhile changes the panel and the captions only.
    ClickFunction(window, function::kDeepScan);
    // The window takes up the new function at once, while the search that was started under the
    // old one keeps running and can still be stopped.
    QCOMPARE(window.State().currentFunction, function::kDeepScan);
    QVERIFY(list.OperationRunning());
    QVERIFY(list.StopButton()->isVisible());
    QElapsedTimer stopping;
    stopping.start();
    if (closeWindow) {
        // close() blocks in the question until this answers it, then returns false: the window may
        // not go while the search is still winding down. The later Discard answer cannot click
        // this box by mistake, since it only takes one that offers its own button.
        MessageBoxAnswer stopIt(QMessageBox::Yes);
        QVERIFY(!window.close());
        QCOMPARE(stopIt.Text(), QStringLiteral("扫描正在进行: 停止扫描并退出?"));
        QVERIFY(window.isVisible());
        // What the stopped search found is not saved: it may ask again.
        MessageBoxAnswer discard(QMessageBox::Discard);
        QVERIFY(WaitForEnd(ended));
        // The window closes by itself after the search has ended, possibly some events later, so
        // its visibility is polled.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
    } else {
        QTest::mouseClick(list.StopButton(), Qt::LeftButton);
        QVERIFY(WaitForEnd(ended));
    }
    // WaitForEnd alone would accept a stop that took two minutes. This bound makes the stop
    // prompt, and in the closing case it includes the time the window takes to disappear.
    QVERIFY2(stopping.elapsed() < 10000, "the search ran on after the stop");
    QVERIFY(list.ProgressWindow()->Position() < list.ProgressWindow()->Maximum());
    // Only the start of the text is compared, as the counts that follow depend on how far the
    // search got before it was stopped.
    QVERIFY2(list.StatusText().startsWith(QStringLiteral("扫描已停止(扫描丢失分区, 精确搜索): 保留了新找到的")),
             qPrintable(list.StatusText()));
    QVERIFY(!operations::OperationBusy());
    QCOMPARE(MarkOf(image, true), before);
}

void ScanControlTest::SavedScanOpensAgain() {
    const QString image = LostCopy();
    if (image.isEmpty()) QSKIP("fixture image demo-disk.img was not built");
    // Asked for up front, so a missing fixture skips the test before the deep scan has been run.
    VELMORA_FIXTURE_OR_SKIP(gpt, "gpt.img");
    const QString scanFile = dir_->filePath(QStringLiteral("lost.qmx_scn"));
    // Kept outside the block so the texts outlive the first window. Each opening below uses a new
    // window and disk list, so matching rows can only have come from the saved file.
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
        // Only the save question gets a callback, since saving is the only command run in this
        // window. It records the proposed name and answers with a path in dir_.
        list.SetQuestions({.imageFile = {},
                           .scanFileToSave =
                               [&](QWidget*, const QString& name) {
                                   proposed = name;
                                   return scanFile;
                               },
                           .scanFileToOpen = {}});
        QSignalSpy ended(&list, &DiskListPanel::OperationEnded);
        QTest::mouseClick(list.SaveButton(), Qt::LeftButton);
        // The proposed name is the image's file name with the extension added, so lost.img gives
        // lost.img.qmx_scn. It can be checked right after the click because the question is asked
        // within it.
        QCOMPARE(proposed, QStringLiteral("lost.img.qmx_scn"));
        QVERIFY(WaitForEnd(ended));
        QCOMPARE(list.StatusText(), QStringLiteral("保存扫描信息结束"));
        QVERIFY(QFile::exists(scanFile));
    }

    const QString randomFile = dir_->filePath(QStringLiteral("random.qmx_scn"));
    {
        QFile random(randomFile);
        QVERIFY(random.open(QIODevice::WriteOnly));
        QByteArray bytes(4096, '\0');
        quint32 state = 7;
        // A fixed seed gives the same bytes on every run. The unsigned state wraps modulo 2^32 and
        // its top byte is taken: 7 becomes 3429651764 after the first step, and shifting that
        // right by 24 gives 204.
        for (char& byte : bytes) byte = char((state = state * 1103515245u + 12345u) >> 24);
        random.write(bytes);
    }
    // One case: the image shown, the scan file chosen for it, and the expected status. The colour
    // also tells whether the file should have loaded, as only success is green.
    struct Opening {
        QString image;
        QString file;
        QString status;
        QColor colour;
    };
    const Opening openings[] = {
        {image, scanFile, QStringLiteral("打开扫描信息结束"), kGreen},
        // Another disk's file names the disk it belongs to; random bytes are no scan result at all.
        {gpt, scanFile, QStringLiteral("警告: 不是该磁盘的信息 (此文件属于磁盘lost.img)"), kRed},
        {image, randomFile, QStringLiteral("错误: %1不是扫描信息文件, 未载入任何内容").arg(randomFile), kRed},
    };
    for (const Opening& opening : openings) {
        ShownWindow shown({opening.image});
        QVERIFY(shown.Opened());
        MainWindow& window = shown.Window();
        DiskListPanel& list = shown.List();
        const QList<QStringList> unchanged = RowTexts(list, 0);
        // Taken before the file is opened, to follow one old entry through it. The reference must
        // resolve now, or the check after the opening would prove nothing.
        const ui::RecordRef firstBefore = list.Model()->RecordAt(PartitionRow(list, 0, 0));
        QVERIFY(firstBefore.Partition());
        ClickFunction(window, function::kOpenScanInfo);
        QVERIFY(ClickRow(list, DiskRow(list, 0)));
        list.SetQuestions(
            {.imageFile = {}, .scanFileToSave = {}, .scanFileToOpen = [&](QWidget*) { return opening.file; }});
        QSignalSpy ended(&list, &DiskListPanel::OperationEnded);
        QTest::mouseClick(list.FunctionButton(), Qt::LeftButton);
        QVERIFY(WaitForEnd(ended));
        QCOMPARE(list.StatusText(), opening.status);
        QCOMPARE(list.StatusColour(), opening.colour);
        const bool loaded = opening.colour == kGreen;
        // A loaded file must bring back the rows exactly as they stood before saving, disk row
        // included. A refused one must leave the rows of the table untouched.
        QCOMPARE(RowTexts(list, 0), loaded ? scanned : unchanged);
        // The file's partitions took the place of the old entries: every row
        // points at the live entry, and a reference to an old one is void.
        QCOMPARE(firstBefore.Partition() != nullptr, !loaded);
        const std::list<PartitionEntry>& live = shown.disks.front().partitions;
        QCOMPARE(list.Model()->rowCount(DiskRow(list, 0)), static_cast<int>(live.size()));
        int row = 0;
        // Addresses are compared, not contents: each row must lead to the entry inside the disk's
        // own list, in that list's order, and not to a copy or to an entry already replaced.
        for (const PartitionEntry& entry : live) QCOMPARE(list.Model()->PartitionAt(PartitionRow(list, 0, row++)), &entry);
    }
}

void ScanControlTest::ClosingWithUnsavedFindsAsks_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << false;
    QTest::newRow("discard") << int(QMessageBox::Discard) << true;
    QTest::newRow("save, then close") << int(QMessageBox::Save) << true;
}

void ScanControlTest::ClosingWithUnsavedFindsAsks() {
    QFETCH(int, answer);
    QFETCH(bool, closes);
    const QString image = LostCopy();
    if (image.isEmpty()) QSKIP("fixture image demo-disk.img was not built");
    const QString scanFile = dir_->filePath(QStringLiteral("kept.qmx_scn"));
    ShownWindow shown({image});
    QVERIFY(shown.Opened());
    MainWindow& window = shown.Window();
    DiskListPanel& list = shown.List();
    DeepScanDisk(window);
    if (QTest::currentTestFailed()) return;
    list.SetQuestions({.imageFile = {},
                       .scanFileToSave = [&](QWidget*, const QString&) { return scanFile; },
                       .scanFileToOpen = {}});
    QSignalSpy ended(&list, &DiskListPanel::OperationEnded);
    MessageBoxAnswer question(answer);
    // Only Discard lets close() succeed on the spot. Cancel keeps the window, and Save returns
    // false because the saving runs as an operation and the window closes after its end.
    const bool closedAtOnce = window.close();
    QVERIFY(question.Shown());
    QCOMPARE(question.Text(), QStringLiteral("找到的分区和文件尚未保存: 保存, 放弃, 还是取消退出?"));
    QCOMPARE(closedAtOnce, answer == QMessageBox::Discard);
    if (answer == QMessageBox::Save) {
        QVERIFY(WaitForEnd(ended));
        QCOMPARE(list.StatusText(), QStringLiteral("保存扫描信息结束"));
        QVERIFY(QFile::exists(scanFile));
    }
    // Polled because the close that follows a save arrives later. The list can still be read
    // afterwards, since shown owns the window.
    QTRY_COMPARE_WITH_TIMEOUT(window.isVisible(), !closes, 5000);
    // Only a save empties the unsaved record. After Discard the window is gone, yet the finds
    // still count as unsaved.
    QCOMPARE(list.UnsavedScan().Empty(), answer == QMessageBox::Save);
}

// Where the save question points: at the image being read, at a file whose replacement is
// declined, or into a folder that does not exist.
enum class SaveTarget { kOpenedImage, kExistingFile, kMissingFolder };

void ScanControlTest::SavingRefusesBeforeAskingToReplace_data() {
    QTest::addColumn<SaveTarget>("target");
    QTest::newRow("onto the image opened") << SaveTarget::kOpenedImage;
    QTest::newRow("onto a file, not replaced") << SaveTarget::kExistingFile;
    QTest::newRow("into a folder that is not there") << SaveTarget::kMissingFolder;
}

// Saving onto what the disk reads is refused before anyone is asked to
// replace it; a file the system cannot make gives the system's reason once.
void ScanControlTest::SavingRefusesBeforeAskingToReplace() {
    QFETCH(SaveTarget, target);
    VELMORA_FIXTURE_OR_SKIP(demo, "demo-disk.img");
    const QString image = dir_->filePath(QStringLiteral("demo.img"));
    QVERIFY(QFile::copy(demo, image));
    const QString existing = dir_->filePath(QStringLiteral("kept.qmx_scn"));
    {
        // Written in every row, whichever path is chosen, so that the mark taken of it below is
        // real each time. The block closes the file before it is hashed.
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    const QString missing = dir_->filePath(QStringLiteral("no-folder/x.qmx_scn"));
    const QString path = target == SaveTarget::kOpenedImage ? image : target == SaveTarget::kExistingFile ? existing : missing;
    const ImageMark imageBefore = MarkOf(image, false), fileBefore = MarkOf(existing, false);

    ShownWindow shown({image});
    QVERIFY(shown.Opened());
    DiskListPanel& list = shown.List();
    ClickFunction(shown.Window(), function::kDeepScan);
    QVERIFY(ClickRow(list, DiskRow(list, 0)));
    list.SetQuestions({.imageFile = {},
                       .scanFileToSave = [&](QWidget*, const QString&) { return path; },
                       .scanFileToOpen = {}});
    int asked = 0;
    // Only the existing file is declined. Any other path would be accepted, but the count would
    // still show that the question had been asked where the save should refuse first.
    list.SetReplaceQuestion([&](QWidget*, const QString& file) {
        ++asked;
        return file != existing;
    });
    QSignalSpy ended(&list, &DiskListPanel::OperationEnded);
    QTest::mouseClick(list.SaveButton(), Qt::LeftButton);
    // Only the missing folder gets as far as a running operation. The other two are turned away
    // before the click returns and send no end signal, so waiting on them would run into the
    // timeout.
    if (target == SaveTarget::kMissingFolder) QVERIFY(WaitForEnd(ended));
    QVERIFY(!list.OperationRunning());
    QCOMPARE(asked, target == SaveTarget::kExistingFile ? 1 : 0);
    // Declining the replacement is the user's choice and not an error, so its status stays green
    // while the two failures are red.
    QCOMPARE(list.StatusColour(), target == SaveTarget::kExistingFile ? kGreen : kRed);
    const QString status = list.StatusText();
    switch (target) {
        case SaveTarget::kOpenedImage:
            QCOMPARE(status, QStringLiteral("错误: %1是正在读取的源, 扫描信息不能保存在那里").arg(image));
            break;
        case SaveTarget::kExistingFile: QCOMPARE(status, QStringLiteral("保存扫描信息被取消")); break;
        case SaveTarget::kMissingFolder:
            // The expected reason is taken from strerror, so it matches the system's own wording
            // wherever the test runs.
            QCOMPARE(status, QStringLiteral("错误: 创建保存文件失败 (%1: %2)").arg(missing, QString::fromUtf8(std::strerror(ENOENT))));
            break;
    }
    QCOMPARE(MarkOf(image, false), imageBefore);
    QCOMPARE(MarkOf(existing, false), fileBefore);
}

enum class Command { kScan, kSave, kOpen, kProceed };
// kNone leaves the list without a click, to test a command given with no selection.
enum class RowKind { kNone, kDisk, kPartition };

void ScanControlTest::RefusalsStartNothing_data() {
    QTest::addColumn<int>("function");
    QTest::addColumn<RowKind>("rowKind");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("status");  // empty: unchanged
    // The busy rows use the opposite row kind from the wrong-selection rows below: a disk for
    // scan, save and open, a partition for proceed. The selection is therefore not what refuses
    // them.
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
    // Under these functions the scan command does nothing and says nothing, so the empty status
    // stands for the idle text.
    for (int function : {0, 1, 4, 5})
        QTest::addRow("scan under function %d", function) << function << RowKind::kDisk << false << Command::kScan << QString();
}

// Calls the commands directly, so a refusal is tested whichever button the current function shows.
// The fixture is opened without a copy, as no row should start anything.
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
    // Taken only in the busy rows, and only after the window is open and the row clicked. Holding
    // the claim stands in for another operation in progress.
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
    // Gives the dialog poll, which fires every 20 ms, time to notice a dialog that opens after the
    // command has returned.
    QTest::qWait(50);
    // Released only after the wait, so anything the command had put off would still have met the
    // busy state.
    claim.reset();
    QVERIFY(!dialog.Shown());
    QVERIFY(!asked);
    QVERIFY(!list.OperationRunning());
    QVERIFY(!list.ProgressWindow()->isVisible());
    QCOMPARE(list.StatusText(), status.isEmpty() ? QStringLiteral("状态提示...") : status);
    QCOMPARE(list.StatusColour(), status.isEmpty() ? kGreen : kRed);
    // The demo disk's own 4 rows and nothing more, so no find was added.
    QCOMPARE(list.Model()->rowCount(DiskRow(list, 0)), 4);
}

}  // namespace

// The class is local to this source file, so the test program gets it through this function, as a
// plain QObject that it owns.
std::unique_ptr<QObject> MakeScanControlTest() { return std::make_unique<ScanControlTest>(); }

}  // namespace velmora::uitest

#include "scan_control_test.moc"
