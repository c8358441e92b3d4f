/*
 * Runs work on its own thread and completes it on the object's thread. Finish is reached through
 * the worker's queued call or through StopAndWait, which the destructor also uses, so destruction
 * during a run still calls finished and emits Ended.
 */
#include "ui/runner/operation_worker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <utility>

namespace velmora::ui {

OperationWorker::OperationWorker(QObject* parent) : QObject(parent) {}

OperationWorker::~OperationWorker() { StopAndWait(); }

void OperationWorker::Start(operations::OperationClaim claim, std::function<void(ProgressContext&)> work,
                            std::function<void()> finished) {
    relay_ = std::make_unique<ProgressRelay>();
    progress_ = std::make_unique<ProgressContext>(relay_.get(), nullptr, relay_.get());
    claim_ = std::move(claim);
    finished_ = std::move(finished);
    done_ = false;
    thread_ = std::thread([this, work = std::move(work)] {
        work(*progress_);
        // Set before the post, so the event that wakes StopAndWait finds it true.
        done_ = true;
        // Dropped when this object is gone before the event is handled.
        QMetaObject::invokeMethod(this, [this] { Finish(); }, Qt::QueuedConnection);
    });
}

void OperationWorker::RequestStop() {
    if (Running() && progress_) progress_->RequestStop();
}

void OperationWorker::StopAndWait() {
    if (!Running()) return;
    progress_->RequestStop();
    // The worker's last act posts an event, which wakes this loop.
    while (!done_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Finish();
}

void OperationWorker::Finish() {
    // Both routes can arrive for one run; the later one finds the thread already joined.
    if (!thread_.joinable()) return;
    thread_.join();
    claim_.Release();
    // Emptied before the call, so a callback that starts new work keeps its own finished_.
    auto finished = std::exchange(finished_, nullptr);
    if (finished) finished();
    emit Ended();
}

}  // namespace velmora::ui
