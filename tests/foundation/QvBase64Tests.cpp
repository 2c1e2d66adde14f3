// The base64 coder against coreutils, in blocks of any size.

#include "foundation/QvBase64.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using mavrel::test::ReadFile;
using mavrel::test::ScopedTempDir;
using mavrel::test::WriteFile;

// The standard alphabet: a character's position is its six-bit value, which the table test uses as
// the expected result.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes in blocks whose sizes come from `random` (1 .. maxBlock); each call writes into a buffer
// of exactly the documented bound, so a longer write shows up under the address sanitizer.
std::string Encode(const std::string& data, std::mt19937& random, size_t maxBlock)
{
    base64_encodestate state;
    base64_init_encodestate(&state);
    std::string text;
    size_t offset = 0;
    while (offset < data.size()) {
        // Block sizes run from 1 to maxBlock and are clipped to what remains, so with maxBlock 1
        // every byte is its own call and the state must carry partial groups between calls.
        const size_t block = std::min(data.size() - offset, 1 + random() % maxBlock);
        // The bound is four characters per started group of three bytes: a 1-byte block gets 4,
        // and a 4-byte block gets 8.
        std::vector<char> out(4 * ((block + 2) / 3));
        const size_t written = base64_encode_block(data.data() + offset, block, out.data(), &state);
        EXPECT_LE(written, out.size());
        text.append(out.data(), written);
        offset += block;
    }
    // Closing writes the pending group with its padding, for example "Q==" after the "Y" of a lone
    // "a", so 3 characters suffice.
    std::vector<char> end(3);
    text.append(end.data(), base64_encode_blockend(end.data(), &state));
    return text;
}

std::string Decode(const std::string& text, std::mt19937& random, size_t maxBlock)
{
    base64_decodestate state;
    base64_init_decodestate(&state);
    std::string data;
    size_t offset = 0;
    while (offset < text.size()) {
        const size_t block = std::min(text.size() - offset, 1 + random() % maxBlock);
        // For example, a 5-character block gets room for 3 * 5 / 4 + 1 = 4 bytes.
        std::vector<char> out(3 * block / 4 + 1);
        const size_t written = base64_decode_block(text.data() + offset, block, out.data(), &state);
        EXPECT_LE(written, out.size());
        data.append(out.data(), written);
        offset += block;
    }
    return data;
}

std::string EncodeWhole(const std::string& data)
{
    // The fixed seed makes the block split repeatable, and a maxBlock past the length lets one
    // block cover the whole input.
    std::mt19937 random(1);
    return Encode(data, random, data.size() + 1);
}

std::string DecodeWhole(const std::string& text)
{
    std::mt19937 random(1);
    return Decode(text, random, text.size() + 1);
}

// Standard output of a shell command (the command itself is ours, never outside text).
std::string CommandOutput(const std::string& command)
{
    // popen runs the command through the shell; its exit status comes back from pclose, and any
    // non-zero status fails the test.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return {};
    }
    std::string output;
    char buffer[65536];
    size_t count = 0;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

std::string RandomBytes(std::mt19937& random, size_t size)
{
    std::string data(size, '\0');
    for (char& byte : data)
        byte = static_cast<char>(random() & 0xFF);
    return data;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    // getline drops each newline, so a line's size counts only its characters.
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

TEST(QvBase64, ShortTextsEncodeAndDecode)
{
    struct Case
    {
        std::string data;
        std::string text;
    };
    // The cases cover each padding shape (one trailing byte gives two "=", two bytes give one,
    // three give none), plus NUL and high bytes.
    const Case cases[] = {
        {"", ""},        {"a", "YQ=="},        {"ab", "YWI="},
        {"abc", "YWJj"}, {"abcd", "YWJjZA=="}, {std::string("\0\xff\x10", 3), "AP8Q"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(EncodeWhole(test.data), test.text);
        EXPECT_EQ(DecodeWhole(test.text), test.data);
    }
    // 60 bytes make one line of 80 characters, no newline.
    std::string line;
    // "xxx" encodes to "eHh4", so 20 groups are the expected 80 characters for 60 bytes.
    for (int group = 0; group < 20; ++group)
        line += "eHh4";
    EXPECT_EQ(EncodeWhole(std::string(60, 'x')), line);
}

TEST(QvBase64, DecoderSkipsEverythingOutsideTheAlphabet)
{
    EXPECT_EQ(DecodeWhole("YW\nJj"), "abc");
    EXPECT_EQ(DecodeWhole(" Y W\r\nJ\tj \n"), "abc");
    EXPECT_EQ(DecodeWhole(std::string("Y\x80W\xffJ\0j", 8)), "abc");
    // With each "=" skipped, the seven letters form one stream, so the bytes after the first "a"
    // come from letters that straddle the two encoded words.
    EXPECT_EQ(DecodeWhole("YQ==YWI="), "a\x06\x16"); // "=" is skipped, not an end mark
    EXPECT_EQ(DecodeWhole("YWJ"), "ab");             // a partial quantum yields its whole bytes
    // A single character holds only six bits, not enough for a whole byte.
    EXPECT_EQ(DecodeWhole("Y"), "");
}

TEST(QvBase64, ValueTablesCoverEveryInput)
{
    const std::string alphabet = kAlphabet;
    for (int byte = 0; byte < 256; ++byte) {
        const char character = static_cast<char>(byte);
        const size_t position = alphabet.find(character);
        // "=" maps to -2, every other byte outside the alphabet maps to -1, and an alphabet
        // character maps to its position.
        const int expected = character == '=' ? -2 : (position == std::string::npos ? -1 : static_cast<int>(position));
        EXPECT_EQ(base64_decode_value(character), expected) << "byte " << byte;
    }
    for (int value = 0; value < 64; ++value)
        EXPECT_EQ(base64_encode_value(value), alphabet[static_cast<size_t>(value)]);
    // Values outside 0..63, negative or large, encode as "=".
    for (int value : {-1, 64, 255, 1 << 20})
        EXPECT_EQ(base64_encode_value(value), '=');
}

TEST(QvBase64, ClosingTwiceDoesNotPadTwice)
{
    base64_encodestate state;
    base64_init_encodestate(&state);
    char out[8];
    EXPECT_EQ(base64_encode_block("a", 1, out, &state), 1u);
    // The closing writes "Q==" after the "Y" the block already emitted.
    EXPECT_EQ(base64_encode_blockend(out + 1, &state), 3u);
    EXPECT_EQ(std::string(out, 4), "YQ==");
    // Once closed, the state has nothing left, so a second close writes no padding.
    EXPECT_EQ(base64_encode_blockend(out, &state), 0u);
}

TEST(QvBase64, MatchesCoreutilsForEveryLengthUpTo1000)
{
    ScopedTempDir folder;
    std::mt19937 random(2024);
    std::vector<std::string> data;
    // Lengths 0 to 1000 hit each remainder modulo 3 many times; the zero-padded names keep file
    // and length paired.
    for (size_t length = 0; length <= 1000; ++length) {
        data.push_back(RandomBytes(random, length));
        char name[32];
        std::snprintf(name, sizeof name, "/len_%04zu", length);
        WriteFile(folder.path() + name, data.back());
    }
    // Each file's text next to it, in parallel batches (a thousand tool runs one after the other
    // would take seconds).
    CommandOutput("cd '" + folder.path() +
                  "' && ls | xargs -P 8 -n 64 sh -c "
                  "'for f; do base64 -w0 -- \"$f\" > \"$f.b64\" || exit 1; done' sh");

    // Each length is checked against the .b64 file base64 wrote beside it.
    for (size_t length = 0; length < data.size(); ++length) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        char name[32];
        std::snprintf(name, sizeof name, "/len_%04zu.b64", length);
        const std::string expected = ReadFile(folder.path() + name);
        // Every fourth length is fed one byte per call.
        const size_t maxBlock = length % 4 == 0 ? 1 : 1 + random() % 40;
        // The reference ran with -w0, so it has no line breaks, and the encoder must not add any
        // either.
        EXPECT_EQ(Encode(data[length], random, maxBlock), expected);
        // The decoder draws its own block sizes of 1 to 100, independent of how the text was
        // encoded.
        EXPECT_EQ(Decode(expected, random, 1 + random() % 100), data[length]);
    }
}

TEST(QvBase64, MatchesCoreutilsForOneMebibyte)
{
    ScopedTempDir folder;
    std::mt19937 random(77);
    const std::string data = RandomBytes(random, 1 << 20);
    WriteFile(folder / "block", data);

    const std::string expected = CommandOutput("base64 -w0 -- '" + folder / "block" + "'");
    // 1 << 20 = 1048576 bytes make 349526 started groups, so 1398104 characters with no line
    // breaks.
    EXPECT_EQ(expected.size(), 4u * ((data.size() + 2) / 3));
    EXPECT_EQ(Encode(data, random, 70000), expected);

    const std::string wrapped = CommandOutput("base64 -- '" + folder / "block" + "'");
    // Without -w, base64 wraps at 76 characters, so this input carries newlines for the decoder to
    // skip.
    EXPECT_EQ(Lines(wrapped).front().size(), 76u);
    EXPECT_EQ(Decode(wrapped, random, 100000), data);
}

} // namespace
