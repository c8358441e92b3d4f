#include "app/application.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <thread>

#include "ui/disks/disk_list_panel.h"
#include "ui/runner/message_boxes.h"
#include "ui/skin/skin.h"
#include "ui/main/splash_window.h"
#include "ui/ui_text.h"
#include "ui/main/main_window.h"

namespace velmora::app {

StartUpDisks LoadStartUpDisks(const std::vector<std::string>& images, bool withDrives) {
    StartUpDisks loaded;
    if (withDrives) {
        auto drives = operations::LoadDiskList({});
        loaded.disks = std::move(drives.disks);
        loaded.warning = std::move(drives.warning);
    }
    for (const auto& image : images) {
        auto opened = operations::OpenImageOnce(loaded.disks, image);
        if (opened.Failed()) loaded.failedImages.push_back(opened.message);
    }
    return loaded;
}

int Application::Run(const std::vector<std::string>& images) {
    ui::SplashWindow splash;
    splash.ShowCentred();
    // The drives are read on a worker, so a drive that does not answer
    // leaves the splash painted instead of a frozen screen.
    StartUpDisks loaded;
    QEventLoop waiting;
    std::thread listing([&] {
        loaded = LoadStartUpDisks(images, true);
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    waiting.exec();
    listing.join();
    splash.close();

    ui::MainWindow window(loaded.disks);
    ui::ShowEngineMessagesIn(&window);
    window.SizeToScreen();
    window.show();
    if (!loaded.warning.empty()) {
        window.DiskListWindow()->SetStatus(
            ui::Tr("警告: 无法打开任何物理磁盘(权限不足): 读取物理磁盘需要root权限或disk组成员身份; 镜像文件仍可打开"),
            ui::skin::kWarningRed);
    }
    for (const auto& failure : loaded.failedImages) {
        QMessageBox::warning(&window, ui::Tr("打开镜像文件"), ui::Tr("无法打开镜像文件") + '\n' + ui::FromUtf8(failure));
    }
    return QApplication::exec();
}

}  // namespace velmora::app
