#include "ui/runner/progress_dialog.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "ui/skin/skin.h"
#include "ui/ui_text.h"

namespace velmora::ui {
namespace {

constexpr int kRepaintMs = 33;
constexpr int kBarSteps = 10000;  // the bar's own range; the relay's may exceed an int
constexpr qint64 kEstimateAfterMs = 2000;  // before this the time left is a guess

QString Duration(qint64 ms) {
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// position * scale / maximum without overflow, for ranges as large as a disk's bytes.
uint64_t Share(uint64_t position, uint64_t maximum, uint64_t scale) {
    if (maximum == 0) return 0;
    return static_cast<uint64_t>(static_cast<unsigned __int128>(std::min(position, maximum)) * scale / maximum);
}

}  // namespace

ProgressDialog::ProgressDialog(QWidget* parent)
    : QDialog(parent), bar_(new QProgressBar(this)), status_(new QLabel(Tr("提示信息"), this)),
      detail_(new QLabel(this)), times_(new QLabel(this)), stopButton_(new QPushButton(Tr("停止"), this)) {
    setWindowTitle(Tr("进度"));
    skin::UseDialogColours(*this, skin::kDialogBlue);
    status_->setWordWrap(true);
    detail_->setWordWrap(true);
    bar_->setMinimumHeight(22);
    bar_->setRange(0, kBarSteps);
    bar_->setFormat(QStringLiteral("%p%"));
    bar_->setAlignment(Qt::AlignCenter);
    bar_->setAccessibleName(Tr("进度"));
    stopButton_->setAccessibleDescription(Tr("停止正在运行的操作"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    layout->addWidget(bar_);
    layout->addWidget(status_);
    layout->addWidget(detail_);
    layout->addWidget(times_);
    layout->addWidget(stopButton_, 0, Qt::AlignHCenter);
    setMinimumWidth(420);
    connect(stopButton_, &QPushButton::clicked, this, [this] {
        if (stop_) stop_();
    });
    poll_.setInterval(kRepaintMs);
    connect(&poll_, &QTimer::timeout, this, [this] { Refresh(); });
}

void ProgressDialog::Start(const QString& initialText, const ProgressRelay* relay, std::function<void()> stop) {
    relay_ = relay;
    stop_ = std::move(stop);
    scanRunning_ = false;
    lastPosition_ = 0;
    maximum_ = 0;
    status_->setText(initialText);
    detail_->clear();
    bar_->setValue(0);
    clock_.start();
    ShowTimes(0);
    poll_.start();
}

void ProgressDialog::CountPartitions(int countBase) {
    scanRunning_ = true;
    countBase_ = countBase;
}

void ProgressDialog::Finish() {
    Refresh();
    poll_.stop();
    relay_ = nullptr;
    stop_ = nullptr;
    hide();
    emit Finished();
}

void ProgressDialog::Refresh(qint64 elapsedMs) {
    if (!relay_) return;
    ProgressRelay::Snapshot now = relay_->Read();
    if (now.maximum > 0) {
        maximum_ = now.maximum;
        bar_->setValue(static_cast<int>(Share(now.position, now.maximum, kBarSteps)));
    }
    detail_->setText(QString::fromStdString(now.status));
    if (now.position != lastPosition_) {
        lastPosition_ = now.position;
        if (scanRunning_) ShowCount(countBase_ + static_cast<int>(now.volumesFound));
    }
    ShowTimes(elapsedMs < 0 ? clock_.elapsed() : elapsedMs);
}

void ProgressDialog::ShowCount(int count) {
    if (countShown_ && count == lastCount_) return;
    status_->setText(count < 1 ? Tr("正在扫描，请稍等...") : Tr("已经找到%d个分区,继续扫描,稍等...").replace("%d", QString::number(count)));
    lastCount_ = count;
    countShown_ = true;
}

// The time left and the rate follow from the share done so far; the units
// of the position differ from one operation to the next, so the rate is a
// share of the whole.
void ProgressDialog::ShowTimes(qint64 elapsedMs) {
    const uint64_t perMillion = Share(lastPosition_, maximum_, 1'000'000);
    QString left = QStringLiteral("--");
    QString rate = left;
    if (perMillion > 0 && elapsedMs >= kEstimateAfterMs) {
        left = Duration(static_cast<qint64>(static_cast<double>(elapsedMs) * (1'000'000 - perMillion) / perMillion));
        rate = Tr("%1%/分钟").arg(perMillion / 1e4 * 60'000 / static_cast<double>(elapsedMs), 0, 'f', 1);
    }
    times_->setText(Tr("已用时间: %1    剩余时间: %2    速度: %3").arg(Duration(elapsedMs), left, rate));
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
    // The work goes on; the disk list's stop button still reaches it, and
    // its show-progress button brings this window back.
    event->accept();
    hide();
    if (relay_) emit HiddenWhileRunning();
}

}  // namespace velmora::ui
