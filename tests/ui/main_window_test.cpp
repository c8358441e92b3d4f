// The main window's function buttons: the panel, the disk list's buttons and
// status, and which of the disk list and the file browser is in front.
#include <QScreen>
#include <QTest>

#include "operations/disk_list.h"
#include "ui/main/function_button.h"
#include "ui/disks/disk_list_panel.h"
#include "ui/main/main_window.h"
#include "ui/runner/progress_dialog.h"
#include "ui/runner/progress_relay.h"
#include "ui_support.h"
#include "ui_tests.h"

namespace velmora::uitest {
namespace {

using ui::MainWindow;
using ui::OperationRunner;

// Drives a real MainWindow with simulated mouse events and compares its state, texts, visibility
// and geometry with expected values. Each test builds its own disk list, runner and window, shows
// the window and then acts on it, so no window state passes from one test to the next. The
// data-driven slots take their rows from the slot of the same name ending in _data. Geometry is
// checked against formulas computed from the current sizes, not against stored pictures.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void FunctionButtonSetsPanelAndDiskList_data();
    void FunctionButtonSetsPanelAndDiskList();
    void FileBrowserComesBackOnlyOnClick_data();
    void FileBrowserComesBackOnlyOnClick();
    void LayoutFitsTheWindow_data();
    void LayoutFitsTheWindow();
    void EdgesResizeAndTheTopBandMaximises();
    void ClosedProgressWindowComesBack();
};

// One row for each function index from 0 to 5. The names and types given here must match the
// QFETCH lines of the test, and the values of a row follow the order of the columns. Scan and save
// share one column because they are expected to show and hide together.
void MainWindowTest::FunctionButtonSetsPanelAndDiskList_data() {
    QTest::addColumn<int>("function");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("stopShown");
    QTest::addColumn<bool>("scanAndSaveShown");
    QTest::newRow("recover deleted") << 0 << "文件删除恢复(功能介绍)" << "双击分区或点击打开分区按钮" << "打开分区" << false
                                     << false;
    QTest::newRow("format recovery") << 1 << "格式化恢复(功能介绍)" << "双击分区或点击扫描按钮" << "扫描" << false << false;
    QTest::newRow("lost partitions") << 2 << "扫描丢失分区(功能介绍)" << "在磁盘上右击或者点击按钮" << "展开" << true << true;
    QTest::newRow("deep scan") << 3 << "深度扫描(功能介绍)" << "在磁盘或分区上右击或者点击按钮" << "展开" << true << true;
    QTest::newRow("imaging") << 4 << "镜像功能(功能介绍)" << "在磁盘或分区上右击\n\n双击或者点击按钮" << "镜像" << false
                             << false;
    QTest::newRow("open scan info") << 5 << "打开扫描信息" << "在磁盘上右击或者点击打开按钮" << "打开" << true << false;
}

void MainWindowTest::FunctionButtonSetsPanelAndDiskList() {
    QFETCH(int, function);
    QFETCH(QString, title);
    QFETCH(QString, procedure);
    QFETCH(QString, caption);
    QFETCH(bool, stopShown);
    QFETCH(bool, scanAndSaveShown);
    DiskList disks;
    OperationRunner runner;
    // Takes the disk list and the runner declared above it. Locals are destroyed in reverse order,
    // so the window goes first.
    MainWindow window(disks, runner);
    ShowAndWait(window);
    ui::DiskListPanel* list = window.DiskListWindow();
    // Starting from another function shows the click changed what it shows.
    const int other = function == 3 ? 5 : 3;
    // Row 3 starts from function 5 and all other rows from function 3, so the two clicks never
    // name the same function.
    ClickFunction(window, other);
    // Leaves a text and a colour that differ from the defaults, so the checks below prove that the
    // click resets both.
    list->SetStatus(QStringLiteral("earlier"), Qt::red);

    ClickFunction(window, function);
    QCOMPARE(window.State().currentFunction, function);
    QCOMPARE(window.PanelTitle()->text(), title);
    QCOMPARE(window.PanelHeading()->text(), QStringLiteral("操作方法"));
    QCOMPARE(window.PanelProcedure()->text(), procedure);
    QCOMPARE(list->FunctionButton()->text(), caption);
    QVERIFY(list->FunctionButton()->isVisible());
    // The captions differ in length from function to function; a button narrower than its size
    // hint could cut its text.
    QVERIFY(list->FunctionButton()->width() >= list->FunctionButton()->sizeHint().width());
    QCOMPARE(list->StopButton()->isVisible(), stopShown);
    QCOMPARE(list->ScanButton()->isVisible(), scanAndSaveShown);
    QCOMPARE(list->SaveButton()->isVisible(), scanAndSaveShown);
    QCOMPARE(list->StatusText(), QStringLiteral("状态提示..."));
    QCOMPARE(list->StatusColour(), QColor(50, 200, 50));
    // Checks the colour the label paints with, besides the one the panel reports.
    QCOMPARE(list->StatusLine()->palette().color(QPalette::WindowText), QColor(50, 200, 50));
    // A size change keeps which buttons show.
    window.resize(1000, 700);
    QCOMPARE(list->StopButton()->isVisible(), stopShown);
    QCOMPARE(list->ScanButton()->isVisible(), scanAndSaveShown);
}

// browserFunction is the function recorded for the open browser, function the one clicked. Only
// the first row expects the browser in front: the others differ by a double-click, by another
// function, or by being function 4, where even a matching click leaves the disk list showing.
void MainWindowTest::FileBrowserComesBackOnlyOnClick_data() {
    QTest::addColumn<int>("browserFunction");
    QTest::addColumn<int>("function");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<bool>("browserShown");
    QTest::newRow("click its function") << 3 << 3 << false << true;
    QTest::newRow("double-click its function") << 3 << 3 << true << false;
    QTest::newRow("click another function") << 3 << 2 << false << false;
    QTest::newRow("imaging never") << 4 << 4 << false << false;
}

void MainWindowTest::FileBrowserComesBackOnlyOnClick() {
    QFETCH(int, browserFunction);
    QFETCH(int, function);
    QFETCH(bool, doubleClick);
    QFETCH(bool, browserShown);
    DiskList disks;
    OperationRunner runner;
    MainWindow window(disks, runner);
    ShowAndWait(window);
    // A plain widget is enough, as the test reads only its visibility and geometry.
    auto* browser = new QWidget;
    window.SetFileBrowser(browser);
    // Writes the state directly, so the test needs no disk or image to have a browser open.
    window.State().browserOpen = true;
    window.State().browserFunction = browserFunction;

    ui::FunctionButton* button = window.FunctionButtonAt(function);
    if (doubleClick) {
        QTest::mouseDClick(button, Qt::LeftButton, {}, button->rect().center());
    } else {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    QCOMPARE(window.State().currentFunction, function);
    QCOMPARE(browser->isVisible(), browserShown);
    // Exactly one of the two may be visible, whichever way the row ends.
    QCOMPARE(window.DiskListWindow()->isVisible(), !browserShown);
    // Both fill the content area.
    QCOMPARE(browser->geometry(), window.ContentArea());
    QCOMPARE(window.DiskListWindow()->geometry(), window.ContentArea());
}

void MainWindowTest::LayoutFitsTheWindow_data() {
    QTest::addColumn<QSize>("size");
    // 1920 * 4 / 5 = 1536 and 1080 * 4 / 5 = 864. In the next row integer division rounds down:
    // 1024 * 4 / 5 = 819 and 768 * 4 / 5 = 614.
    QTest::newRow("4/5 of a 1920x1080 screen") << QSize(1536, 864);
    QTest::newRow("4/5 of a 1024x768 screen") << QSize(819, 614);
    QTest::newRow("the smallest allowed") << QSize(640, 480);
}

void MainWindowTest::LayoutFitsTheWindow() {
    QFETCH(QSize, size);
    DiskList disks;
    OperationRunner runner;
    MainWindow window(disks, runner);
    ShowAndWait(window);
    window.SizeToScreen();
    const QSize screen = window.screen()->geometry().size();
    // On a small screen four fifths can fall below the minimum size; expandedTo then raises width
    // and height separately.
    QCOMPARE(window.size(), QSize(screen.width() * 4 / 5, screen.height() * 4 / 5).expandedTo(window.minimumSize()));
    window.resize(size);
    ClickFunction(window, 2);  // every button of the disk list shows
    // The window system may apply a resize later, so this waits for the size before any position
    // is read.
    QTRY_COMPARE(window.size(), size);
    const int w = size.width();
    // Offsets count from the right edge, 25 pixels apart: at width 640 the three buttons start at
    // x = 560, 585 and 610.
    QCOMPARE(window.MinimiseButton()->pos(), QPoint(w - 80, 3));
    QCOMPARE(window.MaximiseButton()->pos(), QPoint(w - 55, 3));
    QCOMPARE(window.CloseButton()->pos(), QPoint(w - 30, 3));
    // The function buttons stand in a row clear of the window buttons.
    for (int function = 1; function < ui::function::kCount; ++function)
        QVERIFY(window.FunctionButtonAt(function)->x() >= window.FunctionButtonAt(function - 1)->geometry().right());
    QVERIFY(window.FunctionButtonAt(ui::function::kCount - 1)->geometry().right() < window.MinimiseButton()->x());
    // The panel's texts lie one below the other on the left, inside the window.
    const QRect content = window.ContentArea();
    QCOMPARE(window.DiskListWindow()->geometry(), content);
    // Listed from top to bottom, since the loop compares each label with the one before it.
    QLabel* panel[] = {window.PanelTitle(), window.PanelDescription(), window.PanelHeading(),
                                  window.PanelProcedure()};
    for (int i = 0; i < 4; ++i) {
        QVERIFY(panel[i]->geometry().right() < content.left());
        QVERIFY(panel[i]->geometry().bottom() < size.height());
        if (i > 0) QVERIFY(panel[i]->y() > panel[i - 1]->geometry().bottom());
    }
    // The disk list's row of buttons: stop, save, scan, function, centred
    // under the status line, which lies below the tree; half a button
    // between them and a whole one in the middle where there is room.
    ui::DiskListPanel& list = *window.DiskListWindow();
    const int lw = list.width(), lh = list.height();
    const int bw = list.FunctionButton()->width(), bh = list.FunctionButton()->height();
    // The tree takes four fifths of the height, and what the two rows leave over is split into
    // three equal gaps. With lh = 500 and bh = 20 the gap is (500 - 40 - 400) / 3 = 20, which puts
    // the status line at y = 420 and the buttons at y = 460.
    const int gap = (lh - 2 * bh - lh * 4 / 5) / 3;
    QCOMPARE(list.StatusLine()->geometry(), QRect(0, lh * 4 / 5 + gap, lw, bh));
    const int y = lh * 4 / 5 + 2 * gap + bh;
    QPushButton* row[] = {list.StopButton(), list.SaveButton(), list.ScanButton(), list.FunctionButton()};
    // Exact positions are checked only where the full spacing fits. With lw = 600 and bw = 90, 548
    // <= 600 holds and the buttons start at 30, 165, 345 and 480: gaps of 45, 90 and 45, ending at
    // 570. In a narrower list only the loop below applies.
    if (6 * bw + 8 <= lw) {
        QCOMPARE(list.StopButton()->pos(), QPoint(lw / 2 - 3 * bw, y));
        QCOMPARE(list.SaveButton()->pos(), QPoint(lw / 2 - 3 * bw / 2, y));
        QCOMPARE(list.ScanButton()->pos(), QPoint(lw / 2 + bw / 2, y));
        QCOMPARE(list.FunctionButton()->pos(), QPoint(lw / 2 + 2 * bw, y));
    }
    // Holds at every width: the buttons share one row, stay inside the list and do not overlap.
    for (int i = 0; i < 4; ++i) {
        QVERIFY(row[i]->isVisible());
        QCOMPARE(row[i]->y(), y);
        QVERIFY2(row[i]->x() >= 0 && row[i]->geometry().right() < lw, qPrintable(row[i]->text()));
        if (i > 0) QVERIFY(row[i]->x() > row[i - 1]->geometry().right());
    }
    QVERIFY(list.geometry().bottom() < size.height());
}

// Where the window system cannot resize the borderless window itself (the
// offscreen one cannot), the window follows the pointer from the edge.
void MainWindowTest::EdgesResizeAndTheTopBandMaximises() {
    DiskList disks;
    OperationRunner runner;
    MainWindow window(disks, runner);
    ShowAndWait(window);
    window.resize(800, 600);
    QTRY_COMPARE(window.size(), QSize(800, 600));
    // Both points are in window coordinates, and the second is the distance moved, not a target.
    auto drag = [&window](QPoint from, QPoint by) {
        QTest::mousePress(&window, Qt::LeftButton, {}, from);
        QTest::mouseMove(&window, from + by);
        QTest::mouseRelease(&window, Qt::LeftButton, {}, from + by);
    };
    // Taken only after the resize has settled, because the expected rectangles below are built
    // from it.
    const QRect before = window.geometry();
    // In a window 800 wide, x = 799 is the last column, and y = 300 is far from the corners, so
    // only the right edge may move.
    drag(QPoint(799, 300), QPoint(60, 0));
    QTRY_COMPARE(window.geometry(), before.adjusted(0, 0, 60, 0));
    // Grabs the last row, y = 599. The 60 pixels gained before stay in the expected rectangle, as
    // the drags add up.
    drag(QPoint(400, 599), QPoint(0, 40));
    QTRY_COMPARE(window.geometry(), before.adjusted(0, 0, 60, 40));
    // The left edge stops where the window reaches its smallest width; the right stays.
    const QRect wider = window.geometry();
    // The window is now 860 wide, so a pull of 1000 goes past its right edge and must be held at
    // the minimum width.
    drag(QPoint(0, 300), QPoint(1000, 0));
    QTRY_COMPARE(window.width(), window.minimumWidth());
    QCOMPARE(window.geometry().right(), wider.right());
    QVERIFY(window.ContentArea().right() < window.width());

    // A double-click on the top band, clear of its buttons, maximises and restores.
    QTest::mouseDClick(&window, Qt::LeftButton, {}, QPoint(window.width() / 2, 5));
    // Maximising also goes through the window system, so the state is polled; the second
    // double-click must not come before it is reached.
    QTRY_VERIFY(window.isMaximized());
    QTest::mouseDClick(&window, Qt::LeftButton, {}, QPoint(window.width() / 2, 5));
    QTRY_VERIFY(!window.isMaximized());
}

void MainWindowTest::ClosedProgressWindowComesBack() {
    DiskList disks;
    OperationRunner runner;
    MainWindow window(disks, runner);
    ShowAndWait(window);
    ui::DiskListPanel& list = *window.DiskListWindow();
    ui::ProgressDialog& progress = *list.ProgressWindow();
    ui::ProgressRelay relay;
    // Starts the progress window directly with an empty callback and a relay that nothing feeds,
    // so no operation runs and the test alone decides when it ends.
    progress.Start(QStringLiteral("x"), &relay, [] {});
    progress.show();
    // The button and the progress window are never visible together: closing the window brings the
    // button, and clicking the button swaps them back.
    QVERIFY(!list.ShowProgressButton()->isVisible());
    progress.close();
    QVERIFY(!progress.isVisible());
    QVERIFY(list.ShowProgressButton()->isVisible());
    QTest::mouseClick(list.ShowProgressButton(), Qt::LeftButton);
    QVERIFY(progress.isVisible());
    QVERIFY(!list.ShowProgressButton()->isVisible());
    // Closed again, until the operation ends: then nothing is left to show.
    progress.close();
    QVERIFY(list.ShowProgressButton()->isVisible());
    // Called while the window is closed and the button is showing, the one case where finishing
    // has to remove the button.
    progress.Finish();
    QVERIFY(!list.ShowProgressButton()->isVisible());
}

}  // namespace

// The class is local to this source, so the test program's main creates it through this function
// and owns the returned object while its slots run.
std::unique_ptr<QObject> MakeMainWindowTest() { return std::make_unique<MainWindowTest>(); }

}  // namespace velmora::uitest

#include "main_window_test.moc"
