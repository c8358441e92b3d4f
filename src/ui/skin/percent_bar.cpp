/*
 * Maps a 64-bit position within a range to a percentage and a filled width, and paints both.
 * SetRange and SetPos keep lower_ <= position_ <= upper_, which ScaledShare relies on for its
 * unsigned subtraction.
 */
#include "ui/skin/percent_bar.h"

#include <QPainter>
#include <algorithm>

namespace velmora::ui {
namespace {

const QColor kTrack{100, 150, 200};

// (position - lower) * scale / (upper - lower) without overflow, for ranges
// as large as a disk's bytes; 0 for an empty range.
uint64_t ScaledShare(uint64_t position, uint64_t lower, uint64_t upper, uint64_t scale) {
    if (upper <= lower) {
        return 0;
    }
    // The product can pass 64 bits, so it is formed in 128. Division rounds down: 2 of 3 at scale
    // 100 gives 66.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(position - lower) * scale / (upper - lower));
}

}  // namespace

PercentBar::PercentBar(QWidget* parent) : QWidget(parent) {
    // Qt then skips erasing the background, so paintEvent must cover every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PercentBar::SetRange(uint64_t lower, uint64_t upper) {
    lower_ = lower;
    // An upper bound below the lower one gives an empty range, and std::clamp keeps its ordered
    // bounds.
    upper_ = std::max(lower, upper);
    position_ = std::clamp(position_, lower_, upper_);
    update();
}

void PercentBar::SetPos(uint64_t position) {
    // Both are read before position_ changes, to compare with afterwards.
    const int percent = Percent();
    const int filled = FilledWidth();
    position_ = std::clamp(position, lower_, upper_);
    if (Percent() != percent || FilledWidth() != filled) {
        update();
    }
}

uint64_t PercentBar::Pos() const {
    return position_;
}

uint64_t PercentBar::Upper() const {
    return upper_;
}

QString PercentBar::Text() const {
    return QStringLiteral("%1%").arg(Percent());
}

QSize PercentBar::sizeHint() const {
    return QSize(200, fontMetrics().height() + 6);
}

int PercentBar::Percent() const {
    return static_cast<int>(ScaledShare(position_, lower_, upper_, 100));
}

int PercentBar::FilledWidth() const {
    return static_cast<int>(ScaledShare(position_, lower_, upper_, static_cast<uint64_t>(width())));
}

void PercentBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect filled(0, 0, FilledWidth(), height());
    const QRect empty(filled.width(), 0, width() - filled.width(), height());
    const QColor highlight = palette().color(QPalette::Highlight);
    painter.fillRect(empty, kTrack);
    painter.fillRect(filled, highlight);

    const QString text = Text();
    // The text is drawn twice at the same place, each time clipped to one part, so a digit
    // crossing the edge changes colour there.
    painter.setClipRect(filled);
    painter.setPen(palette().color(QPalette::Window));
    painter.drawText(rect(), Qt::AlignCenter, text);
    painter.setClipRect(empty);
    painter.setPen(highlight);
    painter.drawText(rect(), Qt::AlignCenter, text);
}

}  // namespace velmora::ui
