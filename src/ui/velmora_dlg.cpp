#include "ui/velmora_dlg.h"

#include <QContextMenuEvent>
#include <algorithm>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

#include "ui/about_dlg.h"
#include "ui/animate_button.h"
#include "ui/function_panels.h"
#include "ui/hd_dlg.h"
#include "ui/skin.h"
#include "ui/ui_text.h"
#include "ui/xcolor_static.h"

namespace velmora::ui {
namespace {

// The band at the top by which the borderless window is dragged.
constexpr int kDragBand = 200;
constexpr int kFunctionButtonGap = 6;
constexpr int kPanelMargin = 10;

CAnimateButton* WindowButton(QWidget* parent, skin::WindowButton kind) {
    auto* button = new CAnimateButton(parent);
    button->SetBitmap(skin::WindowButtonFrames(kind));
    button->SetCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

CVelmoraDlg::CVelmoraDlg(DiskList& disks, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), diskList_(new CHdDlg(disks, state_, this)),
      minimise_(WindowButton(this, skin::WindowButton::kMinimise)),
      maximise_(WindowButton(this, skin::WindowButton::kMaximise)),
      close_(WindowButton(this, skin::WindowButton::kClose)), title_(new CXColorStatic(this)),
      description_(new CXColorStatic(this)), heading_(new CXColorStatic(this)), procedure_(new CXColorStatic(this)) {
    setWindowTitle(QStringLiteral("Velmora"));
    setWindowIcon(skin::ApplicationIcon());
    setMinimumSize(640, 480);
    for (int function = 0; function < function::kCount; ++function) {
        auto* button = new CAnimateButton(this);
        button->SetBitmap(skin::FunctionButtonFrames(function, Tr(kFunctionPanels[static_cast<size_t>(function)].buttonLabel)));
        button->SetCursor(Qt::PointingHandCursor);
        button->setToolTip(Tr(kFunctionPanels[static_cast<size_t>(function)].title));
        connect(button, &QAbstractButton::clicked, this, [this, function] { FunctionClicked(function); });
        connect(button, &CAnimateButton::doubleClicked, this, [this, function] { FunctionDoubleClicked(function); });
        functionButtons_[static_cast<size_t>(function)] = button;
    }
    connect(minimise_, &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(maximise_, &QAbstractButton::clicked, this, [this] { isMaximized() ? showNormal() : showMaximized(); });
    connect(close_, &QAbstractButton::clicked, this, &QWidget::close);
    for (CXColorStatic* panel : {title_, description_, heading_, procedure_}) {
        panel->SetTextColor(Qt::white);
        panel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    heading_->SetPanelText(Tr(kProcedureHeading), true);
    auto* about = new QShortcut(QKeySequence::HelpContents, this);
    connect(about, &QShortcut::activated, this, &CVelmoraDlg::ShowAbout);

    ChooseFunction(function::kRecoverDeleted);
    ShowPanel(function::kRecoverDeleted, true);
}

void CVelmoraDlg::SizeToScreen() {
    QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    QRect area = shown->geometry();
    resize(area.width() * 4 / 5, area.height() * 4 / 5);
    move(area.center() - rect().center());
}

void CVelmoraDlg::ShowDiskList() {
    if (fileBrowser_) fileBrowser_->hide();
    diskList_->show();
}

void CVelmoraDlg::ShowFileBrowser() {
    if (!fileBrowser_) return;
    diskList_->hide();
    fileBrowser_->show();
}

void CVelmoraDlg::SetFileBrowser(QWidget* browser) {
    fileBrowser_ = browser;
    fileBrowser_->setParent(this);
    fileBrowser_->setGeometry(contentArea_);
    fileBrowser_->hide();
}

void CVelmoraDlg::ShowPanel(int function, bool startUp) {
    const FunctionPanel& panel = kFunctionPanels[static_cast<size_t>(function)];
    title_->SetPanelText(Tr(panel.title), true);
    QString description = Tr(panel.description);
    if (startUp) description += QStringLiteral("\n\n");
    description_->SetPanelText(description, false);
    procedure_->SetPanelText(Tr(panel.procedure), false);
    LayoutPanel();
}

void CVelmoraDlg::ChooseFunction(int function) {
    const FunctionPanel& panel = kFunctionPanels[static_cast<size_t>(function)];
    ShowPanel(function);
    ShowDiskList();
    state_.currentFunction = function;
    diskList_->SetFunctionCaption(Tr(panel.caption));
    diskList_->SetStatus(Tr("状态提示..."), skin::kStatusGreen);
    diskList_->LayoutButtons(panel.showScanRow, panel.hideScanButtons);
}

void CVelmoraDlg::FunctionClicked(int function) {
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

void CVelmoraDlg::FunctionDoubleClicked(int function) {
    ChooseFunction(function);
    // The disk list stays in front even where a file browser is open.
    state_.doubleClicked = true;
}

void CVelmoraDlg::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CVelmoraDlg::ComposeBackground() {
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
    const CAnimateButton* last = functionButtons_.back();
    const int ornamentX = last->geometry().right() + 1 + 50;
    if (ornamentX + ornament.width() <= minimise_->x()) painter.drawPixmap(ornamentX, last->y(), ornament);
    painter.drawPixmap(QRect(0, top.height(), left.width(), h - top.height()), left);
    painter.drawPixmap(2, h - bottomLeft.height(), bottomLeft);
    painter.drawPixmap(QRect(0, h - bottom.height(), w, bottom.height()), bottom);
    painter.drawPixmap(QRect(w - right.width(), top.height(), right.width(), h - top.height() - bottom.height()), right);
    painter.fillRect(contentArea_, skin::kContentBlue);
}

void CVelmoraDlg::LayoutPanel() {
    const int left = skin::PiecePixmap(skin::Piece::kLeftSide).width();
    const int panelWidth = left - 2 * kPanelMargin;
    int y = contentArea_.top() + 12;
    auto place = [&](CXColorStatic* panel, int spaceAfter) {
        int height = panel->heightForWidth(panelWidth);
        panel->setGeometry(kPanelMargin, y, panelWidth, height > 0 ? height : panel->sizeHint().height());
        y += panel->height() + spaceAfter;
    };
    place(title_, 10);
    place(description_, 18);
    place(heading_, 6);
    place(procedure_, 0);
}

void CVelmoraDlg::resizeEvent(QResizeEvent* event) {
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
    for (CAnimateButton* button : functionButtons_) {
        button->move(x, (topHeight - button->height()) / 2);
        x += button->width() + gap;
    }
    ComposeBackground();
    diskList_->setGeometry(contentArea_);
    if (fileBrowser_) fileBrowser_->setGeometry(contentArea_);
    LayoutPanel();
}

void CVelmoraDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
}

void CVelmoraDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || event->position().y() >= kDragBand) return QWidget::mousePressEvent(event);
    // Where the window system can move the window itself, it does (Wayland needs it).
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CVelmoraDlg::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) move(event->globalPosition().toPoint() - dragOffset_);
}

void CVelmoraDlg::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void CVelmoraDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The window menu of the caption band, which a borderless window lacks.
    if (event->pos().y() >= kDragBand) return;
    QMenu menu(this);
    menu.addAction(Tr("关于Velmora(&A)..."), this, &CVelmoraDlg::ShowAbout);
    menu.exec(event->globalPos());
}

void CVelmoraDlg::closeEvent(QCloseEvent* event) {
    // The running operation stops at its next check; what it did is kept.
    diskList_->StopAndWait();
    QWidget::closeEvent(event);
}

}  // namespace velmora::ui
