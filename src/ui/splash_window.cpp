#include "ui/splash_window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "ui/skin.h"

namespace velmora::ui {

CSplashWindow::CSplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_picture(skin::SplashPixmap())
{
    setWindowTitle(QStringLiteral("Velmora"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(m_picture.deviceIndependentSize().toSize());
    setCursor(Qt::UpArrowCursor);
}

void CSplashWindow::ShowCentred()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    show();
    repaint();
    // The window system maps the window asynchronously; let it arrive before
    // the caller blocks.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CSplashWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

}  // namespace velmora::ui
