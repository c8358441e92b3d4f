// The disk list's rows and its context menu, and opening an image file from it.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>

#include "operations/disk_list.h"
#include "operations/operation_busy.h"
#include "ui/disks/disk_list_model.h"
#include "ui/disks/disk_list_panel.h"
#include "ui/disks/disk_tree_view.h"
#include "ui/main/main_window.h"
#include "ui_support.h"
#include "ui_tests.h"

namespace velmora::uitest {
namespace {

using ui::DiskListModel;
using ui::DiskListPanel;
using ui::MainWindow;
using ui::OperationRunner;
using ui::MainWindowState;

// Builds an entry in memory with no image behind it. Start and length are in sectors, so a start
// of 2048 with 512-byte sectors lies at 1.0 MB. An empty drive letter stands for none, and the
// kind is the same for every entry, so tests using it can tell entries apart only by the
// arguments.
PartitionEntry Partition(const char* name, const char* driveLetter, uint64_t start, uint64_t sectors, uint32_t origin) {
    PartitionEntry partition;
    partition.name = name;
    partition.driveLetter = driveLetter;
    partition.startSector = start;
    partition.sectorCount = sectors;
    partition.origin = origin;
    partition.kind = fs_kind::kFat32Lba;
    return partition;
}

// Gives one value per action in menu order. A separator is an action too and takes a place in the
// list, so expected lists have to count it.
QList<bool> EnabledEntries(const QMenu& menu) {
    QList<bool> enabled;
    for (const QAction* action : menu.actions()) enabled << action->isEnabled();
    return enabled;
}

// Finds an entry by the number stored in its action's data, so the search does not depend on texts
// or positions. An action without data reads as 0, and the first match wins. The pointer belongs
// to the menu and is good only while the menu lives; null means no such entry.
QAction* MenuAction(const QMenu& menu, DiskListPanel::MenuEntry entry) {
    for (QAction* action : menu.actions()) {
        if (action->data().toInt() == entry) return action;
    }
    return nullptr;
}

// QIcon has no equality operator, so icons are compared by cache key, which copies of one icon
// share. A row without an icon gives 0, so two rows lacking icons would count as equal.
qint64 IconKey(const QModelIndex& row) { return row.data(Qt::DecorationRole).value<QIcon>().cacheKey(); }

// Qt Test runs each private slot, once per row of the matching _data slot where there is one. The
// class has no fields: every test builds its own disks, state and panel or window, so the order of
// the tests does not matter.
class DiskListTest : public QObject {
    Q_OBJECT
private slots:
    void ImageRowsShowTheirPartitions_data();
    void ImageRowsShowTheirPartitions();
    void RowColoursAndRepeatedDriveLetters();
    void ModelPassesTheTesterAsRowsChange();
    void SizeTexts_data();
    void SizeTexts();
    void ContextMenuByFunction_data();
    void ContextMenuByFunction();
    void RightClickSelectsTheRowAndOpensItsMenu();
    void DoubleClickProceedsWithTheFunction_data();
    void DoubleClickProceedsWithTheFunction();
    void OpeningAnImageAddsItsRows();
    void AnImageRefusedLeavesTheRows_data();
    void AnImageRefusedLeavesTheRows();
    void AnImageWithAPartialLastSectorOpensAndSaysSo();
    void ADiskOf4096ByteSectorsSaysSoAndIsReadAgainInTheOther();
};

void DiskListTest::ImageRowsShowTheirPartitions_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("disk");
    // The first inner list is the disk's own row and the rest are its partitions in row order. The
    // cells are name, label, file type, start and size.
    QTest::addColumn<QList<QStringList>>("rows");
    // The disk number is the place in the list of images the test opens, demo first and gpt
    // second. FAT labels keep the padding of their fixed 11 characters, as in "DEMO32" with five
    // spaces, while NTFS and EXT4 labels come without it.
    QTest::newRow("demo-disk.img") << "demo-disk.img" << 0
                                   << QList<QStringList>{
                                          {"demo-disk.img", "", "", "0", "96.0 MB"},
                                          {"Partition0", "DEMO32     ", "FAT32", "1.0 MB", "40.0 MB"},
                                          {"Partition1", "DEMONTFS", "NTFS", "41.0 MB", "16.0 MB"},
                                          {"Partition2", "DEMO16     ", "FAT16", "58.0 MB", "16.0 MB"},
                                          {"Partition3", "demoext4", "EXT4", "75.0 MB", "8.0 MB"},
                                      };
    QTest::newRow("gpt.img") << "gpt.img" << 1
                             << QList<QStringList>{
                                    {"gpt.img", "", "", "0", "88.0 MB"},
                                    {"gptfat32(fat)0", "GPTFAT32   ", "FAT32", "1.0 MB", "36.0 MB"},
                                    {"gptntfs(NTFS)1", "GptNtfs", "NTFS", "37.0 MB", "8.0 MB"},
                                    {"gptexfat(exFat)2", "GptExfat", "exFAT", "45.0 MB", "8.0 MB"},
                                    {"gptext4Partition3", "gptext4", "EXT4", "53.0 MB", "12.0 MB"},
                                    {"linuxdata(fat)4", "LINUXFAT   ", "FAT16", "69.0 MB", "16.0 MB"},
                                };
}

void DiskListTest::ImageRowsShowTheirPartitions() {
    QFETCH(QString, image);
    QFETCH(int, disk);
    QFETCH(QList<QStringList>, rows);
    VELMORA_FIXTURE_OR_SKIP(demo, "demo-disk.img");
    VELMORA_FIXTURE_OR_SKIP(gpt, "gpt.img");
    DiskList disks;
    QVERIFY(OpenImages(disks, {demo, gpt}));
    MainWindowState state;
    OperationRunner runner;
    DiskListPanel list(disks, state, runner);
    // Without a parent the count covers the top level only, so it is the number of disks;
    // partitions are counted below their disk's row.
    QCOMPARE(list.Model()->rowCount(), 2);
    QCOMPARE(RowTexts(list, disk), rows);
    // The test never expands anything, so the panel itself has to open a disk's row when it fills
    // the list.
    QVERIFY(list.Tree()->isExpanded(DiskRow(list, disk)));
    // A list filled at construction gives partitions an icon of their own.
    // OpeningAnImageAddsItsRows expects the opposite once the rows were rebuilt, so the two tests
    // have to change together.
    QVERIFY(IconKey(PartitionRow(list, disk, 0)) != IconKey(DiskRow(list, disk)));
    // Rows of a partition table are black.
    for (int partition = 0; partition < rows.size() - 1; ++partition)
        QCOMPARE(PartitionRow(list, disk, partition).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
    const QStringList headers{"磁盘", "标签", "文件类型", "起始地址", "大小"};
    for (int column = 0; column < headers.size(); ++column)
        QCOMPARE(list.Model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), headers[column]);
}

// The model checked by Qt's own tester while it is filled, while a scan
// appends partitions and once a scan file replaced them; a row keeps pointing
// at the live entry, and one whose entry went hands out nothing.
void DiskListTest::ModelPassesTheTesterAsRowsChange() {
    DiskList disks(2);
    // Two disks are filled alike, and the changes below go to the second, so a mix-up between a
    // disk's row number and the first disk would show.
    for (DiskEntry& disk : disks) {
        disk.vendorId = "memory";
        disk.sizeBytes = 1ull << 30;
        disk.partitions.push_back(Partition("Partition0", "", 2048, 4096, partition_origin::kTable));
    }
    ui::DiskListModel model;
    // The tester follows the model's signals, so it has to be attached before the first Fill. In
    // this mode it records a failure of the running test but cannot leave the function, which is
    // why currentTestFailed is asked after the changes.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.Fill(disks, false);
    if (QTest::currentTestFailed()) return;
    DiskEntry& disk = disks.back();
    // This plain index is used again after both refreshes. That works as long as RefreshDisk
    // changes the child rows and leaves the disk's own row in place.
    const QModelIndex diskRow = model.index(1, 0);
    // Children hang from column 0 only. An index in another column of the same disk must report no
    // rows, and asking for a child under it must give an invalid index, or views would see the
    // partitions once per column.
    QCOMPARE(model.rowCount(model.index(1, DiskListModel::kSizeColumn)), 0);
    QVERIFY(!model.index(0, 0, model.index(1, DiskListModel::kSizeColumn)).isValid());

    // The list of entries changes first and the model is told afterwards; RefreshDisk then has to
    // find the added entry at the end and bring its row in.
    disk.partitions.push_back(Partition("Partition1", "", 8192, 4096, partition_origin::kBootSector));
    model.RefreshDisk(disk);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(model.rowCount(diskRow), 2);
    // Addresses are compared, not contents: the model has to hand out the entry in the disk's list
    // itself, so that later changes to it are seen.
    QCOMPARE(model.PartitionAt(model.index(1, 0, diskRow)), &disk.partitions.back());
    const ui::RecordRef before = model.RecordAt(model.index(0, 0, diskRow));
    QCOMPARE(before.Partition(), &disk.partitions.front());

    std::list<PartitionEntry> loaded;
    // The first new entry starts at 2048, just like the one it replaces. The old reference must
    // still not resolve to it, so being at the same place is not enough to count as the same
    // entry.
    for (uint64_t start : {2048, 16384, 32768})
        loaded.push_back(Partition("Partition", "", start, 4096, partition_origin::kRebuilt));
    ReplacePartitions(disk, std::move(loaded));
    // Checked before RefreshDisk on purpose: the reference must lose its partition as soon as the
    // entries are replaced, even while the model has not caught up. The disk was not replaced, so
    // that half of the reference stays good.
    QVERIFY(!before.Partition());
    QVERIFY(before.Disk() == &disk);
    model.RefreshDisk(disk);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(model.rowCount(diskRow), 3);
    auto entry = disk.partitions.begin();
    for (int row = 0; row < 3; ++row, ++entry) QCOMPARE(model.PartitionAt(model.index(row, 0, diskRow)), &*entry);
    // Filling a model that already has rows, with the flag turned over, is one more change for the
    // tester to watch. No check follows because nothing after it depends on the outcome; a failure
    // is recorded all the same.
    model.Fill(disks, true);
}

void DiskListTest::RowColoursAndRepeatedDriveLetters() {
    DiskList disks(1);
    DiskEntry& disk = disks.front();
    disk.vendorId = "memory";
    disk.sizeBytes = 1ull << 30;
    // The name column shows the drive letter when there is one and it was not shown before. The
    // first "C:" is therefore taken, the second entry falls back to "Partition1", and the third
    // has no letter and shows its name.
    disk.partitions.push_back(Partition("Partition0", "C:", 2048, 4096, partition_origin::kTable));
    disk.partitions.push_back(Partition("Partition1", "C:", 8192, 4096, partition_origin::kRebuilt));
    disk.partitions.push_back(Partition("Partition2", "", 16384, 4096, partition_origin::kBootSector));
    MainWindowState state;
    OperationRunner runner;
    DiskListPanel list(disks, state, runner);
    const QList<QStringList> rows = RowTexts(list, 0);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0][0], QStringLiteral("memory"));
    QCOMPARE(rows[1][0], QStringLiteral("C:"));
    QCOMPARE(rows[2][0], QStringLiteral("Partition1"));  // "C:" is shown already
    QCOMPARE(rows[3][0], QStringLiteral("Partition2"));
    // The text colour follows the entry's origin: black for the partition table, red for a rebuilt
    // entry, green for one found by its boot sector.
    QCOMPARE(PartitionRow(list, 0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 0));
    QCOMPARE(PartitionRow(list, 0, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    QCOMPARE(PartitionRow(list, 0, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 128, 0));
}

void DiskListTest::SizeTexts_data() {
    QTest::addColumn<quint64>("sectors");
    QTest::addColumn<QString>("text");
    // Sizes count 512 bytes a sector and 1024 to the unit: 100 sectors are 51200 bytes, which is
    // 50.0 KB.
    QTest::newRow("100 sectors") << quint64(100) << "50.0 KB";
    QTest::newRow("102400 sectors") << quint64(102400) << "50.0 MB";
    // 409600 sectors are 200 MB, already written in GB: 200 / 1024 is about 0.195, rounded to 0.2.
    // The 96.0 MB of demo-disk.img still shows in MB, so the change of unit lies somewhere between
    // the two.
    QTest::newRow("409600 sectors") << quint64(409600) << "0.2 GB";
    QTest::newRow("2097152 sectors") << quint64(2097152) << "1.0 GB";
}

void DiskListTest::SizeTexts() {
    QFETCH(quint64, sectors);
    QFETCH(QString, text);
    DiskList disks(1);
    disks.front().vendorId = "memory";
    disks.front().sizeBytes = sectors * 512;
    // One number serves as the disk's size, the partition's start and its length, so three cells
    // have to show the same text. The partition thus begins where the disk ends, which is no
    // matter here because only the formatting is tested.
    disks.front().partitions.push_back(Partition("Partition0", "", sectors, sectors, partition_origin::kTable));
    MainWindowState state;
    OperationRunner runner;
    DiskListPanel list(disks, state, runner);
    const QList<QStringList> rows = RowTexts(list, 0);
    QCOMPARE(rows[0][ui::DiskListModel::kSizeColumn], text);
    QCOMPARE(rows[1][ui::DiskListModel::kStartColumn], text);
    QCOMPARE(rows[1][ui::DiskListModel::kSizeColumn], text);
}

void DiskListTest::ContextMenuByFunction_data() {
    QTest::addColumn<int>("function");
    QTest::addColumn<bool>("onPartition");
    QTest::addColumn<bool>("shown");
    // Lost partitions, deep scan, open scan, save scan, imaging, open image.
    QTest::addColumn<QList<bool>>("enabled");
    // Rows without a menu carry an empty list that is never compared, as the test returns once it
    // has seen that no menu came.
    const QList<bool> none;
    for (int function : {0, 1}) {
        QTest::addRow("function %d, disk", function) << function << false << false << none;
        QTest::addRow("function %d, partition", function) << function << true << false << none;
    }
    QTest::newRow("function 2, disk") << 2 << false << true << QList<bool>{true, false, true, true, false, true};
    QTest::newRow("function 2, partition") << 2 << true << false << none;
    QTest::newRow("function 3, disk") << 3 << false << true << QList<bool>{false, true, true, true, false, true};
    // Against the disk's row only the last value differs: an image is opened from a disk's row,
    // not from a partition's. Function 4 differs in the same way.
    QTest::newRow("function 3, partition") << 3 << true << true << QList<bool>{false, true, true, true, false, false};
    QTest::newRow("function 4, disk") << 4 << false << true << QList<bool>{false, false, false, false, true, true};
    QTest::newRow("function 4, partition") << 4 << true << true << QList<bool>{false, false, false, false, true, false};
    QTest::newRow("function 5, disk") << 5 << false << true << QList<bool>{false, false, true, false, false, false};
    QTest::newRow("function 5, partition") << 5 << true << false << none;
}

void DiskListTest::ContextMenuByFunction() {
    QFETCH(int, function);
    QFETCH(bool, onPartition);
    QFETCH(bool, shown);
    QFETCH(QList<bool>, enabled);
    VELMORA_FIXTURE_OR_SKIP(demo, "demo-disk.img");
    DiskList disks;
    QVERIFY(OpenImages(disks, {demo}));
    MainWindowState state;
    OperationRunner runner;
    // The menu depends on the function through the shared state alone, so setting it here is
    // enough and no main window or button is needed.
    state.currentFunction = function;
    DiskListPanel list(disks, state, runner);
    // The menu comes back built but not shown, and the caller owns it. Null is the answer where
    // the function offers no menu for that kind of row.
    std::unique_ptr<QMenu> menu = list.ContextMenu(onPartition ? PartitionRow(list, 0, 1) : DiskRow(list, 0));
    QCOMPARE(menu != nullptr, shown);
    if (!menu) return;
    QStringList expected{"扫描丢失分区", "深度扫描", "打开扫描结果", "保存扫描结果", "镜像功能", "打开镜像文件"};
    // A disk's row also offers its table in the other sector size, after a separator.
    if (!onPartition) {
        // Two values and two texts are added because the separator is an action as well, enabled
        // and without text. A disk under function 2 therefore expects eight values. The entry
        // offers 4096 because this table is now read in 512-byte sectors.
        enabled << true << true;
        expected << QString() << "按4096字节扇区读取分区表";
    }
    QCOMPARE(EnabledEntries(*menu), enabled);
    QStringList texts;
    for (const QAction* action : menu->actions()) texts << action->text();
    QCOMPARE(texts, expected);
}

void DiskListTest::RightClickSelectsTheRowAndOpensItsMenu() {
    VELMORA_FIXTURE_OR_SKIP(demo, "demo-disk.img");
    DiskList disks;
    QVERIFY(OpenImages(disks, {demo}));
    OperationRunner runner;
    MainWindow window(disks, runner);
    ShowAndWait(window);
    ClickFunction(window, 3);
    ui::DiskTreeView* tree = window.DiskListWindow()->Tree();
    const QModelIndex row = PartitionRow(*window.DiskListWindow(), 0, 2);
    // The click goes to the viewport, whose coordinates visualRect uses. It has to return with the
    // menu still open for the checks below, so a menu that blocks until it is closed would hold
    // the test here.
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, tree->visualRect(row).center());
    QCOMPARE(tree->selectionModel()->selectedRows(), QModelIndexList{row});
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    // A partition's row has the six common entries only; the separator and the sector size entry
    // belong to disk rows.
    QCOMPARE(menu->actions().size(), 6);
    // The menu is closed before the next click, or the last check would find this one still open.
    menu->close();
    // Under function 0 no menu opens.
    ClickFunction(window, 0);
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, tree->visualRect(row).center());
    QVERIFY(!QApplication::activePopupWidget());
}

void DiskListTest::DoubleClickProceedsWithTheFunction_data() {
    QTest::addColumn<int>("function");
    QTest::addColumn<bool>("onPartition");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("partitionChosen");
    QTest::addColumn<bool>("scanFileAsked");
    QTest::newRow("function 0, partition") << 0 << true << "状态提示..." << true << false;
    QTest::newRow("function 1, partition") << 1 << true << "状态提示..." << true << false;
    QTest::newRow("function 0, disk") << 0 << false << "警告: 请正确选择分区" << false << false;
    // Function 5 works on a disk's row by asking for a scan file. The test's answer is a cancelled
    // choice, so the status reports the cancelling and no partition is chosen.
    QTest::newRow("function 5, disk") << 5 << false << "打开扫描信息被取消" << false << true;
}

void DiskListTest::DoubleClickProceedsWithTheFunction() {
    QFETCH(int, function);
    QFETCH(bool, onPartition);
    QFETCH(QString, status);
    QFETCH(bool, partitionChosen);
    QFETCH(bool, scanFileAsked);
    VELMORA_FIXTURE_OR_SKIP(demo, "demo-disk.img");
    ShownWindow shown({demo});
    QVERIFY(shown.Opened());
    MainWindow& window = shown.Window();
    DiskListPanel& list = shown.List();
    DiskList& disks = shown.disks;
    ClickFunction(window, function);
    bool asked = false;
    // The panel's file questions are replaced so that no dialog opens and blocks the test. The
    // callback notes that it was asked and returns no path, which is how a cancelled choice looks.
    // It captures a local by reference, so it must not be called after this test ends.
    list.SetQuestions({.imageFile = {}, .scanFileToSave = {}, .scanFileToOpen = [&](QWidget*) {
                           asked = true;
                           return QString();
                       }});
    const QModelIndex row = onPartition ? PartitionRow(list, 0, 1) : DiskRow(list, 0);
    QTest::mouseDClick(list.Tree()->viewport(), Qt::LeftButton, {}, list.Tree()->visualRect(row).center());
    QCOMPARE(list.Tree()->selectionModel()->selectedRows(), QModelIndexList{row});
    QCOMPARE(list.StatusText(), status);
    QCOMPARE(asked, scanFileAsked);
    // A selected row is not yet a chosen partition: double-clicking the disk's row selects it in
    // the tree but leaves the state without a partition. When one is chosen, the state must point
    // at the same live entry as the model.
    QCOMPARE(window.State().selected.Partition(), partitionChosen ? list.Model()->PartitionAt(row) : nullptr);
    if (partitionChosen) QCOMPARE(window.State().selected.Disk(), &disks.front());
    QVERIFY(!list.OperationRunning());
}

void DiskListTest::OpeningAnImageAddsItsRows() {
    VELMORA_FIXTURE_OR_SKIP(demo, "demo-disk.img");
    VELMORA_FIXTURE_OR_SKIP(gpt, "gpt.img");
    ShownWindow shown({demo});
    QVERIFY(shown.Opened());
    MainWindow& window = shown.Window();
    DiskListPanel& list = shown.List();
    ClickFunction(window, 3);
    QVERIFY(ClickRow(list, DiskRow(list, 0)));
    int asked = 0;
    list.SetQuestions({.imageFile = [&](QWidget*) {
                           ++asked;
                           return gpt;
                       },
                       .scanFileToSave = {},
                       .scanFileToOpen = {}});
    std::unique_ptr<QMenu> menu = list.ContextMenu(DiskRow(list, 0));
    QVERIFY(menu);
    // The spy is made before the action is triggered, so an operation that ends quickly is still
    // counted.
    QSignalSpy ended(&list, &DiskListPanel::OperationEnded);
    MenuAction(*menu, DiskListPanel::kMenuOpenImage)->trigger();
    QVERIFY(WaitForEnd(ended));
    QCOMPARE(asked, 1);
    // The busy mark takes no panel as argument and so is shared by all of them; it has to be
    // released by the time the end is signalled, or the next operation could not start.
    QVERIFY(!operations::OperationBusy());
    QCOMPARE(list.Model()->rowCount(), 2);
    // The disk opened earlier keeps its own row and four partitions, five in all, while the new
    // image adds its row and five partitions, six in all.
    QCOMPARE(RowTexts(list, 0).size(), 5);
    const QList<QStringList> added = RowTexts(list, 1);
    QCOMPARE(added.size(), 6);
    QCOMPARE(added[0][0], QStringLiteral("gpt.img"));
    QCOMPARE(added[1], (QStringList{"gptfat32(fat)0", "GPTFAT32   ", "FAT32", "1.0 MB", "36.0 MB"}));
    QVERIFY(list.Tree()->isExpanded(DiskRow(list, 1)));
    // Rebuilt rows give partitions the disk's icon.
    const qint64 diskIcon = IconKey(DiskRow(list, 1));
    QCOMPARE(IconKey(PartitionRow(list, 1, 0)), diskIcon);
    // The first image's partitions are checked too, because opening a second image rebuilds the
    // rows of the whole list, not just those added.
    QCOMPARE(IconKey(PartitionRow(list, 0, 0)), diskIcon);
}

// Each value decides both how the path is prepared and which message is expected, so a new one
// needs a branch in both places.
enum class Refused { kMissing, kOpenAlready, kEmpty };

void DiskListTest::AnImageRefusedLeavesTheRows_data() {
    QTest::addColumn<Refused>("refused");
    QTest::newRow("missing") << Refused::kMissing;
    QTest::newRow("open already, by another name") << Refused::kOpenAlready;
    QTest::newRow("empty") << Refused::kEmpty;
}

// A file that cannot be opened, one already in the list (its row is
// selected instead) and an empty one each get a box and leave the rows.
void DiskListTest::AnImageRefusedLeavesTheRows() {
    QFETCH(Refused, refused);
    VELMORA_FIXTURE_OR_SKIP(demo, "demo-disk.img");
    VELMORA_FIXTURE_OR_SKIP(gpt, "gpt.img");
    ShownWindow shown({demo, gpt});
    QVERIFY(shown.Opened());
    MainWindow& window = shown.Window();
    DiskListPanel& list = shown.List();
    ClickFunction(window, 4);
    // The second disk is selected first. In the case of an image already open the selection has to
    // move to row 0, which could not be seen if it had started there.
    QVERIFY(ClickRow(list, DiskRow(list, 1)));
    QTemporaryDir dir;
    const QString path = dir.filePath(refused == Refused::kOpenAlready ? QStringLiteral("link.img") : QStringLiteral("x.img"));
    // The link has another path but leads to the same file, so comparing path texts would not
    // notice that the image is open. For the missing case nothing is created and the path stays
    // without a file.
    if (refused == Refused::kOpenAlready) QVERIFY(QFile::link(demo, path));
    if (refused == Refused::kEmpty) {
        // Opening for writing creates the file, and leaving the block closes it with 0 bytes in
        // it.
        QFile empty(path);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    list.SetQuestions({.imageFile = [&](QWidget*) { return path; }, .scanFileToSave = {}, .scanFileToOpen = {}});
    QString shownText;
    // The answer has to be in place before OpenImageFile, since a modal box would wait for a user.
    // The text is read before the box is closed; a modal window of another kind is closed as well
    // and leaves the text empty, which fails the comparison below.
    ModalAnswer box([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) shownText = box->text();
        modal->close();
    });
    QSignalSpy ended(&list, &DiskListPanel::OperationEnded);
    list.OpenImageFile();
    // A refusal must signal its end like a success does, or whoever waits for the operation would
    // wait on.
    QVERIFY(WaitForEnd(ended));
    QVERIFY(box.Shown());
    switch (refused) {
        case Refused::kMissing:
            // Only the first line is fixed here, and the whole text is printed on failure. The
            // other two cases compare the message in full, with the path as the user gave it and
            // not the file the link leads to.
            QVERIFY2(shownText.startsWith(QStringLiteral("无法打开镜像文件\n")), qPrintable(shownText));
            break;
        case Refused::kOpenAlready:
            QCOMPARE(shownText, QStringLiteral("镜像文件已经打开, 已选中它所在的行:\n") + path);
            QCOMPARE(list.Tree()->currentIndex(), DiskRow(list, 0));
            break;
        case Refused::kEmpty: QCOMPARE(shownText, QStringLiteral("无法打开镜像文件\n文件是空的(0字节): ") + path); break;
    }
    QCOMPARE(list.Model()->rowCount(), 2);
    QCOMPARE(RowTexts(list, 0).size(), 5);
}

// An image whose size is no whole number of sectors opens, and the user is
// told how its last bytes are read; its row's tooltip has the exact size.
void DiskListTest::AnImageWithAPartialLastSectorOpensAndSaysSo() {
    VELMORA_FIXTURE_OR_SKIP(gpt, "gpt.img");
    QTemporaryDir dir;
    const QString odd = dir.filePath(QStringLiteral("odd.img"));
    QVERIFY(QFile::copy(gpt, odd));
    // The fixture is whole sectors long, so 100 more bytes leave a remainder of exactly 100, the
    // number both expected texts contain. The fixture is copied first so that only the temporary
    // copy is resized.
    const qint64 size = QFileInfo(odd).size() + 100;
    QVERIFY(QFile::resize(odd, size));
    // The window starts without images, so the single row counted below can only be the one opened
    // here.
    ShownWindow shown({});
    MainWindow& window = shown.Window();
    DiskListPanel& list = shown.List();
    ClickFunction(window, 4);
    list.SetQuestions({.imageFile = [&](QWidget*) { return odd; }, .scanFileToSave = {}, .scanFileToOpen = {}});
    QSignalSpy ended(&list, &DiskListPanel::OperationEnded);
    list.OpenImageFile();
    QVERIFY(WaitForEnd(ended));
    QCOMPARE(list.Model()->rowCount(), 1);
    QCOMPARE(list.StatusText(),
             QStringLiteral("镜像文件odd.img的大小(%1字节)不是512字节的整数倍: 最后100字节按以零补足的扇区读取, 扫描不包括这部分")
                 .arg(size));
    // The integer division drops the 100 odd bytes, so the tooltip counts whole sectors and names
    // the rest separately. Each arg call fills the lowest number left, so the byte size has to
    // come before the sector count.
    QCOMPARE(DiskRow(list, 0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("扇区大小: 512 字节\n起始: 0字节 (512字节扇区0)\n大小: %1字节 (%2个512字节扇区又100字节)")
                 .arg(size)
                 .arg(size / 512));
}

// A disk whose table counts in 4096-byte sectors shows it in its row and its
// tooltip; the menu reads the table again in 512-byte sectors and back.
void DiskListTest::ADiskOf4096ByteSectorsSaysSoAndIsReadAgainInTheOther() {
    VELMORA_FIXTURE_OR_SKIP(image, "4kn/gpt-4k.img");
    ShownWindow shown({image});
    QVERIFY(shown.Opened());
    MainWindow& window = shown.Window();
    DiskListPanel& list = shown.List();
    ClickFunction(window, 3);
    const int disk = list.Model()->rowCount() - 1;
    // Checks the number of partitions, the note in the disk's file type cell and the first line of
    // its tooltip. A failing QCOMPARE leaves only the lambda, so the test goes on after it, though
    // it is marked as failed.
    auto expectTable = [&](int rows, const QString& note, const QString& tip) {
        QCOMPARE(list.Model()->rowCount(DiskRow(list, disk)), rows);
        QCOMPARE(DiskRow(list, disk).siblingAtColumn(ui::DiskListModel::kFileTypeColumn).data().toString(), note);
        // The sectors first, then the disk's place in bytes and sectors.
        QCOMPARE(DiskRow(list, disk).data(Qt::ToolTipRole).toString().section(QLatin1Char('\n'), 0, 0), tip);
    };
    expectTable(3, "分区表为4096字节扇区", "扇区大小: 4096 字节");
    QCOMPARE(RowTexts(list, disk)[1], (QStringList{"(fat)0", "FAT16K     ", "FAT16", "1.0 MB", "32.0 MB"}));
    // The menu names the sector size not in use, so the order is fixed: the table starts in 4096,
    // the first pass switches it to 512, and only then is 4096 offered again.
    for (const char* entry : {"按512字节扇区读取分区表", "按4096字节扇区读取分区表"}) {
        QVERIFY(ClickRow(list, DiskRow(list, disk)));
        // Row, menu and spy are made anew in each pass, because reading the table again changes
        // the rows and the text of the entry, and the spy should count this pass's end only.
        std::unique_ptr<QMenu> menu = list.ContextMenu(DiskRow(list, disk));
        QVERIFY(menu);
        QAction* action = MenuAction(*menu, DiskListPanel::kMenuReadTablesAs);
        QVERIFY(action);
        QCOMPARE(action->text(), QString::fromUtf8(entry));
        QSignalSpy ended(&list, &DiskListPanel::OperationEnded);
        action->trigger();
        QVERIFY(WaitForEnd(ended));
        QCOMPARE(list.StatusText(), QStringLiteral("分区表已重新读取"));
        if (std::string_view(entry).starts_with("按512"))
            expectTable(1, "", "扇区大小: 512 字节");  // the protective slot alone
        else
            expectTable(3, "分区表为4096字节扇区", "扇区大小: 4096 字节");
    }
}

}  // namespace

// The class is local to this file, so the test runner gets it as a plain QObject and Qt Test finds
// its slots through the meta-object.
std::unique_ptr<QObject> MakeDiskListTest() { return std::make_unique<DiskListTest>(); }

}  // namespace velmora::uitest

#include "disk_list_test.moc"
