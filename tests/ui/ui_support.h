// What the window tests share: the fixture images, a main window over them
// shown offscreen, and the user's hand on its widgets.
#pragma once

#include <QByteArray>
#include <QModelIndex>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

#include "disk/disk_model.h"
#include "ui/runner/operation_runner.h"

namespace velmora::ui {
class DiskListPanel;
class MainWindow;
}  // namespace velmora::ui

namespace velmora::uitest {

// The path of a fixture image; empty when the fixture step did not build it.
QString FixtureImage(const char* name);

// A missing fixture skips the test that needs it.
#define VELMORA_FIXTURE_OR_SKIP(variable, name)                                                          \
    const QString variable = ::velmora::uitest::FixtureImage(name);                                      \
    if (variable.isEmpty()) QSKIP(qPrintable(QStringLiteral("fixture image %1 was not built").arg(name)))

// Opens each image into disks; false when one fails.
bool OpenImages(DiskList& disks, const QStringList& paths);

// A copy of source in dir named name whose first partition-table entry is
// zeroed, so its first partition is lost to the table.
QString CopyWithFirstEntryLost(const QTemporaryDir& dir, const QString& source, const QString& name);

// The size of a file and the checksum of its first MiB (whole file when
// firstMiBOnly is false), to show a source was never written.
struct ImageMark {
    qint64 size = -1;
    QByteArray sha256;
    bool operator==(const ImageMark&) const = default;
};
ImageMark MarkOf(const QString& path, bool firstMiBOnly);

// The main window shown offscreen at a fixed size.
void ShowAndWait(ui::MainWindow& window);

// A main window shown offscreen over images opened into a disk list of its own.
class ShownWindow {
public:
    explicit ShownWindow(const QStringList& images);
    ~ShownWindow();
    // Whether every image opened.
    bool Opened() const { return opened_; }
    ui::MainWindow& Window() { return *window_; }
    ui::DiskListPanel& List();

    DiskList disks;
    ui::OperationRunner runner;

private:
    bool opened_;
    std::unique_ptr<ui::MainWindow> window_;
};
// Clicks function's button as the user would.
void ClickFunction(ui::MainWindow& window, int function);
// Clicks a row of the disk list; false when it did not become the selection.
bool ClickRow(ui::DiskListPanel& list, const QModelIndex& row);
QModelIndex DiskRow(const ui::DiskListPanel& list, int disk);
QModelIndex PartitionRow(const ui::DiskListPanel& list, int disk, int partition);

// The five column texts of every row under a disk row, and of the disk row first.
QList<QStringList> RowTexts(const ui::DiskListPanel& list, int disk);

// Answers the next modal dialog while it lives: act gets the dialog once
// it shows and closes it. It polls, as the dialog opens inside the command
// that the test drives next.
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(QWidget*)> act);
    bool Shown() const { return shown_; }

private:
    QTimer poll_;
    bool shown_ = false;
};

// Answers the next message box with button, as the user would click it;
// other modal windows are left alone.
class MessageBoxAnswer {
public:
    explicit MessageBoxAnswer(int button);
    bool Shown() const { return !text_.isNull(); }
    // The text of the box answered.
    const QString& Text() const { return text_; }

private:
    QTimer poll_;
    QString text_;
};

// The lost-partition question answered: OK with the mode, or cancel.
std::unique_ptr<ModalAnswer> AnswerSearchQuestion(bool accept, bool precise);

// Waits for the operation whose end ended spies on; true once it ended.
bool WaitForEnd(QSignalSpy& ended);

}  // namespace velmora::uitest
