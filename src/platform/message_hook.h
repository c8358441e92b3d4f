// Messages the engines show the user in a box: the front end decides where
// they go (a dialog, standard error). Without a hook they are dropped.
#pragma once

#include <functional>
#include <string>

namespace velmora::platform {

using MessageHook = std::function<void(const std::string& caption, const std::string& text)>;

// Thread-safe. A message being shown while the hook is replaced still goes to
// the hook it started with.
void SetMessageHook(MessageHook hook);
void ShowMessage(const std::string& caption, const std::string& text);

}  // namespace velmora::platform
