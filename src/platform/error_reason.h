// The reason an OS call gave (an errno), in the user's language, for the
// windows' messages: the C library's own text is English under a Chinese
// locale that is not installed.
#pragma once

#include <string>

namespace velmora::platform {

// code's reason: the common ones through the message catalog, any other as
// the C library words it.
std::string ErrorReason(int code);

}  // namespace velmora::platform
