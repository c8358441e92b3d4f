#include "cli/json_stream.h"

#include <cstring>
#include <utility>

namespace velmora::cli {
namespace {

// Whether the bytes from i on start a well-formed UTF-8 sequence, and how
// many bytes to take: the sequence, or else the ill-formed stretch, which
// ends before the first byte that cannot continue it (that byte may start
// the next sequence) or at the end of the text.
std::pair<bool, size_t> Utf8Sequence(std::string_view text, size_t i) {
    auto lead = static_cast<unsigned char>(text[i]);
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range: no overlong forms, surrogates or past U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {false, 1};
    }
    size_t k = 1;
    for (; k < length && i + k < text.size(); ++k) {
        auto next = static_cast<unsigned char>(text[i + k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return {false, k};
    }
    return {k == length, k};
}

// Whether none of the 8 bytes at text needs a look of its own: no control
// character, quote, backslash or byte of a multi-byte sequence. Names are
// mostly such bytes, and looking at each costs most of a listing's JSON.
bool EightPlain(const char* text) {
    constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
    uint64_t x;
    std::memcpy(&x, text, 8);
    auto hasZero = [&](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    uint64_t control = (x - kOnes * 0x20) & ~x & kHighs;
    return ((x & kHighs) | control | hasZero(x ^ (kOnes * '"')) | hasZero(x ^ (kOnes * '\\'))) == 0;
}

}  // namespace

bool JsonStream::String(std::string_view text) {
    Prefix(rapidjson::kStringType);
    rapidjson::StringBuffer& out = *os_;
    auto append = [&](const char* bytes, size_t count) {
        if (count != 0) std::memcpy(out.Push(count), bytes, count);
    };
    out.Put('"');
    size_t plain = 0;  // where the bytes not yet written start
    for (size_t i = 0; i < text.size();) {
        if (text.size() - i >= 8 && EightPlain(text.data() + i)) {
            i += 8;
            continue;
        }
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        size_t taken = 1;
        const char* escape = nullptr;
        char control[] = "\\u00xx";
        if (c >= 0x80) {
            auto [wellFormed, length] = Utf8Sequence(text, i);
            if (wellFormed) {
                i += length;
                continue;
            }
            taken = length;
            escape = "\xEF\xBF\xBD";
        } else if (c == '"') {
            escape = "\\\"";
        } else if (c == '\\') {
            escape = "\\\\";
        } else if (c == '\b') {
            escape = "\\b";
        } else if (c == '\f') {
            escape = "\\f";
        } else if (c == '\n') {
            escape = "\\n";
        } else if (c == '\r') {
            escape = "\\r";
        } else if (c == '\t') {
            escape = "\\t";
        } else {
            control[4] = "0123456789abcdef"[c >> 4];
            control[5] = "0123456789abcdef"[c & 15];
            escape = control;
        }
        append(text.data() + plain, i - plain);
        append(escape, std::strlen(escape));
        i += taken;
        plain = i;
    }
    append(text.data() + plain, text.size() - plain);
    out.Put('"');
    return EndValue(true);
}

void JsonStream::Value(const Json& value) {
    if (value.is_object()) {
        StartObject();
        for (const auto& [key, member] : value.items()) {
            Key(key);
            Value(member);
        }
        EndObject();
    } else if (value.is_array()) {
        StartArray();
        for (const Json& element : value) Value(element);
        EndArray();
    } else if (value.is_string()) {
        String(value.get_ref<const std::string&>());
    } else {
        // Numbers, true, false and null exactly as DumpJson writes them.
        std::string text = value.dump();
        RawValue(text.data(), text.size(), rapidjson::kNumberType);
    }
}

}  // namespace velmora::cli
