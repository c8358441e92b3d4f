/*
 * Runs the borderless main window: it paints the skin, does the moving, resizing and closing a
 * window frame would offer, and switches the content area between the disk list and an optional
 * file browser. Shortcuts and single clicks reach FunctionClicked through one action per function;
 * ChooseFunction then updates the panel, the list and state_. resizeEvent computes contentArea_,
 * which the painting, the layout of the panel and both content widgets share. Closing passes
 * through ReadyToClose, which can refuse for now and set closeWhenDone_, so that the runner's
 * finished signal closes the window later.
 */
#include "ui/main/main_window.h"

#include <QAction>
#include <QContextMenuEvent>
#include <algorithm>
#include <utility>
#include <vector>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QWindow>
#include <algorithm>

#include "ui/main/about_dialog.h"
#include "ui/main/function_button.h"
#include "ui/main/function_panels.h"
#include "ui/disks/disk_list_panel.h"
#include "ui/runner/operation_runner.h"
#include "ui/skin/skin.h"
#include "ui/ui_text.h"

namespace velmora::ui {
namespace {

// The band at the top by which the borderless window is dragged.
constexpr int kDragBand = 200;
constexpr int kFunctionButtonGap = 6;
constexpr int kPanelMargin = 10;
constexpr int kResizeGrip = 6;  // how far in from an edge a press resizes the window

FunctionButton* WindowButton(QWidget* parent, const char* name, const char* description) {
    auto* button = new FunctionButton(parent);
    button->SetCursor(Qt::PointingHandCursor);
    button->setAccessibleName(Tr(name));
    button->setAccessibleDescription(Tr(description));
    button->setToolTip(Tr(name));
    return button;
}

// The panel's description as one line, for a screen reader.
QString DescriptionLine(const FunctionPanel& panel) {
    // Empty lines are dropped before joining, so "a\n\nb" becomes "a b" with a single space.
    return Tr(panel.description).split('\n', Qt::SkipEmptyParts).join(' ');
}

QLabel* PanelLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // Wrapping makes the height depend on the width, which is why LayoutPanel asks for
    // heightForWidth.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAutoFillBackground(true);
    QPalette colours = label->palette();
    colours.setColor(QPalette::Window, skin::kPanelBlue);
    colours.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(colours);
    return label;
}

void SetPanelText(QLabel* label, const QString& text, bool bold) {
    QFont font = label->font();
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    label->setFont(font);
    label->setText(text);
}

// A piece's size in logical pixels, the same at every pixel ratio.
QSize LogicalSize(skin::Piece piece) { return skin::PiecePixmap(piece).deviceIndependentSize().toSize(); }

}  // namespace

MainWindow::MainWindow(DiskList& disks, OperationRunner& runner, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), diskList_(new DiskListPanel(disks, state_, runner, this)),
      minimise_(WindowButton(this, "最小化", "将窗口最小化")),
      maximise_(WindowButton(this, "最大化", "最大化窗口或还原其大小")),
      close_(WindowButton(this, "关闭", "关闭窗口并退出Velmora")), title_(PanelLabel(this)),
      description_(PanelLabel(this)), heading_(PanelLabel(this)), procedure_(PanelLabel(this)), runner_(runner) {
    setWindowTitle(QStringLiteral("Velmora"));
    setWindowIcon(skin::ApplicationIcon());
    setMinimumSize(640, 480);
    // The variable and the namespace share a name: before "::" only namespaces, types and the like
    // are looked up, so function::kCount still finds the namespace.
    for (int function = 0; function < function::kCount; ++function) {
        const FunctionPanel& panel = kFunctionPanels[static_cast<size_t>(function)];
        auto* action = new QAction(Tr(panel.buttonLabel), this);
        // The digit key codes are consecutive: function 0 gets Alt+1, function 5 Alt+6. This holds
        // for at most nine functions.
        action->setShortcut(QKeySequence(Qt::ALT | (Qt::Key_1 + function)));
        action->setToolTip(Tr(panel.title));
        action->setStatusTip(DescriptionLine(panel));
        addAction(action);
        connect(action, &QAction::triggered, this, [this, function] { FunctionClicked(function); });
        functionActions_[static_cast<size_t>(function)] = action;

        auto* button = new FunctionButton(this);
        button->SetCursor(Qt::PointingHandCursor);
        button->setToolTip(action->toolTip() + QStringLiteral(" (") + action->shortcut().toString(QKeySequence::NativeText) + ')');
        button->setAccessibleName(action->text());
        button->setAccessibleDescription(action->statusTip());
        // The button triggers the action instead of calling FunctionClicked, so a click and the
        // shortcut take the same path.
        connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
        // On a double-click the first press has already given clicked, so FunctionClicked runs
        // before FunctionDoubleClicked.
        connect(button, &FunctionButton::doubleClicked, this, [this, function] { FunctionDoubleClicked(function); });
        functionButtons_[static_cast<size_t>(function)] = button;
    }
    connect(minimise_, &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(maximise_, &QAbstractButton::clicked, this, [this] { isMaximized() ? showNormal() : showMaximized(); });
    connect(close_, &QAbstractButton::clicked, this, &QWidget::close);
    SetPanelText(heading_, Tr(kProcedureHeading), true);
    setMouseTracking(true);
    // Sets the bitmaps and with them the fixed button sizes that Narrow() and resizeEvent()
    // measure.
    RenderSkin();
    auto* about = new QShortcut(QKeySequence::HelpContents, this);
    connect(about, &QShortcut::activated, this, &MainWindow::ShowAbout);
    ChainFocus();

    // On the next turn of the loop, once every window has handled the end.
    connect(&runner_, &OperationRunner::finished, this, [this] {
        // The flag is cleared before the close is queued, because ReadyToClose refuses as long as
        // it is set.
        if (std::exchange(closeWhenDone_, false)) QTimer::singleShot(0, this, &QWidget::close);
    });

    ChooseFunction(function::kRecoverDeleted);
    // ChooseFunction has just filled the panel in its ordinary form; this second call replaces the
    // text with the start-up form.
    ShowPanel(function::kRecoverDeleted, true);
}

void MainWindow::SizeToScreen() {
    QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    QRect area = shown->geometry();
    // Resized before it is moved, since rect() below must have the new size. A screen of 1920 by
    // 1080 at the origin gives 1536 by 864, placed at (192, 108).
    resize(area.width() * 4 / 5, area.height() * 4 / 5);
    move(area.center() - rect().center());
}

void MainWindow::ShowDiskList() {
    if (fileBrowser_) fileBrowser_->hide();
    diskList_->show();
}

void MainWindow::ShowFileBrowser() {
    if (!fileBrowser_) return;
    diskList_->hide();
    fileBrowser_->show();
}

void MainWindow::SetFileBrowser(QWidget* browser) {
    fileBrowser_ = browser;
    // The window becomes the browser's parent and so deletes it with its other children. It stays
    // hidden until ShowFileBrowser, but resizeEvent keeps its geometry up to date meanwhile.
    fileBrowser_->setParent(this);
    fileBrowser_->setGeometry(contentArea_);
    fileBrowser_->hide();
}

// Changes only the labels; state_ and the disk list are left to ChooseFunction. The layout comes
// last because the labels' heights follow from their new texts.
void MainWindow::ShowPanel(int function, bool startUp) {
    const FunctionPanel& panel = kFunctionPanels[static_cast<size_t>(function)];
    SetPanelText(title_, Tr(panel.title), true);
    QString description = Tr(panel.description);
    // The functions that add found partitions to the list say what their colours mean.
    if (function == function::kLostPartitions || function == function::kDeepScan || function == function::kOpenScanInfo)
        description += QStringLiteral("\n\n") + Tr("列表中绿色的分区由引导扇区找到, 红色的分区由文件系统的痕迹重建");
    if (startUp) description += QStringLiteral("\n\n");
    SetPanelText(description_, description, false);
    SetPanelText(procedure_, Tr(panel.procedure), false);
    LayoutPanel();
}

// Leaves the disk list in front whatever was shown before; FunctionClicked brings the browser back
// afterwards where that applies.
void MainWindow::ChooseFunction(int function) {
    const FunctionPanel& panel = kFunctionPanels[static_cast<size_t>(function)];
    ShowPanel(function);
    ShowDiskList();
    state_.currentFunction = function;
    diskList_->SetFunctionCaption(Tr(panel.caption));
    diskList_->SetStatus(Tr("状态提示..."), skin::kStatusGreen);
    diskList_->LayoutButtons(panel.showScanRow, panel.hideScanButtons);
}

void MainWindow::FunctionClicked(int function) {
    ChooseFunction(function);
    // Imaging always shows the disk list.
    if (function == function::kImaging) return;
    // Uses up the mark FunctionDoubleClicked left. Under imaging the method has returned by now,
    // so the mark stays set for a later click.
    if (state_.doubleClicked) {
        ShowDiskList();
        state_.doubleClicked = false;
    }
    // The partition browsed under this function comes back.
    if (state_.browserOpen && state_.browserFunction == function) ShowFileBrowser();
}

void MainWindow::FunctionDoubleClicked(int function) {
    // The first click of the pair may have brought the file browser back; this hides it again.
    ChooseFunction(function);
    // The disk list stays in front even where a file browser is open.
    state_.doubleClicked = true;
}

void MainWindow::ShowAbout() {
    AboutDialog about(this);
    about.exec();
}

std::unique_ptr<QMenu> MainWindow::WindowMenu() {
    // The menu has a parent as well as the unique_ptr. Deleting it takes it off the parent's list
    // of children, so it is deleted once. The function actions belong to the window and outlive
    // the menu, while the About entry is the menu's own.
    auto menu = std::make_unique<QMenu>(this);
    for (QAction* action : functionActions_) menu->addAction(action);
    menu->addSeparator();
    menu->addAction(Tr("关于Velmora(&A)..."), this, &MainWindow::ShowAbout);
    return menu;
}

void MainWindow::ChainFocus() {
    std::vector<QWidget*> order(functionButtons_.begin(), functionButtons_.end());
    order.insert(order.end(), {minimise_, maximise_, close_});
    const std::vector<QWidget*> list = diskList_->FocusChain();
    order.insert(order.end(), list.begin(), list.end());
    // Each call puts the second widget right after the first, so the pairs have to run from front
    // to back: a-b, then b-c.
    for (size_t next = 1; next < order.size(); ++next) setTabOrder(order[next - 1], order[next]);
}

void MainWindow::RenderSkin() {
    // Remembers the ratio the bitmaps are made for; paintEvent compares it with the current one to
    // notice a change of screen.
    skinRatio_ = devicePixelRatioF();
    for (int function = 0; function < function::kCount; ++function) {
        functionButtons_[static_cast<size_t>(function)]->SetBitmap(skin::FunctionButtonFrames(
            function, Tr(kFunctionPanels[static_cast<size_t>(function)].buttonLabel), skinRatio_));
    }
    minimise_->SetBitmap(skin::WindowButtonFrames(skin::WindowButton::kMinimise, skinRatio_));
    maximise_->SetBitmap(skin::WindowButtonFrames(skin::WindowButton::kMaximise, skinRatio_));
    close_->SetBitmap(skin::WindowButtonFrames(skin::WindowButton::kClose, skinRatio_));
    update();
}

// Tells whether the full corner picture and the buttons would run into the window buttons; 80 is
// the distance from the right edge at which resizeEvent puts the minimise button. With a corner of
// 200 and six buttons of 80 pixels, 680 is compared with width() - 86, so a width of 765 is narrow
// and 766 is not. The first button's width stands for all of them.
bool MainWindow::Narrow() const {
    const int corner = LogicalSize(skin::Piece::kTopLeft).width();
    const int buttons = function::kCount * functionButtons_.front()->width();
    return corner + buttons > width() - 80 - kFunctionButtonGap;
}

void MainWindow::LayoutPanel() {
    const int left = LogicalSize(skin::Piece::kLeftSide).width();
    const int panelWidth = left - 2 * kPanelMargin;
    int y = contentArea_.top() + 12;
    // y is captured by reference, so the order of the calls is the order on the screen. A title 20
    // high starts 12 below the content area's top, and the description follows at 12 + 20 + 10 =
    // 42. A height that is not positive gives way to the size hint.
    auto place = [&](QLabel* panel, int spaceAfter) {
        int height = panel->heightForWidth(panelWidth);
        panel->setGeometry(kPanelMargin, y, panelWidth, height > 0 ? height : panel->sizeHint().height());
        y += panel->height() + spaceAfter;
    };
    place(title_, 10);
    place(description_, 18);
    place(heading_, 6);
    place(procedure_, 0);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width(), h = height();
    // The window buttons are placed first because the room for the function buttons is measured
    // from minimise_->x().
    minimise_->move(w - 80, 3);
    maximise_->move(w - 55, 3);
    close_->move(w - 30, 3);
    const int topHeight = LogicalSize(skin::Piece::kTopBand).height();
    // The gap narrows on a small screen so that the last button stays clear
    // of the window buttons; on the narrowest the emblem stands alone.
    const int start = Narrow() ? skin::kNarrowTopLeftWidth : LogicalSize(skin::Piece::kTopLeft).width();
    const int buttonsWidth = function::kCount * functionButtons_.front()->width();
    // With a start of 200 and six buttons of 80, a window 1000 wide leaves 920 - 6 - 200 - 480 =
    // 234, and 234 / 6 = 39 is cut to a gap of 6. At a width of 786 the room is 20 and the gap 3.
    // Negative room gives 0, so buttons touch but do not overlap each other.
    const int room = minimise_->x() - kFunctionButtonGap - start - buttonsWidth;
    const int gap = std::clamp(room / function::kCount, 0, kFunctionButtonGap);
    int x = start + gap;
    for (FunctionButton* button : functionButtons_) {
        button->move(x, (topHeight - button->height()) / 2);
        x += button->width() + gap;
    }
    // A QRect made from two points includes both, hence the - 1: with a height of 600 and a bottom
    // band of 30, the last content row is 569 and the band has 570 to 599. It must be set before
    // the geometry calls and LayoutPanel below, which read it.
    contentArea_ = QRect(QPoint(LogicalSize(skin::Piece::kLeftSide).width(), topHeight),
                         QPoint(w - LogicalSize(skin::Piece::kRightSide).width() - 1,
                                h - LogicalSize(skin::Piece::kBottomBand).height() - 1));
    diskList_->setGeometry(contentArea_);
    if (fileBrowser_) fileBrowser_->setGeometry(contentArea_);
    LayoutPanel();
}

void MainWindow::paintEvent(QPaintEvent*) {
    // Moved to a screen of another pixel ratio: the buttons follow once this paint is done.
    const qreal ratio = devicePixelRatioF();
    if (!qFuzzyCompare(ratio, skinRatio_)) {
        // Stored now, not just in RenderSkin, so that another paint before the queued call does
        // not queue it again.
        skinRatio_ = ratio;
        QMetaObject::invokeMethod(this, &MainWindow::RenderSkin, Qt::QueuedConnection);
    }
    auto piece = [ratio](skin::Piece piece) { return skin::PiecePixmap(piece, ratio); };
    const int w = width(), h = height();
    const int top = LogicalSize(skin::Piece::kTopBand).height(), bottom = LogicalSize(skin::Piece::kBottomBand).height();
    const int left = LogicalSize(skin::Piece::kLeftSide).width(), right = LogicalSize(skin::Piece::kRightSide).width();
    QPainter painter(this);
    // Later pieces cover earlier ones, so the order matters: the corner lies on the top band, and
    // the bottom band on the foot of the left side. Pieces given a rectangle are stretched to it,
    // those given a point keep their size.
    painter.drawPixmap(QRect(0, 0, w, top), piece(skin::Piece::kTopBand));
    painter.drawPixmap(0, 0, piece(Narrow() ? skin::Piece::kTopLeftNarrow : skin::Piece::kTopLeft));
    const FunctionButton* last = functionButtons_.back();
    // right() is the button's last column, so + 1 is the first free one, and the ornament stands
    // 50 pixels beyond it. It is left out where it would reach under the minimise button.
    const int ornamentX = last->geometry().right() + 1 + 50;
    if (ornamentX + LogicalSize(skin::Piece::kAfterButtons).width() <= minimise_->x())
        painter.drawPixmap(ornamentX, last->y(), piece(skin::Piece::kAfterButtons));
    painter.drawPixmap(QRect(0, top, left, h - top), piece(skin::Piece::kLeftSide));
    painter.drawPixmap(2, h - LogicalSize(skin::Piece::kBottomLeft).height(), piece(skin::Piece::kBottomLeft));
    painter.drawPixmap(QRect(0, h - bottom, w, bottom), piece(skin::Piece::kBottomBand));
    painter.drawPixmap(QRect(w - right, top, right, h - top - bottom), piece(skin::Piece::kRightSide));
    painter.fillRect(contentArea_, skin::kContentBlue);
}

Qt::Edges MainWindow::EdgesAt(QPoint point) const {
    Qt::Edges edges;
    if (isMaximized() || isFullScreen()) return edges;
    if (point.x() < kResizeGrip) edges |= Qt::LeftEdge;
    if (point.x() >= width() - kResizeGrip) edges |= Qt::RightEdge;
    // The top grip is half as deep: y = 2 still resizes, y = 3 already belongs to the drag band.
    // The point (3, 1) gives both left and top.
    if (point.y() < kResizeGrip / 2) edges |= Qt::TopEdge;
    if (point.y() >= height() - kResizeGrip) edges |= Qt::BottomEdge;
    return edges;
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    // Where the window system moves or resizes the window itself, it does (Wayland needs it).
    if (const Qt::Edges edges = EdgesAt(at)) {
        if (windowHandle() && windowHandle()->startSystemResize(edges)) return;
        // The window system did not take over, so mouseMoveEvent resizes by hand. It works from
        // the geometry and pointer position at the press, which keeps rounding and limits from
        // adding up over many moves.
        resizing_ = edges;
        pressGeometry_ = geometry();
        pressPoint_ = event->globalPosition().toPoint();
        return;
    }
    if (at.y() >= kDragBand) return QWidget::mousePressEvent(event);
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    dragging_ = true;
    // A press at (500, 300) on a window at (400, 250) keeps the offset (100, 50); a pointer at
    // (510, 300) then puts the window at (410, 250).
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    if (dragging_) {
        move(global - dragOffset_);
        return;
    }
    if (resizing_) {
        QRect wanted = pressGeometry_;
        const QPoint moved = global - pressPoint_;
        const QSize least = minimumSize();
        // The left and top edges stop where the least size is reached, so the opposite edge stays
        // in place. With right() at 999 and a least width of 640, left goes no further than 360.
        // The right and bottom edges need no such stop: expandedTo below grows the size from a
        // fixed top left corner.
        if (resizing_ & Qt::LeftEdge) wanted.setLeft(std::min(wanted.left() + moved.x(), wanted.right() - least.width() + 1));
        if (resizing_ & Qt::RightEdge) wanted.setRight(wanted.right() + moved.x());
        if (resizing_ & Qt::TopEdge) wanted.setTop(std::min(wanted.top() + moved.y(), wanted.bottom() - least.height() + 1));
        if (resizing_ & Qt::BottomEdge) wanted.setBottom(wanted.bottom() + moved.y());
        setGeometry(QRect(wanted.topLeft(), wanted.size().expandedTo(least)));
        return;
    }
    // Moves without a pressed button arrive because the constructor turns mouse tracking on.
    // Corners are tested before single edges, since a corner would pass those tests too.
    const Qt::Edges edges = EdgesAt(event->position().toPoint());
    if ((edges & Qt::LeftEdge && edges & Qt::TopEdge) || (edges & Qt::RightEdge && edges & Qt::BottomEdge)) {
        setCursor(Qt::SizeFDiagCursor);
    } else if ((edges & Qt::RightEdge && edges & Qt::TopEdge) || (edges & Qt::LeftEdge && edges & Qt::BottomEdge)) {
        setCursor(Qt::SizeBDiagCursor);
    } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
        setCursor(Qt::SizeHorCursor);
    } else if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
        setCursor(Qt::SizeVerCursor);
    } else {
        unsetCursor();
    }
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    resizing_ = {};
    QWidget::mouseReleaseEvent(event);
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    // The top band is the caption of the borderless window.
    const int topHeight = LogicalSize(skin::Piece::kTopBand).height();
    if (event->button() != Qt::LeftButton || event->position().y() >= topHeight) return QWidget::mouseDoubleClickEvent(event);
    isMaximized() ? showNormal() : showMaximized();
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    // The window menu of the caption band, which a borderless window lacks;
    // the content area's own widgets have menus of their own.
    if (event->pos().y() >= kDragBand || contentArea_.contains(event->pos())) return;
    // The temporary unique_ptr lives to the end of this statement, so the menu is deleted only
    // after exec has returned.
    WindowMenu()->exec(event->globalPos());
}

bool MainWindow::ReadyToClose() {
    // A close is already pending, so a further attempt is turned down without asking again.
    if (closeWhenDone_) return false;
    if (runner_.Busy()) {
        const char* question = diskList_->ScanRunning() ? "扫描正在进行: 停止扫描并退出?" : "操作正在进行: 停止操作并退出?";
        if (QMessageBox::question(this, windowTitle(), Tr(question)) != QMessageBox::Yes) return false;
        // The engine stops at its next check; what it found is kept.
        if (runner_.Busy()) {
            // Busy() was asked a second time because the operation can end while the question is
            // open; its finished signal would then be past and this flag would wait for nothing.
            // The flag is set before the stop is requested, so a signal sent during that call
            // finds it.
            closeWhenDone_ = true;
            runner_.RequestStop();
            diskList_->SetStatus(Tr("正在停止, 操作结束后退出..."), skin::kStatusGreen);
            return false;
        }
    }
    const RecordRef unsaved = diskList_->UnsavedScan();
    if (unsaved.Empty()) return true;
    const auto answer =
        QMessageBox::question(this, windowTitle(), Tr("找到的分区和文件尚未保存: 保存, 放弃, 还是取消退出?"),
                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Discard) return true;
    // After the save the question comes again for the next disk, or not at all.
    if (answer == QMessageBox::Save && diskList_->SaveScanOf(unsaved)) closeWhenDone_ = true;
    return false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The delayed close arrives here as well, so a scan stopped on the way out still gets its
    // question about saving.
    if (!ReadyToClose()) return event->ignore();
    QWidget::closeEvent(event);
}

}  // namespace velmora::ui
