#include "ui/runner/message_boxes.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <future>
#include <memory>

#include "platform/message_hook.h"
#include "ui/ui_text.h"

namespace velmora::ui {

void ShowEngineMessagesIn(QWidget* parent) {
    // Read on the GUI thread only: the window may go while a worker asks.
    auto window = std::make_shared<QPointer<QWidget>>(parent);
    platform::SetMessageHook([window](const std::string& caption, const std::string& text) {
        auto show = [window, caption, text] {
            if (*window) QMessageBox::warning(*window, FromUtf8(caption), FromUtf8(text));
        };
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;
        if (QThread::currentThread() == application->thread()) return show();
        // The worker waits until the box is closed, or until the call is
        // dropped unhandled (the promise then breaks); a standard wait, so the
        // thread sanitizer sees what orders the two threads.
        auto shown = std::make_shared<std::promise<void>>();
        std::future<void> closed = shown->get_future();
        QMetaObject::invokeMethod(
            application, [show, shown]() mutable {
                show();
                shown->set_value();
                shown.reset();
            },
            Qt::QueuedConnection);
        shown.reset();
        closed.wait();
    });
}

}  // namespace velmora::ui
