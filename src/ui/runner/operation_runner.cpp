/*
 * Runs one operation at a time on its own thread and reports its course through signals. Start
 * takes the claim and launches the thread, tick_ hands over queued events meanwhile, and the
 * worker's last act queues Finish on the runner's thread.
 */
#include "ui/runner/operation_runner.h"

#include <utility>

namespace velmora::ui {

OperationRunner::OperationRunner(QObject* parent) : QObject(parent) {
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, &OperationRunner::HandOverEvents);
}

OperationRunner::~OperationRunner() {
    if (!Busy()) return;
    progress_->RequestStop();
    relay_->Abandon();
    // The worker uses this object's members, and destroying a joinable std::thread would terminate
    // the program.
    thread_.join();
}

bool OperationRunner::Start(OperationScope scope, Work work) {
    auto claim = operations::OperationClaim::Try();
    if (!claim.Held()) return false;
    // Held until Finish has joined, so thread_ is never overwritten while joinable.
    claim_ = std::move(claim);
    scope_ = std::move(scope);
    relay_ = std::make_unique<ProgressRelay>();
    progress_ = std::make_unique<ProgressContext>(relay_.get(), nullptr, relay_.get());
    emit aboutToStart(scope_);
    tick_.start();
    thread_ = std::thread([this, work = std::move(work)] {
        outcome_ = work(*progress_);
        // Dropped when the runner is gone before the event is handled.
        QMetaObject::invokeMethod(this, &OperationRunner::Finish, Qt::QueuedConnection);
    });
    return true;
}

void OperationRunner::RequestStop() {
    if (Busy()) progress_->RequestStop();
}

void OperationRunner::HandOverEvents() {
    if (!relay_) return;
    std::vector<EngineEvent> batch = relay_->TakeEvents();
    if (!batch.empty()) emit eventsArrived(batch);
}

void OperationRunner::Finish() {
    // Joining first makes outcome_ safe to read and the last batch complete.
    thread_.join();
    tick_.stop();
    HandOverEvents();
    claim_.Release();
    // Moved out because a slot of finished may call Start, which refills scope_.
    const OperationScope scope = std::exchange(scope_, {});
    const operations::Outcome outcome = std::exchange(outcome_, {});
    emit finished(scope, outcome);
}

}  // namespace velmora::ui
