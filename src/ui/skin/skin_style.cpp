#include "ui/skin/skin_style.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>
#include <array>

#include "ui/skin/skin.h"

namespace velmora::ui::skin {
namespace {

constexpr QSize kSmallestButton{80, 26};
constexpr int kCaptionMargin = 20;  // around a button's caption, both sides together

// The inner frame of a button under the pointer or with the focus: top,
// left, right and bottom lines, two pixels each.
using FrameColours = std::array<QColor, 4>;
const FrameColours kHoverFrame{QColor(252, 210, 121), QColor(251, 202, 106), QColor(250, 196, 88), QColor(229, 151, 0)};
const FrameColours kFocusFrame{QColor(162, 201, 255), QColor(162, 189, 252), QColor(162, 189, 252),
                               QColor(153, 198, 252)};
const QColor kDisabledFace{245, 244, 234};

// The progress bar: its track, the fill and the percentage over each.
const QColor kProgressTrack{100, 150, 200};
const QColor kProgressFill{16, 56, 120};
const QColor kProgressTextOnTrack{4, 24, 62};

// A button's face, one solid band per row: nearly white at the top, darkening
// to the bottom, with the last rows darker still; a pressed face turns over.
QColor FaceColour(int row, int height, bool pressed) {
    const QColor top(255, 255, 254);
    const QColor middle(240, 239, 233);
    const QColor bottom(214, 208, 197);
    const int y = pressed ? height - 1 - row : row;
    const double t = height > 1 ? double(y) / (height - 1) : 0;
    const QColor colour = t < 0.8 ? Mix(top, middle, t / 0.8) : Mix(middle, bottom, (t - 0.8) / 0.2);
    return pressed ? colour.darker(104) : colour;
}

bool IsPushButton(const QWidget* widget) { return qobject_cast<const QPushButton*>(widget) != nullptr; }

void DrawButtonBevel(const QStyleOptionButton& option, QPainter& painter) {
    const QRect area = option.rect;
    const bool enabled = option.state & QStyle::State_Enabled;
    const bool pressed = option.state & (QStyle::State_Sunken | QStyle::State_On);
    painter.save();
    QPainterPath outline;
    outline.addRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    painter.setClipPath(outline);
    for (int y = 0; y < area.height(); ++y) {
        const QColor face = enabled ? FaceColour(y, area.height(), pressed) : kDisabledFace;
        painter.fillRect(area.x(), area.y() + y, area.width(), 1, face);
    }
    const FrameColours* frame = nullptr;
    if (enabled && (option.state & QStyle::State_MouseOver)) {
        frame = &kHoverFrame;
    } else if (enabled && ((option.state & QStyle::State_HasFocus) ||
                           (option.features & QStyleOptionButton::DefaultButton))) {
        frame = &kFocusFrame;
    }
    if (frame != nullptr) {
        const int x = area.x(), y = area.y(), w = area.width(), h = area.height();
        painter.fillRect(x + 2, y + 1, w - 4, 2, (*frame)[0]);
        painter.fillRect(x + 1, y + 2, 2, h - 4, (*frame)[1]);
        painter.fillRect(x + w - 3, y + 2, 2, h - 4, (*frame)[2]);
        painter.fillRect(x + 2, y + h - 3, w - 4, 2, (*frame)[3]);
    }
    painter.setClipping(false);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

// The share of the bar's width its value fills, from the option's range.
int FilledWidth(const QStyleOptionProgressBar& bar) {
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    if (range <= 0) return 0;
    const qint64 done = std::clamp<qint64>(qint64(bar.progress) - bar.minimum, 0, range);
    return static_cast<int>(done * bar.rect.width() / range);
}

}  // namespace

QPalette SkinPalette() {
    QPalette colours(QColor(239, 239, 239), QColor(239, 239, 239));
    auto pin = [&colours](QPalette::ColorRole background, const QColor& face, QPalette::ColorRole text,
                          const QColor& ink, const QColor& disabledInk) {
        colours.setColor(background, face);
        colours.setColor(QPalette::Active, text, ink);
        colours.setColor(QPalette::Inactive, text, ink);
        colours.setColor(QPalette::Disabled, text, disabledInk);
    };
    const QColor grey(128, 128, 128);
    pin(QPalette::Window, QColor(239, 239, 239), QPalette::WindowText, Qt::black, grey);
    pin(QPalette::Button, QColor(239, 239, 239), QPalette::ButtonText, Qt::black, QColor(161, 161, 146));
    pin(QPalette::Base, Qt::white, QPalette::Text, Qt::black, grey);
    pin(QPalette::Highlight, QColor(48, 140, 198), QPalette::HighlightedText, Qt::white, Qt::white);
    pin(QPalette::ToolTipBase, QColor(255, 255, 225), QPalette::ToolTipText, Qt::black, Qt::black);
    colours.setColor(QPalette::AlternateBase, QColor(245, 245, 245));
    colours.setColor(QPalette::PlaceholderText, grey);
    colours.setColor(QPalette::BrightText, Qt::white);
    colours.setColor(QPalette::Link, QColor(0, 0, 238));
    colours.setColor(QPalette::LinkVisited, QColor(82, 24, 139));
    return colours;
}

SkinStyle::SkinStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void SkinStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (IsPushButton(widget)) widget->setAttribute(Qt::WA_Hover, true);
    if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
        QPalette colours = bar->palette();
        colours.setColor(QPalette::Base, kProgressTrack);
        colours.setColor(QPalette::Text, kProgressTextOnTrack);
        colours.setColor(QPalette::Highlight, kProgressFill);
        colours.setColor(QPalette::HighlightedText, Qt::white);
        bar->setPalette(colours);
    }
}

QPalette SkinStyle::standardPalette() const { return SkinPalette(); }

void SkinStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    // A push button shows its focus by its inner frame.
    if (element == PE_FrameFocusRect && IsPushButton(widget)) return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void SkinStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
    switch (element) {
        case CE_PushButtonBevel:
            if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
                button && !(button->features & QStyleOptionButton::Flat)) {
                DrawButtonBevel(*button, *painter);
                return;
            }
            break;
        case CE_ProgressBarGroove:
            painter->fillRect(option->rect, option->palette.color(QPalette::Base));
            return;
        case CE_ProgressBarContents:
            if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
                painter->fillRect(QRect(bar->rect.topLeft(), QSize(FilledWidth(*bar), bar->rect.height())),
                                  bar->palette.color(QPalette::Highlight));
                return;
            }
            break;
        case CE_ProgressBarLabel:
            // The percentage in the fill's text colour where it lies over the
            // fill, in the track's where over the track.
            if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
                const QRect filled(bar->rect.topLeft(), QSize(FilledWidth(*bar), bar->rect.height()));
                painter->save();
                painter->setClipRect(filled);
                painter->setPen(bar->palette.color(QPalette::HighlightedText));
                painter->drawText(bar->rect, Qt::AlignCenter, bar->text);
                painter->setClipRegion(QRegion(bar->rect).subtracted(filled));
                painter->setPen(bar->palette.color(QPalette::Text));
                painter->drawText(bar->rect, Qt::AlignCenter, bar->text);
                painter->restore();
                return;
            }
            break;
        default: break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QSize SkinStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                  const QWidget* widget) const {
    if (type == CT_PushButton) {
        return QSize(std::max(kSmallestButton.width(), size.width() + kCaptionMargin),
                     std::max(kSmallestButton.height(), size.height() + 10));
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

int SkinStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
        case PM_ButtonShiftHorizontal:
        case PM_ButtonShiftVertical: return 1;
        default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void InstallSkin() {
    QApplication::setStyle(new SkinStyle);
    QApplication::setPalette(SkinPalette());
}

}  // namespace velmora::ui::skin
