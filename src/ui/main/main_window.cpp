#include "ui/main/main_window.h"

#include <QContextMenuEvent>
#include <algorithm>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

#include "ui/main/about_dialog.h"
#include "ui/main/function_button.h"
#include "ui/main/function_panels.h"
#include "ui/disks/disk_list_panel.h"
#include "ui/skin/skin.h"
#include "ui/ui_text.h"
#include "ui/skin/colour_label.h"

namespace velmora::ui {
namespace {

// The band at the top by which the borderless window is dragged.
constexpr int kDragBand = 200;
constexpr int kFunctionButtonGap = 6;
constexpr int kPanelMargin = 10;

FunctionButton* WindowButton(QWidget* parent, skin::WindowButton kind) {
    auto* button = new FunctionButton(parent);
    button->SetBitmap(skin::WindowButtonFrames(kind));
    button->SetCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

MainWindow::MainWindow(DiskList& disks, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), diskList_(new DiskListPanel(disks, state_, this)),
      minimise_(WindowButton(this, skin::WindowButton::kMinimise)),
      maximise_(WindowButton(this, skin::WindowButton::kMaximise)),
      close_(WindowButton(this, skin::WindowButton::kClose)), title_(new ColourLabel(this)),
      description_(new ColourLabel(this)), heading_(new ColourLabel(this)), procedure_(new ColourLabel(this)) {
    setWindowTitle(QStringLiteral("Velmora"));
    setWindowIcon(skin::ApplicationIcon());
    setMinimumSize(640, 480);
    for (int function = 0; function < function::kCount; ++function) {
        auto* button = new FunctionButton(this);
        button->SetBitmap(skin::FunctionButtonFrames(function, Tr(kFunctionPanels[static_cast<size_t>(function)].buttonLabel)));
        button->SetCursor(Qt::PointingHandCursor);
        button->setToolTip(Tr(kFunctionPanels[static_cast<size_t>(function)].title));
        connect(button, &QAbstractButton::clicked, this, [this, function] { FunctionClicked(function); });
        connect(button, &FunctionButton::doubleClicked, this, [this, function] { FunctionDoubleClicked(function); });
        functionButtons_[static_cast<size_t>(function)] = button;
    }
    connect(minimise_, &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(maximise_, &QAbstractButton::clicked, this, [this] { isMaximized() ? showNormal() : showMaximized(); });
    connect(close_, &QAbstractButton::clicked, this, &QWidget::close);
    for (ColourLabel* panel : {title_, description_, heading_, procedure_}) {
        panel->SetTextColor(Qt::white);
        panel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    heading_->SetPanelText(Tr(kProcedureHeading), true);
    auto* about = new QShortcut(QKeySequence::HelpContents, this);
    connect(about, &QShortcut::activated, this, &MainWindow::ShowAbout);

    ChooseFunction(function::kRecoverDeleted);
    ShowPanel(function::kRecoverDeleted, true);
}

void MainWindow::SizeToScreen() {
    QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    QRect area = shown->geometry();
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
    fileBrowser_->setParent(this);
    fileBrowser_->setGeometry(contentArea_);
    fileBrowser_->hide();
}

void MainWindow::ShowPanel(int function, bool startUp) {
    const FunctionPanel& panel = kFunctionPanels[static_cast<size_t>(function)];
    title_->SetPanelText(Tr(panel.title), true);
    QString description = Tr(panel.description);
    // The functions that add found partitions to the list say what their colours mean.
    if (function == function::kLostPartitions || function == function::kDeepScan || function == function::kOpenScanInfo)
        description += QStringLiteral("\n\n") + Tr("列表中绿色的分区由引导扇区找到, 红色的分区由文件系统的痕迹重建");
    if (startUp) description += QStringLiteral("\n\n");
    description_->SetPanelText(description, false);
    procedure_->SetPanelText(Tr(panel.procedure), false);
    LayoutPanel();
}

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
    if (state_.doubleClicked) {
        ShowDiskList();
        state_.doubleClicked = false;
    }
    // The partition browsed under this function comes back.
    if (state_.browserOpen && state_.browserFunction == function) ShowFileBrowser();
}

void MainWindow::FunctionDoubleClicked(int function) {
    ChooseFunction(function);
    // The disk list stays in front even where a file browser is open.
    state_.doubleClicked = true;
}

void MainWindow::ShowAbout() {
    AboutDialog about(this);
    about.exec();
}

void MainWindow::ComposeBackground() {
    const int w = width(), h = height();
    const QPixmap top = skin::PiecePixmap(skin::Piece::kTopBand);
    const QPixmap topLeft = skin::PiecePixmap(skin::Piece::kTopLeft);
    const QPixmap ornament = skin::PiecePixmap(skin::Piece::kAfterButtons);
    const QPixmap left = skin::PiecePixmap(skin::Piece::kLeftSide);
    const QPixmap bottomLeft = skin::PiecePixmap(skin::Piece::kBottomLeft);
    const QPixmap bottom = skin::PiecePixmap(skin::Piece::kBottomBand);
    const QPixmap right = skin::PiecePixmap(skin::Piece::kRightSide);

    background_ = QPixmap(size());
    QPainter painter(&background_);
    contentArea_ = QRect(QPoint(left.width(), top.height()), QPoint(w - right.width() - 1, h - bottom.height() - 1));
    painter.fillRect(background_.rect(), skin::kContentBlue);
    painter.drawPixmap(QRect(0, 0, w, top.height()), top);
    painter.drawPixmap(0, 0, topLeft);
    const FunctionButton* last = functionButtons_.back();
    const int ornamentX = last->geometry().right() + 1 + 50;
    if (ornamentX + ornament.width() <= minimise_->x()) painter.drawPixmap(ornamentX, last->y(), ornament);
    painter.drawPixmap(QRect(0, top.height(), left.width(), h - top.height()), left);
    painter.drawPixmap(2, h - bottomLeft.height(), bottomLeft);
    painter.drawPixmap(QRect(0, h - bottom.height(), w, bottom.height()), bottom);
    painter.drawPixmap(QRect(w - right.width(), top.height(), right.width(), h - top.height() - bottom.height()), right);
    painter.fillRect(contentArea_, skin::kContentBlue);
}

void MainWindow::LayoutPanel() {
    const int left = skin::PiecePixmap(skin::Piece::kLeftSide).width();
    const int panelWidth = left - 2 * kPanelMargin;
    int y = contentArea_.top() + 12;
    auto place = [&](ColourLabel* panel, int spaceAfter) {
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
    const int w = width();
    minimise_->move(w - 80, 3);
    maximise_->move(w - 55, 3);
    close_->move(w - 30, 3);
    const QPixmap topLeft = skin::PiecePixmap(skin::Piece::kTopLeft);
    const int topHeight = skin::PiecePixmap(skin::Piece::kTopBand).height();
    // The gap narrows on a small screen so that the last button stays clear
    // of the window buttons.
    const int buttonsWidth = function::kCount * functionButtons_.front()->width();
    const int room = minimise_->x() - kFunctionButtonGap - topLeft.width() - buttonsWidth;
    const int gap = std::clamp(room / function::kCount, 0, kFunctionButtonGap);
    int x = topLeft.width() + gap;
    for (FunctionButton* button : functionButtons_) {
        button->move(x, (topHeight - button->height()) / 2);
        x += button->width() + gap;
    }
    ComposeBackground();
    diskList_->setGeometry(contentArea_);
    if (fileBrowser_) fileBrowser_->setGeometry(contentArea_);
    LayoutPanel();
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || event->position().y() >= kDragBand) return QWidget::mousePressEvent(event);
    // Where the window system can move the window itself, it does (Wayland needs it).
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) move(event->globalPosition().toPoint() - dragOffset_);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    // The window menu of the caption band, which a borderless window lacks.
    if (event->pos().y() >= kDragBand) return;
    QMenu menu(this);
    menu.addAction(Tr("关于Velmora(&A)..."), this, &MainWindow::ShowAbout);
    menu.exec(event->globalPos());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The running operation stops at its next check; what it did is kept.
    diskList_->StopAndWait();
    QWidget::closeEvent(event);
}

}  // namespace velmora::ui
