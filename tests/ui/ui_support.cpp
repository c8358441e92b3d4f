/*
 * Gives the window tests their images, checksums and simulated clicks. ShownWindow opens images
 * into its own disk list and shows a main window over it, and the click and row helpers then work
 * through that window's real widgets and model. A modal dialog blocks the click that opens it, so
 * its answerer must be made first: a timer keeps firing inside the dialog's event loop until it
 * finds a dialog to answer, then stops. Operations are awaited through a spy connected before the
 * command.
 */
#include "ui_support.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "operations/disk_list.h"
#include "ui/disks/disk_list_model.h"
#include "ui/disks/disk_list_panel.h"
#include "ui/disks/disk_tree_view.h"
#include "ui/disks/lost_partition_search_dialog.h"
#include "ui/main/main_window.h"
#include "ui/main/function_button.h"
#include <QPushButton>

namespace velmora::uitest {
namespace {

constexpr qint64 kMiB = 1 << 20;
constexpr int kModalPollMs = 20;

}  // namespace

QString FixtureImage(const char* name) {
    QString path = QStringLiteral(VELMORA_FIXTURE_DIR "/") + QString::fromUtf8(name);
    return QFile::exists(path) ? path : QString();
}

bool OpenImages(DiskList& disks, const QStringList& paths) {
    for (const QString& path : paths) {
        // Stops at the first failure, and images opened before it stay in disks.
        if (operations::OpenImage(disks, path.toStdString()).Failed()) return false;
    }
    return true;
}

QString CopyWithFirstEntryLost(const QTemporaryDir& dir, const QString& source, const QString& name) {
    const QString copy = dir.filePath(name);
    if (!QFile::copy(source, copy)) return {};
    QFile file(copy);
    // An MBR partition table starts at byte 446 with 16-byte entries, so bytes 446 to 461 are
    // cleared. The other three entries and the signature at byte 510 stay valid.
    if (!file.open(QIODevice::ReadWrite) || !file.seek(446)) return {};
    if (file.write(QByteArray(16, '\0')) != 16) return {};
    return copy;
}

ImageMark MarkOf(const QString& path, bool firstMiBOnly) {
    QFile file(path);
    // An unreadable file gives size -1, which no readable file can match.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (firstMiBOnly) {
        hash.addData(file.read(kMiB));
    } else {
        hash.addData(&file);
    }
    return {file.size(), hash.result()};
}

void ShowAndWait(ui::MainWindow& window) {
    window.resize(1200, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

void ClickFunction(ui::MainWindow& window, int function) {
    ui::FunctionButton* button = window.FunctionButtonAt(function);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

bool ClickRow(ui::DiskListPanel& list, const QModelIndex& row) {
    ui::DiskTreeView* tree = list.Tree();
    // A row outside the visible area has no point the click could hit, so it is scrolled into view
    // first.
    tree->scrollTo(row);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row).center());
    const QModelIndexList selected = tree->selectionModel()->selectedRows();
    return selected.size() == 1 && selected.front() == row;
}

QModelIndex DiskRow(const ui::DiskListPanel& list, int disk) { return list.Model()->index(disk, 0); }

QModelIndex PartitionRow(const ui::DiskListPanel& list, int disk, int partition) {
    return list.Model()->index(partition, 0, DiskRow(list, disk));
}

QList<QStringList> RowTexts(const ui::DiskListPanel& list, int disk) {
    const ui::DiskListModel& model = *list.Model();
    auto texts = [&](const QModelIndex& row) {
        QStringList columns;
        for (int column = 0; column < model.columnCount(); ++column)
            columns << model.index(row.row(), column, row.parent()).data().toString();
        return columns;
    };
    const QModelIndex diskRow = DiskRow(list, disk);
    QList<QStringList> rows{texts(diskRow)};
    for (int partition = 0; partition < model.rowCount(diskRow); ++partition)
        rows << texts(model.index(partition, 0, diskRow));
    return rows;
}

ModalAnswer::ModalAnswer(std::function<void(QWidget*)> act) {
    poll_.setInterval(kModalPollMs);
    QObject::connect(&poll_, &QTimer::timeout, &poll_, [this, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        // Stopped before acting, as act may process events and the timer would then fire again on
        // the same dialog.
        poll_.stop();
        shown_ = true;
        act(modal);
    });
    poll_.start();
}

MessageBoxAnswer::MessageBoxAnswer(int button) {
    poll_.setInterval(kModalPollMs);
    QObject::connect(&poll_, &QTimer::timeout, &poll_, [this, button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->button(static_cast<QMessageBox::StandardButton>(button))) return;
        poll_.stop();
        // Copied before the click, which closes the box.
        text_ = box->text();
        QTest::mouseClick(box->button(static_cast<QMessageBox::StandardButton>(button)), Qt::LeftButton);
    });
    poll_.start();
}

std::unique_ptr<ModalAnswer> AnswerSearchQuestion(bool accept, bool precise) {
    return std::make_unique<ModalAnswer>([accept, precise](QWidget* modal) {
        auto* question = qobject_cast<ui::LostPartitionSearchDialog*>(modal);
        if (!question) {
            // An unexpected dialog is closed, so the test fails on a later check and does not
            // hang.
            modal->close();
            return;
        }
        // On the indicator: the rest of a wide radio button is not its to click.
        QRadioButton* mode = precise ? question->PreciseButton() : question->QuickButton();
        QTest::mouseClick(mode, Qt::LeftButton, {}, QPoint(6, mode->height() / 2));
        QTest::mouseClick(accept ? question->OkButton() : question->CancelButton(), Qt::LeftButton);
    });
}

// The signal may have come already, and wait() only counts new ones, so the spy is checked first.
bool WaitForEnd(QSignalSpy& ended) { return !ended.isEmpty() || ended.wait(120000); }

// The images are opened before the window is built over them. Since disks and runner are declared
// before window_, they also outlive it on destruction.
ShownWindow::ShownWindow(const QStringList& images)
    : opened_(OpenImages(disks, images)), window_(std::make_unique<ui::MainWindow>(disks, runner)) {
    ShowAndWait(*window_);
}

// Defined here because destroying window_ needs the complete MainWindow type, which the header
// only declares.
ShownWindow::~ShownWindow() = default;

ui::DiskListPanel& ShownWindow::List() { return *window_->DiskListWindow(); }

}  // namespace velmora::uitest
