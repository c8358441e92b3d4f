#include "platform/message_hook.h"

#include <memory>
#include <mutex>

namespace velmora::platform {
namespace {
std::mutex hookMutex;
std::shared_ptr<const MessageHook>& Hook() {
    static std::shared_ptr<const MessageHook> hook;
    return hook;
}
}  // namespace

void SetMessageHook(MessageHook hook) {
    auto installed = hook ? std::make_shared<const MessageHook>(std::move(hook)) : nullptr;
    std::lock_guard lock(hookMutex);
    Hook() = std::move(installed);
}

void ShowMessage(const std::string& caption, const std::string& text) {
    std::shared_ptr<const MessageHook> hook;
    {
        std::lock_guard lock(hookMutex);
        hook = Hook();
    }
    // Called unlocked: a hook that waits on a dialog, or shows a message or
    // installs a hook itself, holds up no other thread.
    if (hook) (*hook)(caption, text);
}

}  // namespace velmora::platform
