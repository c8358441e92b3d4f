/*
 * Brings the program from its command-line images to a running main window. Run shows a splash
 * while a worker thread collects drives and images through LoadStartUpDisks, then builds the
 * window from that result and enters Qt's event loop. Drives that were refused and images that
 * failed do not stop the start; they travel in the same result and are reported once the window is
 * up. SetUpLanguage opens the message catalog and, for Chinese, adds Qt's own translations.
 */
#include "app/application.h"

#include <QApplication>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <thread>

#include "platform/error_reason.h"
#include "platform/message_catalog.h"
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
        loaded.refused = std::move(drives.refused);
    }
    // Images come after the drives because each is opened against the list loaded so far. A
    // failure only keeps its message, and the next image is still tried.
    for (const auto& image : images) {
        auto opened = operations::OpenImageOnce(loaded.disks, image);
        if (opened.Failed()) loaded.failedImages.push_back(opened.message);
    }
    return loaded;
}

void SetUpLanguage(QApplication& application) {
    platform::OpenMessageCatalog(platform::ProgramLocaleFolder());
    if (platform::CurrentLanguage() != platform::UiLanguage::kChinese) return;
    // "zh_CN.UTF-8" or LANGUAGE's "zh_TW:en": the first language, without its codeset.
    const QString setting = QString::fromStdString(platform::UserLanguageSetting()).section(':', 0, 0).section('.', 0, 0);
    // Owned by the application, so it outlives this function; if no catalog loads, Qt's own texts
    // stay as they are.
    auto* qtTexts = new QTranslator(&application);
    if (qtTexts->load(QLocale(setting), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(qtTexts);
    }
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
        // Queued, because the worker may finish before exec starts: the event then waits for the
        // loop, whereas a direct quit would be lost and exec would never return.
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    waiting.exec();
    // Only after the join may this thread read loaded, which the worker fills by reference.
    listing.join();
    splash.close();

    // Declared first: it outlives the windows it serves.
    ui::OperationRunner runner;
    ui::MainWindow window(loaded.disks, runner);
    ui::ShowEngineMessagesIn(&window);
    window.SizeToScreen();
    window.show();
    if (loaded.refused.reason == operations::DrivesRefused::kNoPermission) {
        window.DiskListWindow()->SetStatus(
            ui::Tr("警告: 无法打开任何物理磁盘(权限不足): 读取物理磁盘需要root权限或disk组成员身份; 镜像文件仍可打开"),
            ui::skin::kWarningRed);
    } else if (loaded.refused.reason == operations::DrivesRefused::kOther) {
        window.DiskListWindow()->SetStatus(ui::Tr("警告: 无法打开任何物理磁盘: %1 (%2); 镜像文件仍可打开")
                                               .arg(ui::FromUtf8(loaded.refused.drive),
                                                    ui::FromUtf8(platform::ErrorReason(loaded.refused.code))),
                                           ui::skin::kWarningRed);
    }
    // Each warning is modal, so several failed images are shown one after another before the main
    // event loop starts.
    for (const auto& failure : loaded.failedImages) {
        QMessageBox::warning(&window, ui::Tr("打开镜像文件"), ui::Tr("无法打开镜像文件") + '\n' + ui::FromUtf8(failure));
    }
    return QApplication::exec();
}

}  // namespace velmora::app
