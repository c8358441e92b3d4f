// The message hook is called unlocked: a hook may show messages or install a
// hook itself, and one that waits (a dialog open on another thread) holds up
// no other thread's message.
#include "platform/message_hook.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace velmora::platform {
namespace {

TEST(MessageHook, AHookMayShowMessagesAndReplaceItself) {
    std::vector<std::string> shown;
    SetMessageHook([&](const std::string&, const std::string& text) {
        shown.push_back(text);
        if (text == "outer") ShowMessage("", "inner");
        if (text == "replace")
            SetMessageHook([&](const std::string&, const std::string& later) { shown.push_back("new " + later); });
    });
    ShowMessage("", "outer");
    ShowMessage("", "replace");
    ShowMessage("", "after");
    SetMessageHook(nullptr);
    ShowMessage("", "dropped");
    EXPECT_EQ(shown, (std::vector<std::string>{"outer", "inner", "replace", "new after"}));
}

TEST(MessageHook, AWaitingHookHoldsUpNoOtherThread) {
    std::promise<void> closed;
    std::shared_future<void> boxClosed = closed.get_future().share();
    std::promise<void> opened;
    SetMessageHook([&](const std::string&, const std::string& text) {
        if (text != "box") return;
        opened.set_value();
        boxClosed.wait();
    });
    auto box = std::async(std::launch::async, [] { ShowMessage("", "box"); });
    opened.get_future().wait();
    auto other = std::async(std::launch::async, [] { ShowMessage("", "other"); });
    EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    closed.set_value();
    box.wait();
    other.wait();
    SetMessageHook(nullptr);
}

}  // namespace
}  // namespace velmora::platform
