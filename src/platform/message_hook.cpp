#include "platform/message_hook.h"

#include <mutex>

namespace velmora::platform {
namespace {
std::mutex hookMutex;
MessageHook& Hook() {
    static MessageHook hook;
    return hook;
}
}  // namespace

void SetMessageHook(MessageHook hook) {
    std::lock_guard lock(hookMutex);
    Hook() = std::move(hook);
}

void ShowMessage(const std::string& caption, const std::string& text) {
    std::lock_guard lock(hookMutex);
    if (Hook()) Hook()(caption, text);
}

}  // namespace velmora::platform
