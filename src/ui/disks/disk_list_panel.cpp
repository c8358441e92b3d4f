/*
 * Lays out the disk list window, ties its buttons to the commands and decides what the context
 * menu offers. The constructor gives the tree its model before filling the list, because expanding
 * rows and fitting columns need both. FillDiskList, RebuildDiskList and RefreshDisk change the
 * model first, then expand rows and refit the columns. Whether the buttons are hidden doubles as
 * the layout's state: LayoutButtons sets it and resizeEvent reads it back.
 */
#include "ui/disks/disk_list_panel.h"

#include <QFileDialog>
#include <algorithm>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include "ui/disks/disk_list_model.h"
#include "ui/disks/disk_tree_view.h"
#include "ui/runner/progress_dialog.h"
#include "ui/skin/skin.h"
#include "ui/ui_text.h"
#include <QPushButton>

namespace velmora::ui {
namespace {

constexpr int kMinimumButtonWidth = 88;
constexpr int kMinimumButtonHeight = 28;
constexpr int kCaptionPadding = 16;  // beyond what a caption needs

// Each button's shortcut and what it does, for the keyboard and a screen reader.
void Describe(QPushButton* button, QKeyCombination shortcut, const char* description) {
    // Set before the tooltip is made, which reads the shortcut back from the button to show it in
    // the platform's own spelling.
    button->setShortcut(shortcut);
    button->setAccessibleDescription(Tr(description));
    button->setToolTip(Tr(description) + QStringLiteral(" (") + button->shortcut().toString(QKeySequence::NativeText) + ')');
}

QString AskImageFile(QWidget* parent) {
    // A cancelled dialog returns an empty name, which is what Questions takes for a cancel.
    return QFileDialog::getOpenFileName(parent, Tr("打开镜像文件"), {}, QStringLiteral("Img files (*.img);;All files (*)"));
}

}  // namespace

DiskListPanel::DiskListPanel(DiskList& disks, MainWindowState& state, OperationRunner& runner, QWidget* parent)
    : QWidget(parent), disks_(disks), state_(state), model_(new DiskListModel(this)), tree_(new DiskTreeView(this)),
      status_(new QLabel(Tr("状态提示..."), this)), stopButton_(new QPushButton(Tr("停止"), this)),
      functionButton_(new QPushButton(Tr("扫描"), this)), scanButton_(new QPushButton(Tr("扫描"), this)),
      saveButton_(new QPushButton(Tr("保存"), this)), showProgressButton_(new QPushButton(Tr("显示进度"), this)),
      progress_(new ProgressDialog(this)), statusColour_(skin::kStatusGreen), runner_(runner) {
    // Default answers are real dialogs; SetQuestions and SetReplaceQuestion put others in their
    // place.
    questions_.imageFile = AskImageFile;
    questions_.scanFileToSave = [](QWidget* parent, const QString& proposedName) {
        QFileDialog dialog(parent, Tr("保存扫描结果"), proposedName,
                           QStringLiteral("qmx_scn Files (*.qmx_scn);;Text Files (*.txt);;All Files (*)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Asked after the file was checked against what the disk reads.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // A name typed without a suffix gets this one: disk1 becomes disk1.qmx_scn.
        dialog.setDefaultSuffix(QStringLiteral("qmx_scn"));
        // value(0) gives an empty string rather than failing when the list of files is empty.
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    replaceQuestion_ = [](QWidget* parent, const QString& path) {
        // Closing the box or answering No both count as not replacing.
        return QMessageBox::question(parent, Tr("保存扫描结果"), Tr("%1已经存在, 要替换它吗?").arg(path)) ==
               QMessageBox::Yes;
    };
    questions_.scanFileToOpen = [](QWidget* parent) {
        QFileDialog dialog(parent, Tr("打开扫描结果"), {},
                           QStringLiteral("qmx_scn Files (*.qmx_scn);;Text Files (*.txt);;All Files (*)"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QStringLiteral("qmx_scn"));
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };

    // One width for the four buttons, so that they line up: the widest of these captions decides.
    // A caption whose hint is 90 pixels gives 106, while one of 60 gives 76 and leaves the minimum
    // of 88.
    int width = kMinimumButtonWidth;
    for (const char* caption : {"扫描", "展开", "镜像", "打开", "停止", "保存"}) {
        // Never shown; it exists only to be asked for its size under the current style and font.
        QPushButton probe(Tr(caption));
        width = std::max(width, probe.sizeHint().width() + kCaptionPadding);
    }
    buttonSize_ = QSize(width, std::max(kMinimumButtonHeight, functionButton_->sizeHint().height()));
    for (QPushButton* button : {stopButton_, functionButton_, scanButton_, saveButton_}) button->resize(buttonSize_);

    tree_->setModel(model_);
    FillDiskList();
    showProgressButton_->hide();
    // Hidden explicitly, so that a resize before the first LayoutButtons call finds no scan row
    // and places the function button alone.
    stopButton_->hide();
    scanButton_->hide();
    saveButton_->hide();
    // Lets the background filled in paintEvent show through behind the text.
    status_->setAutoFillBackground(false);
    status_->setIndent(8);
    // Puts the starting colour into the label's palette; until here it was only remembered.
    SetStatus(status_->text(), statusColour_);
    tree_->setAccessibleName(Tr("磁盘列表"));
    tree_->setAccessibleDescription(Tr("磁盘及其分区; 菜单键或Shift+F10打开所选行的菜单"));
    status_->setAccessibleName(Tr("状态"));
    Describe(stopButton_, Qt::ALT | Qt::Key_T, "停止正在运行的操作");
    Describe(saveButton_, Qt::ALT | Qt::Key_V, "把扫描结果保存到文件");
    Describe(scanButton_, Qt::ALT | Qt::Key_S, "扫描所选的磁盘或分区");
    Describe(functionButton_, Qt::ALT | Qt::Key_P, "对所选的磁盘或分区执行所选的功能");
    const std::vector<QWidget*> chain = FocusChain();
    // setTabOrder links just two widgets, so the chain is joined pair by pair from the front.
    for (size_t next = 1; next < chain.size(); ++next) setTabOrder(chain[next - 1], chain[next]);

    connect(tree_, &DiskTreeView::RowDoubleClicked, this, [this] { ProceedWithFunction(); });
    connect(tree_, &DiskTreeView::ContextMenuRequested, this, &DiskListPanel::ShowContextMenu);
    connect(functionButton_, &QPushButton::clicked, this, &DiskListPanel::ProceedWithFunction);
    connect(scanButton_, &QPushButton::clicked, this, &DiskListPanel::StartScan);
    connect(saveButton_, &QPushButton::clicked, this, &DiskListPanel::StartSaveScanResult);
    connect(stopButton_, &QPushButton::clicked, this, &DiskListPanel::StopOperation);
    // The runner is shared, so this also arrives for operations that other windows started.
    connect(&runner_, &OperationRunner::finished, this, &DiskListPanel::OperationFinished);
    // The button is offered only between closing the progress window during a run and the end of
    // that run.
    connect(progress_, &ProgressDialog::HiddenWhileRunning, showProgressButton_, &QWidget::show);
    connect(progress_, &ProgressDialog::Finished, showProgressButton_, &QWidget::hide);
    connect(showProgressButton_, &QPushButton::clicked, this, [this] {
        showProgressButton_->hide();
        progress_->show();
        progress_->raise();
    });
}

DiskListPanel::~DiskListPanel() = default;

void DiskListPanel::FillDiskList() {
    // The model's reset makes the tree forget which rows were open, so they are expanded again
    // afterwards.
    model_->Fill(disks_, false);
    ExpandAll();
}

void DiskListPanel::RebuildDiskList() {
    model_->Fill(disks_, true);
    ExpandAll();
}

void DiskListPanel::RefreshDisk(DiskEntry& disk) {
    model_->RefreshDisk(disk);
    // Comes after the model's refresh, when the new child rows exist. For a disk not in the list
    // the index is invalid and nothing expands.
    tree_->expand(model_->DiskIndex(disk));
    FitColumns();
}

void DiskListPanel::ExpandAll() {
    // Column 0, because the model hangs the children there.
    for (int row = 0; row < model_->rowCount(); ++row) tree_->expand(model_->index(row, 0));
    FitColumns();
}

void DiskListPanel::LayoutButtons(bool showScanRow, bool hideScanButtons) {
    const int w = width(), h = height();
    const int bw = buttonSize_.width(), bh = buttonSize_.height();
    // The same four fifths as the tree's height in resizeEvent; change both together.
    const int listHeight = h * 4 / 5;
    // The height left is split into three gaps: above the status line, below it and under the
    // buttons. With h 500 and bh 28 the list takes 400, each gap is 14, the status line starts at
    // 414 and the buttons at 456. A low panel gets no gaps.
    const int gap = std::max(0, (h - 2 * bh - listHeight) / 3);
    status_->setGeometry(0, listHeight + gap, w, bh);
    // Over the status line's right end, where a running operation's short status leaves room.
    const int progressWidth = showProgressButton_->sizeHint().width();
    showProgressButton_->setGeometry(w - progressWidth - 4, listHeight + gap, progressWidth, bh);
    // The status label spans the full width, so the button must lie above it to be seen and
    // clicked.
    showProgressButton_->raise();
    const int y = listHeight + 2 * gap + bh;
    if (!showScanRow) {
        // Centred by its own width, which SetFunctionCaption may have made larger than the common
        // one.
        functionButton_->move(w / 2 - functionButton_->width() / 2, y);
        stopButton_->hide();
        scanButton_->hide();
        saveButton_->hide();
        return;
    }
    // A button's width between the middle two, half of it beside them, or
    // less where the panel is too narrow for that.
    const int space = std::clamp((w - 4 * bw - 8) / 2, 0, bw);
    stopButton_->move(w / 2 - 2 * bw - space, y);
    saveButton_->move(w / 2 - bw - space / 2, y);
    scanButton_->move(w / 2 + space / 2, y);
    functionButton_->move(w / 2 + bw + space, y);
    status_->show();
    stopButton_->show();
    scanButton_->setHidden(hideScanButtons);
    saveButton_->setHidden(hideScanButtons);
}

void DiskListPanel::SetFunctionCaption(const QString& caption) {
    // A caption without a mnemonic clears the shortcut; it stays.
    const QKeySequence shortcut = functionButton_->shortcut();
    functionButton_->setText(caption);
    functionButton_->setShortcut(shortcut);
    // A longer caption (opening a partition) widens this button alone, which
    // then stands by itself.
    const int width = std::max(buttonSize_.width(), functionButton_->sizeHint().width() + kCaptionPadding);
    functionButton_->resize(width, buttonSize_.height());
}

std::vector<QWidget*> DiskListPanel::FocusChain() const { return {tree_, stopButton_, saveButton_, scanButton_, functionButton_}; }

void DiskListPanel::SetStatus(const QString& text, const QColor& colour) {
    // Kept beside the palette so that StatusColour() can answer without asking the label.
    statusColour_ = colour;
    QPalette colours = status_->palette();
    colours.setColor(QPalette::WindowText, colour);
    status_->setPalette(colours);
    status_->setText(text);
}

// Takes a source text and translates it, whereas Inform expects text that is ready to show.
void DiskListPanel::Warn(const char* text) { SetStatus(Tr(text), skin::kWarningRed); }

void DiskListPanel::Inform(const QString& text) { SetStatus(text, skin::kStatusGreen); }

void DiskListPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A size change keeps which buttons show.
    bool scanRow = !stopButton_->isHidden();
    LayoutButtons(scanRow, scanRow && scanButton_->isHidden());
    tree_->setGeometry(0, 0, width(), height() * 4 / 5);
    // Needs the tree's new width, so it follows setGeometry.
    FitColumns();
}

void DiskListPanel::FitColumns() {
    // The columns share the width; the first takes what its texts need
    // (up to half) so that a narrow window does not cut the names.
    // The tree's own width: its viewport is laid out only once it is shown.
    QScrollBar* bar = tree_->verticalScrollBar();
    // isVisibleTo counts the scroll bar as it will be once the window shows, so the columns also
    // fit before that.
    const int w = tree_->width() - 2 * tree_->frameWidth() - (bar->isVisibleTo(tree_) ? bar->width() : 0);
    const int columns = model_->columnCount();
    // With w 1000 and 5 columns an equal share is 200. Names needing 350 get 350 and the other
    // four columns 162 each; names needing 700 are held to 500.
    const int first = std::min(w / 2, std::max(w / columns, tree_->ColumnTextWidth(0)));
    tree_->setColumnWidth(0, first);
    for (int column = 1; column < columns; ++column) tree_->setColumnWidth(column, (w - first) / (columns - 1));
}

void DiskListPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // While an operation runs its records are the worker's; finished refreshes them.
    if (runner_.Busy()) return;
    // Goes to the model directly, so rows are brought up to date without expanding them or
    // refitting the columns.
    for (DiskEntry& disk : disks_) model_->RefreshDisk(disk);
}

void DiskListPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), skin::kDiskListBackground);
}

QModelIndex DiskListPanel::SelectedRow() const {
    // selectedRows gives column 0 indexes of rows selected in full; with none selected the result
    // is an invalid index.
    QModelIndexList rows = tree_->selectionModel()->selectedRows();
    return rows.isEmpty() ? QModelIndex() : rows.front();
}

void DiskListPanel::ShowContextMenu(const QModelIndex& row, const QPoint& globalPosition) {
    std::unique_ptr<QMenu> menu = ContextMenu(row);
    if (!menu) return;
    // popup returns at once, so a menu still owned by the unique_ptr would be destroyed while
    // opening. From here WA_DeleteOnClose frees it.
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(globalPosition);
}

std::unique_ptr<QMenu> DiskListPanel::ContextMenu(const QModelIndex& row) {
    // DiskAt also answers for a partition row, so the partition is tested first.
    const bool partition = model_->PartitionAt(row) != nullptr;
    const bool disk = !partition && model_->DiskAt(row) != nullptr;
    if (!partition && !disk) return nullptr;
    // Per function: whether the menu shows for this row, and its greyed entries.
    std::vector<MenuEntry> greyed;
    switch (state_.currentFunction) {
        case function::kLostPartitions:
            if (!disk) return nullptr;
            greyed = {kMenuDeepScan, kMenuImaging};
            break;
        case function::kDeepScan:
            greyed = {kMenuLostPartitions, kMenuImaging};
            if (partition) greyed.push_back(kMenuOpenImage);
            break;
        case function::kImaging:
            greyed = {kMenuLostPartitions, kMenuDeepScan, kMenuOpenScan, kMenuSaveScan};
            if (partition) greyed.push_back(kMenuOpenImage);
            break;
        case function::kOpenScanInfo:
            if (!disk) return nullptr;
            greyed = {kMenuLostPartitions, kMenuDeepScan, kMenuSaveScan, kMenuImaging, kMenuOpenImage};
            break;
        default: return nullptr;
    }
    struct Entry {
        const char* text;
        void (DiskListPanel::*command)();
    };
    // Indexed by MenuEntry, so the order must match the enum from kMenuLostPartitions to
    // kMenuOpenImage. Both scan entries run StartScan, and each function above greys at least one
    // of them.
    static const Entry kEntries[] = {
        {"扫描丢失分区", &DiskListPanel::StartScan},         {"深度扫描", &DiskListPanel::StartScan},
        {"打开扫描结果", &DiskListPanel::StartOpenScanResult}, {"保存扫描结果", &DiskListPanel::StartSaveScanResult},
        {"镜像功能", &DiskListPanel::ProceedWithFunction},     {"打开镜像文件", &DiskListPanel::OpenImageFile},
    };
    auto menu = std::make_unique<QMenu>(this);
    for (int entry = kMenuLostPartitions; entry <= kMenuOpenImage; ++entry) {
        QAction* action = menu->addAction(Tr(kEntries[entry].text));
        // Carries the MenuEntry number, so an action can be told apart without its translated
        // text.
        action->setData(entry);
        action->setEnabled(std::find(greyed.begin(), greyed.end(), entry) == greyed.end());
        // Copied out so that the lambda holds the member pointer by value and does not depend on
        // the loop variable.
        auto command = kEntries[entry].command;
        connect(action, &QAction::triggered, this, [this, command] { (this->*command)(); });
    }
    if (disk) {
        menu->addSeparator();
        const DiskEntry& shown = *model_->DiskAt(row);
        QAction* action =
            menu->addAction(Tr(shown.sectorSize == 4096 ? "按512字节扇区读取分区表" : "按4096字节扇区读取分区表"));
        action->setData(kMenuReadTablesAs);
        action->setEnabled(shown.entryKind != kGroupEntryKind);
        connect(action, &QAction::triggered, this, &DiskListPanel::StartReadingTablesAs);
    }
    return menu;
}

}  // namespace velmora::ui
