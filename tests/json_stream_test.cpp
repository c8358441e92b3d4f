#include "cli/json_stream.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::cli {
namespace {

std::string Streamed(const std::string& text) {
    rapidjson::StringBuffer buffer;
    JsonStream json(buffer);
    json.String(text);
    return {buffer.GetString(), buffer.GetSize()};
}

std::string Dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Strings from disks are any bytes: every short string over bytes that sit
// at the edges of UTF-8's ranges and of JSON's escapes must come out as the
// other commands' JSON writes it.
TEST(JsonStream, WritesStringsAsDumpJsonDoes) {
    const std::vector<uint8_t> edges = {0x00, 0x08, 0x0B, 0x1F, 0x22, 0x2F, 0x41, 0x5C, 0x7F, 0x80, 0x8F, 0x90,
                                        0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5};
    std::vector<std::string> texts = {"", "根目录/docs/a b.txt", "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
                                      "tab\there\r\n\f\b", "\xE4\xB8\xAD\xE6\x96", "a\xF0\x9F\x98"};
    for (int b = 0; b < 256; ++b) texts.emplace_back(1, static_cast<char>(b));
    for (uint8_t a : edges)
        for (uint8_t b : edges)
            for (uint8_t c : edges)
                for (uint8_t d : {0x41, 0x80, 0xBF, 0xC0})
                    texts.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
    // Long plain stretches are passed over eight bytes at a time: each odd
    // byte at each place of such a stretch.
    for (const char* odd : {"\x01", "\x1F", "\"", "\\", "\x7F", "\x80", "\xC3\xA9", "\xE0\x80", "\xFF"})
        for (size_t at = 0; at <= 16; ++at) texts.push_back(std::string(at, 'a') + odd + std::string(16 - at, 'b'));
    for (const std::string& text : texts) {
        ASSERT_EQ(Streamed(text), Dumped(text)) << testing::PrintToString(text);
        ASSERT_EQ(Streamed("long plain " + text), Dumped("long plain " + text)) << testing::PrintToString(text);
    }
}

TEST(JsonStream, WritesBuiltValuesAndTopValuesInTurn) {
    const Json value = {{"device", "/dev/sd\x01"},
                        {"counts", {0u, 18446744073709551615u, -5, true, false, nullptr}},
                        {"nested", {{"empty", Json::array()}, {"none", Json::object()}}}};
    rapidjson::StringBuffer buffer;
    JsonStream json(buffer);
    json.Value(value);
    buffer.Put('\n');
    json.NextValue();
    json.String("next");
    EXPECT_EQ(std::string(buffer.GetString(), buffer.GetSize()), Dumped(value) + "\n\"next\"");
}

}  // namespace
}  // namespace velmora::cli
