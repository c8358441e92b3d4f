// JSON written as it is produced, by RapidJSON's writer, for output too long
// to be held as one document (a listing of many thousand entries).
#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string_view>

#include "cli/disk_json.h"

namespace velmora::cli {

// Strings come out as DumpJson writes them for the other commands: UTF-8 as
// it is, control characters as \u00xx in lower case, and each ill-formed
// stretch of bytes (a byte no sequence starts with, or a sequence broken or
// cut off) as one U+FFFD.
class JsonStream : public rapidjson::Writer<rapidjson::StringBuffer> {
public:
    explicit JsonStream(rapidjson::StringBuffer& out) : Writer(out) {}

    bool String(std::string_view text);
    bool Key(std::string_view key) { return String(key); }
    // A value built for the other commands, written through this writer.
    void Value(const Json& value);
    // Starts a new top value: the layout between top values is the caller's.
    void NextValue() { Reset(*os_); }
};

}  // namespace velmora::cli
