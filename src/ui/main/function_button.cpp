#include "ui/main/function_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QTimerEvent>
#include <algorithm>
#include <vector>

#include "ui/skin/skin.h"

namespace velmora::ui {
namespace {

constexpr int kFadeIntervalMs = 10;
constexpr int kFadeFirstAlpha = 30;
constexpr int kFadeStep = 30;
constexpr int kFadeLastAlpha = 254;  // the fade ends once its alpha has passed this

// Every pixel that is not the shape key, as one-pixel-high runs, row by row.
QRegion ShapeOf(const QImage& frame) {
    const QImage pixels = frame.convertToFormat(QImage::Format_RGB32);
    const QRgb key = skin::kShapeKey.rgb();
    std::vector<QRect> runs;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width();) {
            if (row[x] == key) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < pixels.width() && row[x] != key) {
                ++x;
            }
            runs.emplace_back(start, y, x - start, 1);
        }
    }
    QRegion shape;
    shape.setRects(runs.data(), static_cast<int>(runs.size()));
    return shape;
}

}  // namespace

FunctionButton::FunctionButton(QWidget* parent) : QAbstractButton(parent) {
    // Clicking a picture of the skin leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(this, &QAbstractButton::pressed, this, &FunctionButton::FadeToWantedFrame);
    connect(this, &QAbstractButton::released, this, &FunctionButton::FadeToWantedFrame);
}

void FunctionButton::SetBitmap(const QImage& frames) {
    const QSize frame(frames.width() / 3, frames.height());
    for (int i = 0; i < 3; ++i) {
        frames_[i] = frames.copy(QRect(QPoint(i * frame.width(), 0), frame)).convertToFormat(QImage::Format_RGB32);
    }
    fadeTimer_.stop();
    target_ = WantedFrame();
    alpha_ = kFadeLastAlpha + 1;
    shown_ = frames_[target_];
    setFixedSize(frame);
    setMask(ShapeOf(frames_[0]));
    update();
}

void FunctionButton::SetCursor(const QCursor& cursor) {
    setCursor(cursor);
}

int FunctionButton::TargetFrame() const {
    return target_;
}

int FunctionButton::FadeAlpha() const {
    return alpha_;
}

QSize FunctionButton::sizeHint() const {
    return frames_[0].size();
}

void FunctionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, shown_);
    // The focus from the keyboard (a click leaves none).
    if (!hasFocus()) return;
    painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(2, 2, -3, -3));
}

void FunctionButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return event->accept();
    }
    QAbstractButton::keyPressEvent(event);
}

void FunctionButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    FadeToWantedFrame();
    QAbstractButton::enterEvent(event);
}

void FunctionButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    FadeToWantedFrame();
    QAbstractButton::leaveEvent(event);
}

void FunctionButton::mousePressEvent(QMouseEvent* event) {
    leftDown_ = event->button() == Qt::LeftButton;
    QAbstractButton::mousePressEvent(event);
}

void FunctionButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        leftDown_ = false;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void FunctionButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // Not handed to the base class, which would take it as a press whose
    // release clicks the button a second time.
    event->accept();
    emit doubleClicked();
}

void FunctionButton::timerEvent(QTimerEvent* event) {
    if (event->timerId() != fadeTimer_.timerId()) {
        QAbstractButton::timerEvent(event);
        return;
    }
    {
        QPainter painter(&shown_);
        painter.setOpacity(std::min(alpha_, 255) / 255.0);
        painter.drawImage(0, 0, frames_[target_]);
    }
    if (alpha_ > kFadeLastAlpha) {
        fadeTimer_.stop();
    } else {
        alpha_ += kFadeStep;
    }
    update();
}

// Pressed with the left mouse button: the right frame; pressed otherwise (the
// space key): the middle one, as under the pointer.
int FunctionButton::WantedFrame() const {
    if (isDown()) {
        return leftDown_ ? 2 : 1;
    }
    return hovered_ ? 1 : 0;
}

void FunctionButton::FadeToWantedFrame() {
    const int wanted = WantedFrame();
    if (wanted == target_ || frames_[0].isNull()) {
        return;
    }
    target_ = wanted;
    alpha_ = kFadeFirstAlpha;
    fadeTimer_.start(kFadeIntervalMs, this);
}

}  // namespace velmora::ui
