/*
 * Turns UTF-16LE and code page bytes into UTF-8 and checks whether bytes already are UTF-8. UTF-16
 * goes through hand-written bit arithmetic, while code pages go through iconv descriptors held per
 * thread, so the decoders need no lock. Both conversions put "?" in place of input they cannot
 * convert and carry on, so neither reports a failure to its caller.
 */
#include "platform/text_encoding.h"

#include <algorithm>
#include <iconv.h>

namespace velmora::platform {
namespace {

// Encodes whatever value it is given, so the caller must have dealt with surrogates and the upper
// limit first. U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// One converter per thread and page: iconv descriptors keep state and are
// not shared. A high byte is decoded alone or with the byte after it,
// whichever the page takes first.
class CodePageDecoder {
public:
    explicit CodePageDecoder(const char* charset) : cd_(iconv_open("UTF-8", charset)) {}
    ~CodePageDecoder() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    std::string Decode(std::span<const uint8_t> bytes) {
        std::string out;
        size_t i = 0;
        while (i < bytes.size()) {
            uint8_t b = bytes[i];
            // ASCII bypasses iconv, so it still comes through when the descriptor could not be
            // opened; high bytes then all become "?".
            if (b < 0x80) {
                out.push_back(static_cast<char>(b));
                ++i;
                continue;
            }
            size_t taken = 0;
            // In GBK a lone lead byte is incomplete and fails, so the pair is tried: B0 A1 gives
            // U+554A. The second byte may lie in the ASCII range, and is then consumed here with
            // its lead.
            for (size_t length = 1; length <= 2 && i + length <= bytes.size() && taken == 0; ++length) {
                if (Convert(bytes.subspan(i, length), out)) taken = length;
            }
            // Only one byte is given up, so the byte after it is examined afresh: FF 41 in GBK
            // gives "?A".
            if (taken == 0) {
                out.push_back('?');
                taken = 1;
            }
            i += taken;
        }
        return out;
    }

private:
    bool Convert(std::span<const uint8_t> bytes, std::string& out) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) return false;
        char in[2] = {};
        std::copy(bytes.begin(), bytes.end(), in);
        char utf8[8];
        char* inPtr = in;
        size_t inLeft = bytes.size();
        char* outPtr = utf8;
        size_t outLeft = sizeof utf8;
        // Resets the conversion state, so that a failed attempt cannot affect this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return false;
        out.append(utf8, static_cast<size_t>(outPtr - utf8));
        return true;
    }

    iconv_t cd_;
};

}  // namespace

std::string Utf16LeToUtf8(std::span<const uint8_t> bytes) {
    std::string out;
    size_t units = bytes.size() / 2;
    auto unit = [&](size_t k) { return static_cast<uint32_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8)); };
    for (size_t k = 0; k < units; ++k) {
        uint32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
            ++k;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back('?');
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

size_t Utf16LeLength(std::span<const uint8_t> bytes, size_t maxUnits) {
    size_t units = std::min(bytes.size() / 2, maxUnits);
    for (size_t k = 0; k < units; ++k) {
        // Both bytes must be zero, since ASCII text such as 41 00 has a zero in every unit.
        if (bytes[2 * k] == 0 && bytes[2 * k + 1] == 0) return k;
    }
    return units;
}

std::string CodePageToUtf8(CodePage page, std::span<const uint8_t> bytes) {
    // The first call on a thread opens all three, whichever page is asked for; they are closed
    // when the thread ends.
    thread_local CodePageDecoder cp437("CP437"), cp850("CP850"), gbk("GBK");
    switch (page) {
        case CodePage::k437: return cp437.Decode(bytes);
        case CodePage::k850: return cp850.Decode(bytes);
        case CodePage::k936: break;
    }
    return gbk.Decode(bytes);
}

bool IsValidUtf8(std::span<const uint8_t> bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
        } else {
            return false;  // a continuation byte, or a lead byte of an overlong or too large form
        }
        // Subtracting from the size cannot wrap, as i is below it here.
        if (bytes.size() - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (bytes[i + k] & 0x3F);
        }
        // Two-byte forms need no check, because C0 and C1 were refused as leads. E0 80 80 decodes
        // to 0 and F4 90 80 80 to 0x110000, so both fail here.
        if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        i += length;
    }
    return true;
}

}  // namespace velmora::platform
