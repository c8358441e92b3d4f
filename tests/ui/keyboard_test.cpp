// The main window by keyboard and through a screen reader's eyes: each
// function by its shortcut and its focused button, Tab as the controls lie on
// screen, the row menu from the keyboard, and every control named.
#include <QAccessible>
#include <QApplication>
#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

#include "ui/disks/disk_list_model.h"
#include "ui/disks/disk_list_panel.h"
#include "ui/disks/disk_tree_view.h"
#include "ui/disks/lost_partition_search_dialog.h"
#include "ui/main/about_dialog.h"
#include "ui/runner/progress_dialog.h"
#include "ui/main/function_button.h"
#include "ui/main/main_window.h"
#include "ui_support.h"
#include "ui_tests.h"

namespace velmora::uitest {
namespace {

using ui::MainWindow;

// The window shown and active, as shortcuts need.
void ShowActive(MainWindow& window) {
    // The window has to be shown before it can become active, and without activation neither
    // shortcuts nor focus work. A failing QVERIFY here returns from this helper only, so the
    // calling test runs on but is marked as failed.
    ShowAndWait(window);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// The texts of the popup menu open now, closing it; empty when none is open.
QStringList CloseOpenMenu() {
    // A popup that is not a QMenu counts as no menu and is left open. The texts are gathered
    // before the menu is closed, since a menu may be deleted on closing. Separators are left out,
    // so counts here are of real entries.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return {};
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text();
    menu->close();
    return texts;
}

// A control without an accessible interface reads as empty text, so the callers' checks for
// emptiness catch that case too.
QString Read(QObject* control, QAccessible::Text what) {
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(control);
    return read ? read->text(what) : QString();
}

// Tests that send keys first make the window active through ShowActive or open it through
// ShownWindow; those that only read names do not need the focus.
class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    void EveryFunctionByKeyboard_data();
    void EveryFunctionByKeyboard();
    void TabFollowsTheScreen();
    void RowMenuFromTheKeyboard_data();
    void RowMenuFromTheKeyboard();
    void RightClickNearTheTopOpensTheRowMenu();
    void EveryControlIsNamed();
    void DiskListCellsReadAsShown();
    void EveryDialogControlIsNamed();
};

void KeyboardTest::EveryFunctionByKeyboard_data() {
    QTest::addColumn<QString>("way");
    // The word serves as the row's name and as the value fetched, and the test compares it by
    // text, so a new way needs a branch there as well.
    for (const char* way : {"shortcut", "space", "enter"}) QTest::newRow(way) << way;
}

void KeyboardTest::EveryFunctionByKeyboard() {
    QFETCH(QString, way);
    DiskList disks;
    ui::OperationRunner runner;
    MainWindow window(disks, runner);
    ShowActive(window);
    std::unique_ptr<QMenu> menu = window.WindowMenu();
    // Counting down means that each later pass starts from the function one higher. A key that did
    // nothing would leave that number in the state and fail the comparison at the end of the pass.
    for (int function = ui::function::kCount - 1; function >= 0; --function) {
        QAction* action = window.FunctionAction(function);
        // One command behind the button, the shortcut and the menu.
        QVERIFY(menu->actions().contains(action));
        // Function 0 is Alt+1, function 1 is Alt+2 and so on. Adding to Key_1 works because the
        // digit keys are numbered in sequence, so it holds for nine functions at most.
        QCOMPARE(action->shortcut(), QKeySequence(Qt::ALT | (Qt::Key_1 + function)));
        ui::FunctionButton* button = window.FunctionButtonAt(function);
        if (way == "shortcut") {
            QTest::keyClick(&window, static_cast<Qt::Key>(Qt::Key_1 + function), Qt::AltModifier);
        } else {
            // The key goes to the button itself, not to the window as with the shortcut, so the
            // button must hold the focus first; it can do so only in an active window.
            button->setFocus(Qt::TabFocusReason);
            QVERIFY(button->hasFocus());
            if (way == "space") QTest::keyClick(button, Qt::Key_Space);
            if (way == "enter") QTest::keyClick(button, Qt::Key_Return);
        }
        QCOMPARE(window.State().currentFunction, function);
    }
}

void KeyboardTest::TabFollowsTheScreen() {
    DiskList disks;
    ui::OperationRunner runner;
    MainWindow window(disks, runner);
    ShowActive(window);
    ClickFunction(window, ui::function::kLostPartitions);  // every button of the disk list shows
    ui::DiskListPanel& list = *window.DiskListWindow();
    QList<QWidget*> expected;
    for (int function = 0; function < ui::function::kCount; ++function) expected << window.FunctionButtonAt(function);
    expected << window.MinimiseButton() << window.MaximiseButton() << window.CloseButton() << list.Tree()
             << list.StopButton() << list.SaveButton() << list.ScanButton() << list.FunctionButton();
    // Left to right on screen, row by row.
    for (qsizetype i = 1; i < expected.size(); ++i) {
        // The controls have different parents, so their corners are mapped to the window before
        // they are compared.
        const QPoint before = expected[i - 1]->mapTo(&window, QPoint());
        const QPoint at = expected[i]->mapTo(&window, QPoint());
        // The next control must lie more than half the previous one's height lower, or further
        // right. After one at (300, 10) of height 20, (0, 40) passes as a new row, while (200, 12)
        // fails, being in the same row but to the left.
        QVERIFY2(at.y() > before.y() + expected[i - 1]->height() / 2 || at.x() > before.x(), qPrintable(QString::number(i)));
    }
    expected.front()->setFocus(Qt::TabFocusReason);
    // The first control is already focused and counted, so one Tab less than there are controls is
    // pressed and the focus never wraps round. The whole order is compared at the end, which also
    // catches extra stops.
    QList<QWidget*> visited{QApplication::focusWidget()};
    for (qsizetype step = 1; step < expected.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    QCOMPARE(visited, expected);
}

void KeyboardTest::RowMenuFromTheKeyboard_data() {
    QTest::addColumn<bool>("menuKey");
    QTest::newRow("Shift+F10") << false;
    QTest::newRow("Menu key") << true;
}

void KeyboardTest::RowMenuFromTheKeyboard() {
    QFETCH(bool, menuKey);
    VELMORA_FIXTURE_OR_SKIP(demo, "demo-disk.img");
    ShownWindow shown({demo});
    QVERIFY(shown.Opened());
    ClickFunction(shown.Window(), ui::function::kDeepScan);
    ui::DiskTreeView* tree = shown.List().Tree();
    tree->setFocus(Qt::TabFocusReason);
    // Home goes to the first row, the disk, and Down to its first partition, as the disk's row is
    // expanded. The check after it makes sure the menu is asked for on a partition.
    QTest::keyClick(tree, Qt::Key_Home);
    QTest::keyClick(tree, Qt::Key_Down);
    QCOMPARE(tree->currentIndex(), PartitionRow(shown.List(), 0, 0));
    if (menuKey) {
        // What the window system sends for the Menu key.
        const QPoint at = tree->visualRect(tree->currentIndex()).center();
        // The reason given is Keyboard, not Mouse, and the event goes to the viewport with the
        // row's centre as local and as screen position.
        QContextMenuEvent pressed(QContextMenuEvent::Keyboard, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &pressed);
    } else {
        // Here the key press is all that is sent; the test adds no menu event of its own.
        QTest::keyClick(tree, Qt::Key_F10, Qt::ShiftModifier);
    }
    QCOMPARE(CloseOpenMenu(), (QStringList{"扫描丢失分区", "深度扫描", "打开扫描结果", "保存扫描结果", "镜像功能", "打开镜像文件"}));
}

void KeyboardTest::RightClickNearTheTopOpensTheRowMenu() {
    VELMORA_FIXTURE_OR_SKIP(demo, "demo-disk.img");
    ShownWindow shown({demo});
    QVERIFY(shown.Opened());
    MainWindow& window = shown.Window();
    ClickFunction(window, ui::function::kLostPartitions);
    ui::DiskTreeView* tree = shown.List().Tree();
    const QModelIndex row = DiskRow(shown.List(), 0);
    const QPoint at = tree->visualRect(row).center();
    QVERIFY(tree->viewport()->mapTo(&window, at).y() < 200);  // in the top band's reach
    // A menu shown by exec() would hold the test: whatever opens is closed.
    QStringList opened;
    QTimer poll;
    // The timer is also the context object, so the connection ends with it. Each menu closed adds
    // its texts and one "|", which keeps two menus in a row distinguishable from one.
    connect(&poll, &QTimer::timeout, &poll, [&] {
        if (QApplication::activePopupWidget()) opened << CloseOpenMenu() << QStringLiteral("|");
    });
    // The timer runs before the press is sent, because a blocking menu would not return control
    // and only a timer in its event loop could close it.
    poll.start(20);
    // A right-click: the press, the window system's menu event, the release.
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent asked(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &asked);
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, at);
    QTRY_VERIFY(!opened.isEmpty());
    // The press and the menu event could each open a menu. This wait spans several polls, so a
    // second one would be caught and its texts would push the count past 8.
    QTest::qWait(100);
    QCOMPARE(opened.size(), 8);  // one menu: six entries, the other sector size, the end mark
    QCOMPARE(opened.front(), QStringLiteral("扫描丢失分区"));
}

void KeyboardTest::EveryControlIsNamed() {
    DiskList disks;
    ui::OperationRunner runner;
    MainWindow window(disks, runner);
    ShowAndWait(window);
    ClickFunction(window, ui::function::kLostPartitions);
    ui::DiskListPanel& list = *window.DiskListWindow();
    // These eight come first because the names are compared with a fixed list by position further
    // down; the function buttons are appended behind them.
    QList<QWidget*> controls{window.MinimiseButton(), window.MaximiseButton(), window.CloseButton(), list.Tree(),
                             list.StopButton(),       list.SaveButton(),       list.ScanButton(),  list.FunctionButton()};
    for (int function = 0; function < ui::function::kCount; ++function) {
        controls << window.FunctionButtonAt(function);
        QCOMPARE(Read(window.FunctionButtonAt(function), QAccessible::Name), window.FunctionAction(function)->text());
    }
    QStringList names;
    for (QWidget* control : controls) {
        const QString name = Read(control, QAccessible::Name);
        // With no name to print, a failure gives the control's class instead; the next check can
        // already use the name.
        QVERIFY2(!name.isEmpty(), control->metaObject()->className());
        QVERIFY2(!Read(control, QAccessible::Description).isEmpty(), qPrintable(name));
        names << name;
    }
    QCOMPARE(names.mid(0, 8), (QStringList{"最小化", "最大化", "关闭", "磁盘列表", "停止", "保存", "扫描", "展开"}));
    QCOMPARE(Read(list.StatusLine(), QAccessible::Name), QStringLiteral("状态"));
    QCOMPARE(Read(window.PanelProcedure(), QAccessible::Name), window.PanelProcedure()->text());
}

void KeyboardTest::DiskListCellsReadAsShown() {
    VELMORA_FIXTURE_OR_SKIP(demo, "demo-disk.img");
    ShownWindow shown({demo});
    QVERIFY(shown.Opened());
    ui::DiskListPanel& list = shown.List();
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(list.Tree());
    QVERIFY(tree && tree->tableInterface());
    QAccessibleTableInterface* table = tree->tableInterface();
    const ui::DiskListModel& model = *list.Model();
    QCOMPARE(table->columnCount(), model.columnCount());
    // The tree's rows as a screen reader walks them: the disk, then its partitions.
    const QList<QStringList> rows = RowTexts(list, 0);
    // The table may hold rows of more than this disk, so only a lower bound is checked. Accessible
    // row numbers match those of RowTexts because this disk is the first and its row is expanded.
    QVERIFY(table->rowCount() >= rows.size());
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            QAccessibleInterface* cell = table->cellAt(row, column);
            QVERIFY(cell);
            QCOMPARE(cell->text(QAccessible::Name), rows[row][column]);
        }
    }
}

void KeyboardTest::EveryDialogControlIsNamed() {
    ui::ProgressDialog progress;
    ui::LostPartitionSearchDialog search;
    ui::AboutDialog about;
    // The element type is written out because the three pointers have different types, from which
    // a plain braced list could not be deduced. The dialogs are only built, not shown; their
    // buttons must be named by then.
    for (QDialog* dialog : std::initializer_list<QDialog*>{&progress, &search, &about}) {
        const QList<QAbstractButton*> buttons = dialog->findChildren<QAbstractButton*>();
        // Without this check a dialog in which no button was found would pass, as the loop below
        // would have nothing to examine.
        QVERIFY(!buttons.isEmpty());
        for (QAbstractButton* button : buttons) {
            QVERIFY2(!Read(button, QAccessible::Name).isEmpty(), dialog->metaObject()->className());
            QVERIFY2(!Read(button, QAccessible::Description).isEmpty(), qPrintable(Read(button, QAccessible::Name)));
        }
    }
}

}  // namespace

// Hands the test over as a QObject, since its class is not visible outside this file.
std::unique_ptr<QObject> MakeKeyboardTest() { return std::make_unique<KeyboardTest>(); }

}  // namespace velmora::uitest

#include "keyboard_test.moc"
