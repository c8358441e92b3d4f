#include "ui/skin/skinned_button.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>

#include "ui/skin/skin.h"

namespace velmora::ui {
namespace {

constexpr QSize kSmallest{80, 26};
constexpr int kCaptionMargin = 20;  // around the caption, both sides together

// The inner frame: top, left, right and bottom lines, two pixels each.
using FrameColours = std::array<QColor, 4>;
const FrameColours kHoverFrame{QColor(252, 210, 121), QColor(251, 202, 106), QColor(250, 196, 88), QColor(229, 151, 0)};
const FrameColours kFocusFrame{QColor(162, 201, 255), QColor(162, 189, 252), QColor(162, 189, 252),
                               QColor(153, 198, 252)};

// The face, one solid band per row: nearly white at the top, darkening to the
// bottom, with the last rows darker still; a pressed face turns it over.
QColor FaceColour(int row, int height, bool pressed) {
    const QColor top(255, 255, 254);
    const QColor middle(240, 239, 233);
    const QColor bottom(214, 208, 197);
    const int y = pressed ? height - 1 - row : row;
    const double t = height > 1 ? double(y) / (height - 1) : 0;
    const QColor colour = t < 0.8 ? skin::Mix(top, middle, t / 0.8) : skin::Mix(middle, bottom, (t - 0.8) / 0.2);
    return pressed ? colour.darker(104) : colour;
}

}  // namespace

SkinnedButton::SkinnedButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

QSize SkinnedButton::sizeHint() const {
    const QSize caption = fontMetrics().size(Qt::TextShowMnemonic, text());
    return QSize(std::max(kSmallest.width(), caption.width() + kCaptionMargin),
                 std::max(kSmallest.height(), caption.height() + 10));
}

QSize SkinnedButton::minimumSizeHint() const {
    return sizeHint();
}

void SkinnedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    const bool enabled = isEnabled();
    const bool pressed = isDown();

    QPainterPath outline;
    outline.addRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    painter.setClipPath(outline);
    for (int y = 0; y < area.height(); ++y) {
        const QColor face = enabled ? FaceColour(y, area.height(), pressed) : QColor(245, 244, 234);
        painter.fillRect(0, y, area.width(), 1, face);
    }

    const FrameColours* frame = nullptr;
    if (enabled && hovered_) {
        frame = &kHoverFrame;
    } else if (enabled && (hasFocus() || isDefault())) {
        frame = &kFocusFrame;
    }
    if (frame != nullptr) {
        const int w = area.width();
        const int h = area.height();
        painter.fillRect(2, 1, w - 4, 2, (*frame)[0]);
        painter.fillRect(1, 2, 2, h - 4, (*frame)[1]);
        painter.fillRect(w - 3, 2, 2, h - 4, (*frame)[2]);
        painter.fillRect(2, h - 3, w - 4, 2, (*frame)[3]);
    }
    painter.setClipping(false);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);

    painter.setPen(palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(pressed ? area.translated(1, 1) : area, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

void SkinnedButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QPushButton::enterEvent(event);
}

void SkinnedButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

}  // namespace velmora::ui
