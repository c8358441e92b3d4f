#include "ui/main/function_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace velmora::ui {
namespace {

constexpr int kFadeMs = 80;

}  // namespace

FunctionButton::FunctionButton(QWidget* parent) : QAbstractButton(parent) {
    // A picture of the skin: clicking it leaves the keyboard focus where it
    // was, Tab reaches it.
    setFocusPolicy(Qt::TabFocus);
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    fade_.setDuration(kFadeMs);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(this, &QAbstractButton::pressed, this, &FunctionButton::FadeToWantedFrame);
    connect(this, &QAbstractButton::released, this, &FunctionButton::FadeToWantedFrame);
}

void FunctionButton::SetBitmap(const QImage& frames) {
    const QSize frame(frames.width() / 3, frames.height());
    for (int i = 0; i < 3; ++i) {
        frames_[i] = frames.copy(QRect(QPoint(i * frame.width(), 0), frame));
        frames_[i].setDevicePixelRatio(frames.devicePixelRatio());
    }
    fade_.stop();
    target_ = WantedFrame();
    from_ = frames_[target_];
    setFixedSize(frames_[0].deviceIndependentSize().toSize());
    update();
}

void FunctionButton::SetCursor(const QCursor& cursor) {
    setCursor(cursor);
}

int FunctionButton::TargetFrame() const {
    return target_;
}

bool FunctionButton::Fading() const {
    return fade_.state() == QAbstractAnimation::Running;
}

QSize FunctionButton::sizeHint() const {
    return frames_[0].deviceIndependentSize().toSize();
}

bool FunctionButton::hitButton(const QPoint& position) const {
    const QImage& normal = frames_[0];
    const QPoint pixel = (QPointF(position) * normal.devicePixelRatio()).toPoint();
    return normal.valid(pixel) && qAlpha(normal.pixel(pixel)) != 0;
}

QImage FunctionButton::Shown() const {
    if (!Fading()) return frames_[target_];
    const double progress = fade_.currentValue().toDouble();
    QImage blend(from_.size(), QImage::Format_ARGB32_Premultiplied);
    blend.setDevicePixelRatio(from_.devicePixelRatio());
    blend.fill(Qt::transparent);
    QPainter painter(&blend);
    painter.setOpacity(1 - progress);
    painter.drawImage(0, 0, from_);
    painter.setOpacity(progress);
    painter.drawImage(0, 0, frames_[target_]);
    return blend;
}

void FunctionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, Shown());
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
    // A fade cut short goes on from what it showed.
    from_ = Shown();
    target_ = wanted;
    fade_.stop();
    fade_.start();
}

}  // namespace velmora::ui
