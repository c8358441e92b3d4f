#include "ui/main/splash_window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "ui/skin/skin.h"

namespace velmora::ui {
namespace {

qreal PrimaryRatio() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1;
}

}  // namespace

SplashWindow::SplashWindow() : QSplashScreen(skin::SplashPixmap(PrimaryRatio())) {
    setWindowTitle(QStringLiteral("Velmora"));
    setCursor(Qt::UpArrowCursor);
}

void SplashWindow::ShowCentred() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    show();
    // Painted at once; the caller's loop, which waits for the drives on a
    // worker, maps it.
    repaint();
}

}  // namespace velmora::ui
