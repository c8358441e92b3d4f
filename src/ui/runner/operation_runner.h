// The one runner of long operations for the whole application. It owns the
// claim on OperationBusy, the stop flag and the relay, runs one operation at
// a time on a thread of its own, and tells every window on the GUI thread
// when one starts and when it has ended, with the records it may change.
// Nobody waits for it: a window that must close while it runs asks for a
// stop and closes on finished.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "disk/progress_context.h"
#include "operations/operation_busy.h"
#include "operations/outcome.h"
#include "ui/runner/progress_relay.h"
#include "ui/runner/record_ref.h"

namespace velmora::ui {

// What an operation may change: the disks (and partitions) named, and the
// disk list itself when it may add disks.
struct OperationScope {
    std::vector<RecordRef> records;
    bool addsDisks = false;
};

class OperationRunner : public QObject {
    Q_OBJECT
public:
    using Work = std::function<operations::Outcome(ProgressContext&)>;

    explicit OperationRunner(QObject* parent = nullptr);
    // Asks a running operation to stop and joins it. The runner outlives the
    // windows it serves, so no window can be waiting on a box of the worker's.
    ~OperationRunner() override;

    // Claims the flag and runs work on the runner's thread; false, and
    // nothing starts, while any operation holds the flag.
    bool Start(OperationScope scope, Work work);
    bool Busy() const { return thread_.joinable(); }
    // The engine stops at its next check.
    void RequestStop();
    bool StopRequested() const { return Busy() && progress_->StopRequested(); }
    // Valid while an operation runs and until the next starts.
    const ProgressRelay* Relay() const { return relay_.get(); }

    // How often the finds are handed over while an operation runs.
    static constexpr int kTickMs = 30;

signals:
    void aboutToStart(const velmora::ui::OperationScope& scope);
    // The finds queued since the last batch, in order; the last batch comes
    // before finished.
    void eventsArrived(const std::vector<velmora::EngineEvent>& batch);
    void finished(const velmora::ui::OperationScope& scope, const velmora::operations::Outcome& outcome);

private:
    void HandOverEvents();
    void Finish();

    std::unique_ptr<ProgressRelay> relay_;
    std::unique_ptr<ProgressContext> progress_;
    operations::OperationClaim claim_;
    OperationScope scope_;
    operations::Outcome outcome_;
    QTimer tick_;
    std::thread thread_;
};

}  // namespace velmora::ui
