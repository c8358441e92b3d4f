/*
 * Checks the conversions from UTF-16LE, GBK and DOS code pages to UTF-8, the UTF-8 validity check,
 * and the choice of a code page from a language setting. Most tests walk a table of inputs and
 * expected results, with the inputs turned into byte vectors by two small helpers. The tables sit
 * on the borders where an encoding changes length or stops being valid, and they fix how damaged
 * input is replaced.
 */
#include "platform/text_encoding.h"

#include "platform/oem_code_page.h"

#include <vector>

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

std::vector<uint8_t> Utf16Le(std::initializer_list<uint16_t> units) {
    std::vector<uint8_t> bytes;
    for (uint16_t u : units) {
        // Low byte first whatever the host's byte order: 0x4E2D is stored as 2D 4E.
        bytes.push_back(static_cast<uint8_t>(u));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    return bytes;
}

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The rows stand on both sides of each change in UTF-8 length: 0x7F and 0x80, 0x7FF and 0x800,
// then surrogate pairs for four bytes. The pair D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 =
// U+1F600.
TEST(Utf16ToUtf8, EncodesEachCodePoint) {
    const struct {
        std::vector<uint8_t> input;
        const char* utf8;
    } cases[] = {
        {Utf16Le({'A', 'b'}), "Ab"},
        {Utf16Le({0x7F}), "\x7F"},
        {Utf16Le({0x80}), "\xC2\x80"},
        {Utf16Le({0xE9}), "\xC3\xA9"},
        {Utf16Le({0x7FF}), "\xDF\xBF"},
        {Utf16Le({0x800}), "\xE0\xA0\x80"},
        {Utf16Le({0x4E2D, 0x6587}), "\xE4\xB8\xAD\xE6\x96\x87"},
        {Utf16Le({0xFFFD}), "\xEF\xBF\xBD"},
        {Utf16Le({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
        {Utf16Le({0xD800, 0xDC00}), "\xF0\x90\x80\x80"},
        {Utf16Le({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf16LeToUtf8(c.input), c.utf8);
}

// Each unpaired unit gives one "?" and must not swallow the unit after it. In D83D D83D DE00 the
// first high surrogate fails alone, while the second still pairs with DE00.
TEST(Utf16ToUtf8, UnpairedSurrogatesBecomeQuestionMarks) {
    const struct {
        std::vector<uint8_t> input;
        const char* utf8;
    } cases[] = {
        {Utf16Le({0xD83D}), "?"},                            // high at the end
        {Utf16Le({0xDE00}), "?"},                            // lone low
        {Utf16Le({0xD83D, 'A'}), "?A"},                      // high followed by no low
        {Utf16Le({0xDE00, 0xD83D}), "??"},                   // reversed pair
        {Utf16Le({0xD83D, 0xD83D, 0xDE00}), "?\xF0\x9F\x98\x80"},
        {Utf16Le({'x', 0xDFFF, 'y'}), "x?y"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf16LeToUtf8(c.input), c.utf8);
}

TEST(Utf16ToUtf8, OddLastByteIsIgnored) {
    std::vector<uint8_t> bytes = Utf16Le({'A', 'B'});
    // Five bytes now: the lone 'C' is half a unit and is dropped without a "?".
    bytes.push_back('C');
    EXPECT_EQ(Utf16LeToUtf8(bytes), "AB");
}

// Both the limit and the result count 16-bit units, not bytes. Text that fills its field has no
// zero unit, so the end of the data has to stop the count as well.
TEST(Utf16Length, StopsAtZeroUnitOrLimit) {
    auto text = Utf16Le({'A', 'B', 0, 'C'});
    EXPECT_EQ(Utf16LeLength(text, 36), 2u);
    EXPECT_EQ(Utf16LeLength(text, 1), 1u);
    EXPECT_EQ(Utf16LeLength(Utf16Le({'A', 'B', 'C'}), 36), 3u);
    // A zero byte that is half of a non-zero unit does not end the text.
    EXPECT_EQ(Utf16LeLength(Utf16Le({0x0100, 0x0041}), 36), 2u);
    // Three bytes hold one whole unit; the trailing 'B' is not counted.
    EXPECT_EQ(Utf16LeLength(std::vector<uint8_t>{'A', 0, 'B'}, 36), 1u);
}

// A lead byte without a valid second byte becomes "?" alone, and the byte after it is kept: D6 20
// 78 gives "? x", with the space intact. FF FF gives two marks, one for each byte.
TEST(GbkToUtf8, DecodesDoubleBytesAndPassesAscii) {
    const struct {
        std::string gbk;
        const char* utf8;
    } cases[] = {
        {"PHOTOS 2024", "PHOTOS 2024"},
        {"\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},             // 中文
        {"ab\xCA\xFD\xBE\xDD  ", "ab\xE6\x95\xB0\xE6\x8D\xAE  "},      // ab数据
        {"\xA3\xC1", "\xEF\xBC\xA1"},                                  // full-width A
        {"A\xD6", "A?"},                                               // lead byte at the end
        {"\xD6 x", "? x"},                                             // lead byte before ASCII
        {"\xFF\xFF", "??"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(GbkToUtf8(Bytes(c.gbk)), c.utf8) << c.gbk;
}

// The overlong rows hold the value just below what their length may encode: E0 9F BF would be
// U+07FF, which fits in two bytes, and F0 8F BF BF would be U+FFFF, which fits in three. F4 90 80
// 80 would be U+110000, one past the last code point.
TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
    const struct {
        const char* bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain\r\n", true},
        {"\xC2\x80\xDF\xBF", true},
        {"\xE4\xB8\xAD\xE6\x96\x87", true},
        {"\xED\x9F\xBF\xEE\x80\x80", true},       // either side of the surrogates
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
        {"\xD6\xD0\xCE\xC4", false},                // GBK
        {"\x80", false},                               // lone continuation byte
        {"\xC0\xAF", false},                          // overlong
        {"\xE0\x9F\xBF", false},                     // overlong
        {"\xF0\x8F\xBF\xBF", false},                // overlong
        {"\xED\xA0\x80", false},                     // surrogate
        {"\xF4\x90\x80\x80", false},                // beyond U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE4\xB8", false},                          // cut off
        {"\xE4\x41\xAD", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(Bytes(c.bytes)), c.valid) << c.bytes;
}

// A high byte of a DOS page is one character; GBK takes two, and what does
// not decode is "?".
TEST(TextEncodingTest, CodePagesDecodeTheirOwnBytes) {
    struct Case {
        CodePage page;
        const char* bytes;
        const char* text;
    };
    // "\x9A" and "BER" are separate literals because a hex escape takes every hex digit that
    // follows, so B and E would join it. Byte 9A reads the same in both DOS pages; 9B is what
    // tells them apart.
    const Case cases[] = {
        {CodePage::k437, "\x9A" "BER", "ÜBER"},  {CodePage::k850, "\x9A" "BER", "ÜBER"},
        {CodePage::k437, "\x9B", "¢"},          {CodePage::k850, "\x9B", "ø"},
        {CodePage::k437, "\xE5", "σ"},          {CodePage::k936, "\xD6\xD0\xCE\xC4", "中文"},
        {CodePage::k936, "\xD6", "?"},          {CodePage::k936, "\xFF" "A", "?A"},
    };
    for (const auto& c : cases) EXPECT_EQ(CodePageToUtf8(c.page, Bytes(c.bytes)), c.text) << c.bytes;
}

TEST(TextEncodingTest, OemCodePageOfTheUsersLanguage) {
    // The region matters as well as the language: en_US and en_GB get different pages. In
    // "zh_TW:en" the first language of the list decides, and an empty setting falls back to 437.
    const std::pair<const char*, CodePage> cases[] = {
        {"zh_CN.UTF-8", CodePage::k936}, {"zh_TW:en", CodePage::k936}, {"", CodePage::k437},
        {"C.UTF-8", CodePage::k437},     {"en_US.UTF-8", CodePage::k437}, {"en_GB.UTF-8", CodePage::k850},
        {"de_DE.UTF-8", CodePage::k850},
    };
    for (auto [setting, page] : cases) EXPECT_EQ(OemCodePageForLanguage(setting), page) << setting;
    EXPECT_EQ(ParseCodePage("850"), CodePage::k850);
    // An unsupported number gives no page rather than a default one.
    EXPECT_EQ(ParseCodePage("1252"), std::nullopt);
}

}  // namespace
}  // namespace velmora::platform
