#include "ui/main/splash_window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "ui/skin/skin.h"

namespace velmora::ui {

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), picture_(skin::SplashPixmap()) {
    setWindowTitle(QStringLiteral("Velmora"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(picture_.deviceIndependentSize().toSize());
    setCursor(Qt::UpArrowCursor);
}

void SplashWindow::ShowCentred() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    show();
    repaint();
    // The window system maps the window asynchronously; let it arrive before
    // the caller blocks.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void SplashWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}

}  // namespace velmora::ui
