// Messages the engines show the user in a box: the front end decides where
// they go (a dialog, standard error). Without a hook they are dropped.
#pragma once

#include <functional>
#include <string>

namespace velmora::platform {

using MessageHook = std::function<void(const std::string& caption, const std::string& text)>;

void SetMessageHook(MessageHook hook);
void ShowMessage(const std::string& caption, const std::string& text);

}  // namespace velmora::platform
