#include "app/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/application.h"
#include "ui/main/about_dialog.h"
#include "ui/disks/disk_list_model.h"
#include "ui/main/function_panels.h"
#include "ui/disks/disk_list_panel.h"
#include "ui/disks/disk_tree_view.h"
#include "ui/runner/progress_dialog.h"
#include "ui/runner/progress_relay.h"
#include "ui/disks/lost_partition_search_dialog.h"
#include "ui/main/splash_window.h"
#include "ui/ui_text.h"
#include "ui/main/main_window.h"
#include "ui/skin/skin_style.h"

namespace velmora::app {
namespace {

// The demo disk that ./run.sh builds.
std::string DemoDisk() {
    if (const char* named = std::getenv("VELMORA_DEMO_DISK")) return named;
    return VELMORA_SOURCE_DIR "/.cache/demo/demo-disk.img";
}

class Album {
public:
    explicit Album(const std::string& folder) : folder_(QString::fromStdString(folder)) { QDir().mkpath(folder_); }

    void Save(const QPixmap& picture, const QString& name) {
        QString path = folder_ + '/' + name + QStringLiteral(".png");
        if (picture.isNull() || !picture.save(path)) {
            std::fprintf(stderr, "velmora: cannot write %s\n", qPrintable(path));
            complete_ = false;
            return;
        }
        std::printf("%s\n", qPrintable(path));
    }
    bool Complete() const { return complete_; }

private:
    QString folder_;
    bool complete_ = true;
};

// The window system's activation and expose events reach the offscreen
// windows only through the loop; a grab before them would picture an
// inactive window. No operation runs while the pictures are taken.
void Settle() {
    for (int round = 0; round < 3; ++round) QApplication::processEvents();
}

QPixmap Grab(QWidget& widget) {
    Settle();
    return widget.grab();
}

// The window with the menu drawn where it would open, at the row's right.
QPixmap WithMenu(ui::MainWindow& window, const QModelIndex& row) {
    ui::DiskListPanel& list = *window.DiskListWindow();
    list.Tree()->setCurrentIndex(row);
    std::unique_ptr<QMenu> menu = list.ContextMenu(row);
    QPixmap picture = Grab(window);
    if (!menu) return picture;
    menu->adjustSize();
    QRect rowArea = list.Tree()->visualRect(row);
    QPoint at = list.Tree()->viewport()->mapTo(&window, rowArea.center());
    QPainter painter(&picture);
    painter.drawPixmap(at, menu->grab());
    return picture;
}

// Runs a deep scan of the disk at row from the window and waits for its end.
void DeepScan(ui::MainWindow& window, const QModelIndex& row) {
    window.FunctionClicked(ui::function::kDeepScan);
    ui::DiskListPanel& list = *window.DiskListWindow();
    list.Tree()->setCurrentIndex(row);
    QEventLoop waiting;
    QObject::connect(&list, &ui::DiskListPanel::OperationEnded, &waiting, &QEventLoop::quit);
    list.StartScan();
    if (list.OperationRunning()) waiting.exec();
}

// A dark desktop's palette, in place before the skin is installed as the
// desktop's own is: the pictures then show that none of it shows through.
QPalette DarkDesktop() {
    QPalette dark(QColor(53, 53, 53), QColor(45, 45, 45));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText,
                      QPalette::HighlightedText, QPalette::BrightText}) {
        dark.setColor(role, QColor(235, 235, 235));
    }
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(40, 40, 40));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    return dark;
}

// A copy of image whose first table entry is gone, for the scans to find.
std::string LostCopy(const std::string& image, const QTemporaryDir& folder) {
    std::string copy = folder.filePath(QStringLiteral("lost-partition.img")).toStdString();
    std::error_code error;
    std::filesystem::copy_file(image, copy, error);
    QFile file(QString::fromStdString(copy));
    if (error || !file.open(QIODevice::ReadWrite) || !file.seek(446)) return {};
    file.write(QByteArray(16, '\0'));
    return copy;
}

}  // namespace

int RenderScreenshots(const std::string& folder, std::vector<std::string> images) {
    if (qEnvironmentVariable("VELMORA_DESKTOP_PALETTE") == QLatin1String("dark")) {
        QApplication::setPalette(DarkDesktop());
        ui::skin::InstallSkin();
    }
    if (images.empty()) images.push_back(DemoDisk());
    StartUpDisks loaded = LoadStartUpDisks(images, false);
    for (const auto& failure : loaded.failedImages) std::fprintf(stderr, "velmora: %s\n", failure.c_str());
    if (!loaded.failedImages.empty()) return 1;
    Album album(folder);

    ui::SplashWindow splash;
    album.Save(Grab(splash), QStringLiteral("splash"));

    ui::OperationRunner runner;
    ui::MainWindow window(loaded.disks, runner);
    window.show();
    ui::DiskListPanel& list = *window.DiskListWindow();
    ui::DiskListModel& model = *list.Model();
    const QModelIndex firstDisk = model.index(0, 0);
    for (QSize size : {QSize(1536, 864), QSize(819, 614), QSize(640, 480)}) {
        window.resize(size);
        for (int function = 0; function < ui::function::kCount; ++function) {
            window.FunctionClicked(function);
            list.Tree()->setCurrentIndex(model.index(0, 0, firstDisk));
            album.Save(Grab(window), QStringLiteral("main-%1x%2-function-%3").arg(size.width()).arg(size.height()).arg(function));
        }
    }

    window.resize(1536, 864);
    window.FunctionClicked(ui::function::kLostPartitions);
    album.Save(WithMenu(window, firstDisk), QStringLiteral("menu-function-2"));
    window.FunctionClicked(ui::function::kDeepScan);
    album.Save(WithMenu(window, model.index(0, 0, firstDisk)), QStringLiteral("menu-function-3"));

    // The copy is deep-scanned from the window: its green and red rows.
    QTemporaryDir scratch;
    std::string copy = LostCopy(images.front(), scratch);
    if (copy.empty() || operations::OpenImage(loaded.disks, copy).Failed()) {
        std::fprintf(stderr, "velmora: cannot make the scanned copy of %s\n", images.front().c_str());
        return 1;
    }
    list.RebuildDiskList();
    DeepScan(window, model.index(model.rowCount() - 1, 0));
    list.Tree()->scrollToBottom();
    album.Save(Grab(window), QStringLiteral("disk-list-deep-scanned"));

    // The progress window as a scan of 1000 steps shows it at 37 % after a
    // minute and a half, with two partitions found.
    ui::ProgressRelay relay;
    relay.SetRange(1000, 1);
    relay.SetPosition(370);
    StatusEvent scanned{StatusId::kSectorsScanned, {}};
    scanned.args.count = 7577600;
    relay.StatusChanged(StatusText(scanned));
    ui::ProgressDialog progress;
    progress.setWindowTitle(ui::Tr("深度扫描"));
    progress.Start(ui::Tr("正在扫描，请稍等..."), &relay, [] {});
    progress.CountPartitions(0);
    relay.OnEvent(VolumeFoundEvent{});
    relay.OnEvent(VolumeFoundEvent{});
    progress.show();
    auto shot = [&](uint64_t position, qint64 elapsedMs, const QString& name) {
        relay.SetPosition(position);
        Settle();
        progress.Refresh(elapsedMs);
        album.Save(progress.grab(), name);
    };
    shot(370, 90'000, QStringLiteral("progress"));
    shot(740, 180'000, QStringLiteral("progress-past-half"));
    progress.Finish();

    ui::LostPartitionSearchDialog search;
    search.show();
    album.Save(Grab(search), QStringLiteral("search-disk-part"));
    ui::AboutDialog about;
    about.show();
    album.Save(Grab(about), QStringLiteral("about"));
    return album.Complete() ? 0 : 1;
}

}  // namespace velmora::app
