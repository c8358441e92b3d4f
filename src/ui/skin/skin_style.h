// The skin done through Qt: one style and one palette for the application,
// so every push button and progress bar of every window takes the look
// without a subclass, and no colour of the desktop's palette shows through.
#pragma once

#include <QPalette>
#include <QProxyStyle>

namespace velmora::ui::skin {

// Light roles pinned in pairs: each background beside the text drawn on it.
// Whatever the desktop's palette (a dark one included), a face and its text
// come from here together.
QPalette SkinPalette();

// Fusion underneath, so that the windows look the same on every desktop;
// rounded "XP" push buttons and a progress bar whose percentage stays
// readable over both its parts.
class SkinStyle : public QProxyStyle {
    Q_OBJECT
public:
    SkinStyle();

    void polish(QWidget* widget) override;
    QPalette standardPalette() const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

// Sets the skin's style and palette on the application; call once the
// application object exists.
void InstallSkin();

}  // namespace velmora::ui::skin
