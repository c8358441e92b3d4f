// The progress window of a long operation: a bar with its percentage, the
// status text, the time taken, the time left and the rate, and a stop
// button. It reads the worker's relay at about 30 frames a second, so the
// engine can report as often as it likes. Closed during the operation, it
// only hides: the operation goes on and the window can be shown again.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "ui/runner/progress_relay.h"

namespace velmora::ui {

class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget* parent = nullptr);

    // Shows text at position 0 and follows relay until Finish; stop is what
    // the stop button does.
    void Start(const QString& initialText, const ProgressRelay* relay, std::function<void()> stop);
    // For a scan: the status becomes the count of found partitions,
    // countBase found earlier plus those the scan appends.
    void CountPartitions(int countBase);
    // Stops following the relay and closes the window.
    void Finish();

    // For the pictures and the tests: what the window shows now, as if
    // elapsed had passed since Start (the clock's own time when negative).
    void Refresh(qint64 elapsedMs = -1);
    QString StatusText() const { return status_->text(); }
    QString TimesText() const { return times_->text(); }
    const QProgressBar& Bar() const { return *bar_; }
    uint64_t Position() const { return lastPosition_; }
    uint64_t Maximum() const { return maximum_; }

signals:
    // Closed by the user while the operation goes on.
    void HiddenWhileRunning();
    // The operation it followed ended.
    void Finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowCount(int count);
    void ShowTimes(qint64 elapsedMs);

    QProgressBar* bar_;
    QLabel* status_;
    QLabel* detail_;
    QLabel* times_;
    QPushButton* stopButton_;
    QTimer poll_;
    QElapsedTimer clock_;
    const ProgressRelay* relay_ = nullptr;
    std::function<void()> stop_;
    bool scanRunning_ = false;
    int countBase_ = 0;
    uint64_t lastPosition_ = 0;
    uint64_t maximum_ = 0;
    // The last count shown; it survives between scans, as the window does.
    int lastCount_ = 0;
    bool countShown_ = false;
};

}  // namespace velmora::ui
