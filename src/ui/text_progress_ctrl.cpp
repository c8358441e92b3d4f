#include "ui/text_progress_ctrl.h"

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
    return static_cast<uint64_t>(static_cast<unsigned __int128>(position - lower) * scale / (upper - lower));
}

}  // namespace

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CTextProgressCtrl::SetRange(uint64_t lower, uint64_t upper) {
    lower_ = lower;
    upper_ = std::max(lower, upper);
    position_ = std::clamp(position_, lower_, upper_);
    update();
}

void CTextProgressCtrl::SetPos(uint64_t position) {
    const int percent = Percent();
    const int filled = FilledWidth();
    position_ = std::clamp(position, lower_, upper_);
    if (Percent() != percent || FilledWidth() != filled) {
        update();
    }
}

uint64_t CTextProgressCtrl::Pos() const {
    return position_;
}

uint64_t CTextProgressCtrl::Upper() const {
    return upper_;
}

QString CTextProgressCtrl::Text() const {
    return QStringLiteral("%1%").arg(Percent());
}

QSize CTextProgressCtrl::sizeHint() const {
    return QSize(200, fontMetrics().height() + 6);
}

int CTextProgressCtrl::Percent() const {
    return static_cast<int>(ScaledShare(position_, lower_, upper_, 100));
}

int CTextProgressCtrl::FilledWidth() const {
    return static_cast<int>(ScaledShare(position_, lower_, upper_, static_cast<uint64_t>(width())));
}

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect filled(0, 0, FilledWidth(), height());
    const QRect empty(filled.width(), 0, width() - filled.width(), height());
    const QColor highlight = palette().color(QPalette::Highlight);
    painter.fillRect(empty, kTrack);
    painter.fillRect(filled, highlight);

    const QString text = Text();
    painter.setClipRect(filled);
    painter.setPen(palette().color(QPalette::Window));
    painter.drawText(rect(), Qt::AlignCenter, text);
    painter.setClipRect(empty);
    painter.setPen(highlight);
    painter.drawText(rect(), Qt::AlignCenter, text);
}

}  // namespace velmora::ui
