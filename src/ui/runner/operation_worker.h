// One long operation on a thread of its own. The command claims
// OperationBusy on the GUI thread and hands the claim over; the work runs on
// the worker with a progress context of its own, and what follows it
// (refreshing rows, closing the progress window) runs on the GUI thread once
// the worker has ended, so no worker ever touches a widget.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "disk/progress_context.h"
#include "operations/operation_busy.h"
#include "ui/runner/progress_relay.h"

namespace velmora::ui {

class OperationWorker : public QObject {
    Q_OBJECT
public:
    explicit OperationWorker(QObject* parent = nullptr);
    // Asks a running operation to stop and waits for it.
    ~OperationWorker() override;

    // Runs work(progress) on a new thread, then finished() on this object's
    // thread. Only one operation at a time: the claim says the flag is ours.
    void Start(operations::OperationClaim claim, std::function<void(ProgressContext&)> work,
               std::function<void()> finished);
    bool Running() const { return thread_.joinable(); }
    // The stop button: the engine stops at its next check.
    void RequestStop();
    // Closing the window: stop, and wait for the engine's next check while
    // still serving what the worker asks of the GUI thread (a message box).
    void StopAndWait();

    const ProgressRelay& Relay() const { return *relay_; }

signals:
    void Ended();

private:
    void Finish();

    std::unique_ptr<ProgressRelay> relay_;
    std::unique_ptr<ProgressContext> progress_;
    operations::OperationClaim claim_;
    std::function<void()> finished_;
    std::thread thread_;
    std::atomic<bool> done_{false};
};

}  // namespace velmora::ui
