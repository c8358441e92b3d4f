#include "ui/runner/message_boxes.h"

#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include "platform/message_hook.h"
#include "ui/ui_text.h"

namespace velmora::ui {

void ShowEngineMessagesIn(QWidget* parent) {
    QPointer<QWidget> window(parent);
    platform::SetMessageHook([window](const std::string& caption, const std::string& text) {
        if (!window) return;
        auto show = [window, caption, text] {
            if (window) QMessageBox::warning(window, FromUtf8(caption), FromUtf8(text));
        };
        if (QThread::currentThread() == window->thread()) return show();
        QMetaObject::invokeMethod(window, show, Qt::BlockingQueuedConnection);
    });
}

}  // namespace velmora::ui
