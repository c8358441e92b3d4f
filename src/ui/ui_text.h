// The texts the windows show, in the user's language (the Chinese text itself
// under a Chinese locale).
#pragma once

#include <QString>
#include <string>

#include "platform/message_catalog.h"

namespace velmora::ui {

inline QString Tr(const char* text) { return QString::fromUtf8(platform::Translate(text)); }

inline QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace velmora::ui
