/*
 * Checks DecompressLznt1 against streams built token by token and against what test::CompressLznt1
 * writes. Chunk and CompressedChunk make the input, and Block makes the expected output, one full
 * block for each decoded chunk. Output buffers start filled with kUntouched, so comparing the
 * whole buffer also shows how far the decoder wrote. The parameterised suites take their rows from
 * tables of references, broken chunks and round trips.
 */
#include "fs/ntfs/lznt1.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/lznt1_writer.h"

namespace velmora {
namespace {

using Bytes = std::vector<uint8_t>;

// Must differ from 0, because a block the decoder zeroed has to be told apart from one it never
// reached.
constexpr uint8_t kUntouched = 0xEE;

// The low 12 bits of the header hold the body size minus 1, so a body must have 1 to 4096 bytes.
// Three stored bytes give 0x3002, written low byte first as 02 30; the top bit alone tells a
// compressed chunk from a stored one.
Bytes Chunk(const Bytes& body, bool compressed) {
    uint16_t header = static_cast<uint16_t>((compressed ? 0xB000 : 0x3000) | (body.size() - 1));
    Bytes chunk{static_cast<uint8_t>(header), static_cast<uint8_t>(header >> 8)};
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A compressed chunk's tokens: literals, or back-references given as the
// stored 16-bit value.
struct Token {
    bool reference;
    uint16_t value;
};
Token Literal(char c) { return {false, static_cast<uint8_t>(c)}; }
Token Reference(uint16_t stored) { return {true, stored}; }
std::vector<Token> Literals(std::string_view text) {
    std::vector<Token> tokens;
    for (char c : text) tokens.push_back(Literal(c));
    return tokens;
}
std::vector<Token> operator+(std::vector<Token> a, const std::vector<Token>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each group of up to eight tokens follows a flag byte whose bit n, lowest first, is set when
// token n is a reference. The tokens a, b, Reference(0x1007) become 04 61 62 07 10 under header
// 0xB004.
Bytes CompressedChunk(const std::vector<Token>& tokens) {
    Bytes body;
    // Kept as an index, since the push_back calls may move the body's storage while later tokens
    // still set bits in this byte.
    size_t flagAt = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i % 8 == 0) {
            flagAt = body.size();
            body.push_back(0);
        }
        if (tokens[i].reference) body[flagAt] = static_cast<uint8_t>(body[flagAt] | 1u << (i % 8));
        body.push_back(static_cast<uint8_t>(tokens[i].value));
        if (tokens[i].reference) body.push_back(static_cast<uint8_t>(tokens[i].value >> 8));
    }
    return Chunk(body, true);
}

Bytes Block(std::string_view prefix) {
    Bytes block(kLznt1ChunkBytes, 0);
    std::copy(prefix.begin(), prefix.end(), block.begin());
    return block;
}

Bytes Output(size_t size) { return Bytes(size, kUntouched); }

// --- chunks --------------------------------------------------------------------------

TEST(Lznt1, StoredChunkIsCopied) {
    Bytes data(kLznt1ChunkBytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    Bytes output = Output(2 * kLznt1ChunkBytes);
    EXPECT_EQ(DecompressLznt1(Chunk(data, false), output), kLznt1ChunkBytes);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), output.begin()));
    EXPECT_EQ(output[kLznt1ChunkBytes], kUntouched);
}

TEST(Lznt1, ShortStoredChunkFillsItsBlockWithZeros) {
    Bytes output = Output(kLznt1ChunkBytes);
    EXPECT_EQ(DecompressLznt1(Chunk({'a', 'b', 'c'}, false), output), kLznt1ChunkBytes);
    EXPECT_EQ(output, Block("abc"));
}

TEST(Lznt1, LiteralsSpanSeveralFlagBytes) {
    Bytes output = Output(kLznt1ChunkBytes);
    EXPECT_EQ(DecompressLznt1(CompressedChunk(Literals("0123456789")), output), kLznt1ChunkBytes);
    EXPECT_EQ(output, Block("0123456789"));
}

TEST(Lznt1, ChunksFollowOneBlockEach) {
    // The two zero bytes form a header of 0, which ends the stream: the chunk after them is valid
    // but must stay undecoded.
    Bytes input = Join({CompressedChunk(Literals("first")), Chunk({'s', 'e', 'c'}, false),
                        CompressedChunk(Literals("third")), Bytes{0, 0}, CompressedChunk(Literals("after end"))});
    Bytes output = Output(4 * kLznt1ChunkBytes);
    ASSERT_EQ(DecompressLznt1(input, output), 3 * kLznt1ChunkBytes);
    Bytes expected = Join({Block("first"), Block("sec"), Block("third"), Bytes(kLznt1ChunkBytes, kUntouched)});
    EXPECT_EQ(output, expected);
}

// --- back-references ---------------------------------------------------------------------

struct ReferenceCase {
    const char* what;
    std::vector<Token> tokens;
    std::string expected;  // the block's start; the rest is zeros
};

class Lznt1ReferenceTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(Lznt1ReferenceTest, ExpandsTheBlock) {
    Bytes output = Output(kLznt1ChunkBytes);
    EXPECT_EQ(DecompressLznt1(CompressedChunk(GetParam().tokens), output), kLznt1ChunkBytes);
    EXPECT_EQ(output, Block(GetParam().expected)) << GetParam().what;
}

const std::string kSixteen = "ABCDEFGHIJKLMNOP";

// The displacement gets more bits as the position in the block grows. After hello, 0x4001 means
// displacement 5 and length 4 and appends hell. After x, 0x0FFC means displacement 1 and length
// 4095, which fills the block exactly. After ab, 0x1007 copies 10 bytes from 2 back, so it has to
// read bytes the same copy has just written.
const ReferenceCase kReferenceCases[] = {
    // Displacement 1 + (value >> 12), length 3 + (value & 0xFFF) up to pos 16.
    {"at pos 16, 12 length bits", Literals(kSixteen) + std::vector{Reference(0xF000)}, kSixteen + "ABC"},
    // One more byte behind: 11 length bits, so 0x8000 is displacement 17,
    // where 12 bits would make it 9.
    {"at pos 17, 11 length bits", Literals(kSixteen + "Q") + std::vector{Reference(0x8000)}, kSixteen + "QABC"},
    {"at pos 17, longest length", Literals(kSixteen + "Q") + std::vector{Reference(0x07FF)},
     kSixteen + "Q" + std::string(2050, 'Q')},
    {"displacement exactly pos", Literals("hello") + std::vector{Reference(0x4001)}, "hellohell"},
    {"overlapping copy repeats", Literals("ab") + std::vector{Reference(0x1007)}, "abababababab"},
    {"copy ending exactly at 4096", Literals("x") + std::vector{Reference(0x0FFC)},
     std::string(kLznt1ChunkBytes, 'x')},
    {"tokens after a reference", Literals("ab") + std::vector{Reference(0x1000)} + Literals("yz"), "ababayz"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Lznt1ReferenceTest, ::testing::ValuesIn(kReferenceCases));

// --- invalid input --------------------------------------------------------------------------

struct InvalidCase {
    const char* what;
    Bytes chunk;
};

class Lznt1InvalidTest : public ::testing::TestWithParam<InvalidCase> {};

// The bad chunk's block becomes zeros and nothing after it is decoded.
TEST_P(Lznt1InvalidTest, ZeroesItsBlockAndStops) {
    Bytes input = Join({CompressedChunk(Literals("good")), GetParam().chunk, CompressedChunk(Literals("next"))});
    Bytes output = Output(3 * kLznt1ChunkBytes);
    // The failed block counts in the result, hence two blocks for one good chunk.
    EXPECT_EQ(DecompressLznt1(input, output), 2 * kLznt1ChunkBytes) << GetParam().what;
    // Bytes the bad chunk decoded before its error must be gone too: its block is all zeros, even
    // where literals such as abc came first.
    Bytes expected = Join({Block("good"), Bytes(kLznt1ChunkBytes, 0), Bytes(kLznt1ChunkBytes, kUntouched)});
    EXPECT_EQ(output, expected) << GetParam().what;
}

// Shortens the body and rewrites the header to match, so the chunk is still framed correctly and
// only its last token is incomplete. A chunk of 7 bytes cut by 1 gets 0xB003, a body of 4 bytes.
Bytes Cut(Bytes chunk, size_t drop) {
    chunk.resize(chunk.size() - drop);
    uint16_t header = static_cast<uint16_t>(0xB000 | (chunk.size() - 3));
    chunk[0] = static_cast<uint8_t>(header);
    chunk[1] = static_cast<uint8_t>(header >> 8);
    return chunk;
}

// The first four rows miss a limit by one: displacement 4 with 3 bytes behind, displacement 1 with
// none, a copy of 4096 bytes from pos 1, and a literal after a copy that has filled the block.
const InvalidCase kInvalidCases[] = {
    {"displacement beyond pos", CompressedChunk(Literals("abc") + std::vector{Reference(0x3000)})},
    {"reference at pos 0", CompressedChunk({Reference(0x0000)})},
    {"copy one past 4096", CompressedChunk(Literals("x") + std::vector{Reference(0x0FFD)})},
    {"literal past 4096", CompressedChunk(Literals("x") + std::vector{Reference(0x0FFC)} + Literals("y"))},
    {"reference cut off by the chunk end", Cut(CompressedChunk(Literals("ab") + std::vector{Reference(0x1000)}), 1)},
};

INSTANTIATE_TEST_SUITE_P(Cases, Lznt1InvalidTest, ::testing::ValuesIn(kInvalidCases));

TEST(Lznt1, HeaderPastTheInputEndsWithoutWriting) {
    Bytes last = CompressedChunk(Literals("never"));
    // Unlike Cut this leaves the header as it was, so it promises one byte more than the input
    // has. The chunk is then not started, and its block keeps the fill.
    last.resize(last.size() - 1);
    Bytes output = Output(2 * kLznt1ChunkBytes);
    EXPECT_EQ(DecompressLznt1(Join({CompressedChunk(Literals("good")), last}), output), kLznt1ChunkBytes);
    EXPECT_EQ(output, Join({Block("good"), Bytes(kLznt1ChunkBytes, kUntouched)}));
    EXPECT_EQ(DecompressLznt1(Bytes{0x05}, output), 0u);
}

TEST(Lznt1, OutputSmallerThanTheDataTakesWhatFits) {
    Bytes input = Join({CompressedChunk(Literals("one")), CompressedChunk(Literals("two"))});
    // The sizes end the output before the first byte, inside the first text, on a block boundary,
    // and two bytes into the second block, where only tw fits.
    for (size_t size : {size_t{0}, size_t{2}, kLznt1ChunkBytes, kLznt1ChunkBytes + 2}) {
        Bytes output = Output(size);
        EXPECT_EQ(DecompressLznt1(input, output), size);
        Bytes expected = Join({Block("one"), Block("two")});
        expected.resize(size);
        EXPECT_EQ(output, expected) << size;
    }
}

// --- round trips -----------------------------------------------------------------------------

struct RoundTripCase {
    const char* what;
    Bytes data;
    bool shrinks;
};

class Lznt1RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(Lznt1RoundTripTest, DecompressesWhatWasCompressed) {
    const Bytes& data = GetParam().data;
    Bytes input = test::CompressLznt1(data);
    if (GetParam().shrinks) {
        EXPECT_LT(input.size(), data.size() / 2) << GetParam().what;
    }
    // Rounds up, as a partly filled last block is still decoded to full length: 12388 bytes make 4
    // blocks, 16384 bytes.
    size_t blocks = (data.size() + kLznt1ChunkBytes - 1) / kLznt1ChunkBytes;
    Bytes output = Output(blocks * kLznt1ChunkBytes);
    ASSERT_EQ(DecompressLznt1(input, output), output.size()) << GetParam().what;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), output.begin())) << GetParam().what;
    EXPECT_TRUE(std::all_of(output.begin() + static_cast<ptrdiff_t>(data.size()), output.end(),
                            [](uint8_t b) { return b == 0; }));
}

Bytes RandomBytes(size_t n) {
    std::mt19937 random(1234);
    Bytes out(n);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random());
    return out;
}

Bytes Text(size_t n) {
    const std::string line = "The quick brown fox jumps over the lazy dog, line ";
    std::string text;
    for (int i = 0; text.size() < n; ++i) text += line + std::to_string(i) + "\n";
    return Bytes(text.begin(), text.begin() + static_cast<ptrdiff_t>(n));
}

// Mostly literals with a repeat here and there, so every split of a
// reference's bits is used.
Bytes SparseRepeats(size_t n) {
    Bytes out = RandomBytes(n);
    // The source at/3 starts at 33 for at 100 and ends before 73, short of the target; the gap
    // only widens, so copy_n never reads what it is writing. The bound on at keeps the last copy
    // inside out.
    for (size_t at = 100; at + 40 < n; at += 97) {
        std::copy_n(out.begin() + static_cast<ptrdiff_t>(at / 3), 40, out.begin() + static_cast<ptrdiff_t>(at));
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Data, Lznt1RoundTripTest,
                         ::testing::Values(RoundTripCase{"random", RandomBytes(3 * kLznt1ChunkBytes + 100), false},
                                           RoundTripCase{"zeros", Bytes(4 * kLznt1ChunkBytes, 0), true},
                                           RoundTripCase{"text", Text(3 * kLznt1ChunkBytes + 1000), true},
                                           RoundTripCase{"repeats far back", SparseRepeats(2 * kLznt1ChunkBytes),
                                                         false}));

}  // namespace
}  // namespace velmora
