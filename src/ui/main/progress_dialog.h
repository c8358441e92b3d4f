// The progress window of a long operation: a bar with its percentage, the
// status text and a stop button. It reads the worker's relay at about 30
// frames a second, so the engine can report as often as it likes.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <functional>

#include "ui/runner/progress_relay.h"

namespace velmora::ui {

class PercentBar;
class SkinnedButton;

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

    // For the pictures and the tests: what the window shows now.
    void Refresh();
    QString StatusText() const { return status_->text(); }
    const PercentBar& Bar() const { return *bar_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowCount(int count);

    PercentBar* bar_;
    QLabel* status_;
    QLabel* detail_;
    SkinnedButton* stopButton_;
    QTimer poll_;
    const ProgressRelay* relay_ = nullptr;
    std::function<void()> stop_;
    bool scanRunning_ = false;
    int countBase_ = 0;
    uint64_t lastPosition_ = 0;
    // The last count shown; it survives between scans, as the window does.
    int lastCount_ = 0;
    bool countShown_ = false;
};

}  // namespace velmora::ui
