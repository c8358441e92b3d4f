/*
 * Shows how far a long operation has got by polling a relay from a timer instead of being told of
 * each change. Start points the dialog at a relay and starts the timer, Refresh copies one
 * snapshot into the widgets, and Finish lets go of the relay and the stop callback. The relay must
 * stay alive from Start to Finish, since only its raw pointer is kept.
 */
#include "ui/main/progress_dialog.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "ui/skin/skin.h"
#include "ui/skin/percent_bar.h"
#include "ui/ui_text.h"
#include "ui/skin/skinned_button.h"

namespace velmora::ui {
namespace {

constexpr int kRepaintMs = 33;

}  // namespace

ProgressDialog::ProgressDialog(QWidget* parent)
    : QDialog(parent), bar_(new PercentBar(this)), status_(new QLabel(Tr("提示信息"), this)),
      detail_(new QLabel(this)), stopButton_(new SkinnedButton(Tr("停止"), this)) {
    setWindowTitle(Tr("进度"));
    skin::UseDialogColours(*this, skin::kDialogBlue);
    status_->setWordWrap(true);
    detail_->setWordWrap(true);
    bar_->setMinimumHeight(22);
    // A deep highlight keeps the percentage legible over both parts of the bar.
    QPalette barColours = bar_->palette();
    barColours.setColor(QPalette::Highlight, QColor(16, 56, 120));
    bar_->setPalette(barColours);
    bar_->setAccessibleName(Tr("进度"));
    stopButton_->setAccessibleDescription(Tr("停止正在运行的操作"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    layout->addWidget(bar_);
    layout->addWidget(status_);
    layout->addWidget(detail_);
    layout->addWidget(stopButton_, 0, Qt::AlignHCenter);
    setMinimumWidth(420);
    connect(stopButton_, &QPushButton::clicked, this, [this] {
        if (stop_) stop_();
    });
    poll_.setInterval(kRepaintMs);
    connect(&poll_, &QTimer::timeout, this, &ProgressDialog::Refresh);
}

// Clears scanRunning_, so a scan has to call CountPartitions after Start, not before.
void ProgressDialog::Start(const QString& initialText, const ProgressRelay* relay, std::function<void()> stop) {
    relay_ = relay;
    stop_ = std::move(stop);
    scanRunning_ = false;
    lastPosition_ = 0;
    status_->setText(initialText);
    detail_->clear();
    bar_->SetRange(0, 100);
    bar_->SetPos(0);
    poll_.start();
}

void ProgressDialog::CountPartitions(int countBase) {
    scanRunning_ = true;
    countBase_ = countBase;
}

void ProgressDialog::Finish() {
    // Needs relay_ still set: it picks up what was reported since the last tick.
    Refresh();
    poll_.stop();
    relay_ = nullptr;
    stop_ = nullptr;
    hide();
}

void ProgressDialog::Refresh() {
    if (!relay_) return;
    ProgressRelay::Snapshot now = relay_->Read();
    // A maximum of 0 leaves the bar as it stands.
    if (now.maximum > 0) {
        if (bar_->Upper() != now.maximum) bar_->SetRange(0, now.maximum);
        bar_->SetPos(now.position);
    }
    detail_->setText(QString::fromStdString(now.status));
    // The count is renewed only when the position has moved: with countBase_ 2 and 3 volumes
    // found, it shows 5.
    if (now.position != lastPosition_) {
        lastPosition_ = now.position;
        if (scanRunning_) ShowCount(countBase_ + static_cast<int>(now.volumesFound));
    }
}

void ProgressDialog::ShowCount(int count) {
    if (countShown_ && count == lastCount_) return;
    status_->setText(count < 1 ? Tr("正在扫描，请稍等...") : Tr("已经找到%d个分区,继续扫描,稍等...").replace("%d", QString::number(count)));
    lastCount_ = count;
    countShown_ = true;
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
    // The work goes on; the disk list's stop button still reaches it.
    event->accept();
    // poll_ and relay_ are left alone, so the hidden window keeps following the operation until
    // Finish.
    hide();
}

}  // namespace velmora::ui
