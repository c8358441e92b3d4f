/*
 * Paints a label's plain text over a filled background, using two colours kept apart from the
 * palette, which are read from it once at construction.
 */
#include "ui/skin/colour_label.h"

#include <QPainter>

#include "ui/skin/skin.h"

namespace velmora::ui {

ColourLabel::ColourLabel(QWidget* parent)
    : QLabel(parent), text_(palette().color(QPalette::ButtonText)), background_(palette().color(QPalette::Button)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void ColourLabel::SetTextColor(const QColor& colour) {
    text_ = colour;
    update();
}

void ColourLabel::SetBackgroundColor(const QColor& colour) {
    background_ = colour;
    update();
}

void ColourLabel::SetBold(bool bold) {
    QFont changed = font();
    changed.setWeight(bold ? QFont::Bold : QFont::Normal);
    setFont(changed);
    update();
}

void ColourLabel::SetPanelText(const QString& text, bool bold) {
    setText(text);
    SetBold(bold);
    SetBackgroundColor(skin::kPanelBlue);
    // update() waits for the event loop; repaint() draws before returning, so the text appears
    // even if the caller stays busy.
    repaint();
}

void ColourLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    painter.setPen(text_);
    painter.setFont(font());
    // drawText takes alignment and wrapping as one set of flags.
    const int flags = static_cast<int>(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
    const int inset = margin();
    painter.drawText(contentsRect().adjusted(inset, inset, -inset, -inset), flags, text());
}

}  // namespace velmora::ui
