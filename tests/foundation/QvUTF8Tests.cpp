// UTF-8 cuts that never split a character, and the repair of invalid sequences.

#include "foundation/QvString.h"
#include "foundation/QvUTF8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CutCase
{
    const char* name;
    std::string text;
    size_t limit;
    size_t expected;
};

TEST(QvUTF8, CutNeverSplitsACharacter)
{
    const std::string ae = "\xC3\xA4";            // 2 bytes
    const std::string euro = "\xE2\x82\xAC";      // 3 bytes
    const std::string emoji = "\xF0\x9F\x8E\xAC"; // 4 bytes
    const CutCase cases[] = {
        {"fits", "abc", 3, 3},
        {"shorter", "ab", 5, 2},
        {"ascii cut", "abcdef", 4, 4},
        {"cut after a whole 2-byte char", "ab" + ae + "c", 4, 4},
        {"cut inside a 2-byte char", "abc" + ae, 4, 3},
        {"cut after byte 1 of 3", "ab" + euro, 3, 2},
        {"cut after byte 2 of 3", "ab" + euro, 4, 2},
        {"cut after byte 3 of 4", "a" + emoji, 4, 1},
        {"whole 4-byte char fits", "a" + emoji + "b", 5, 5},
        {"only a split char", euro, 2, 0},
        // Invalid bytes are kept as they are: no valid character to protect.
        {"stray continuation bytes", "ab\x80\x80\x80\x80", 4, 4},
        {"lead byte whose sequence ends early", "a\xE2\x82z", 2, 2},
        {"text ends inside the character", "a\xE2\x82", 2, 2},
    };
    for (const CutCase& testCase : cases)
        EXPECT_EQ(QvUTF8CutLength(testCase.text, testCase.limit), testCase.expected) << testCase.name;
}

// Text already cut by a buffer, or a file still being written: the end of what is there is a cut
// too, so a character begun there and not finished waits (or goes).
TEST(QvUTF8, CutOfATextThatGoesOnDropsAnUnfinishedCharacter)
{
    const std::string euro = "\xE2\x82\xAC";
    const std::string emoji = "\xF0\x9F\x8E\xAC";
    const CutCase cases[] = {
        {"ends after a whole character", "ab" + euro, 10, 5},
        {"ends after byte 2 of 3", "ab" + euro.substr(0, 2), 10, 2},
        {"ends after the lead of 4", "a" + emoji.substr(0, 1), 10, 1},
        {"ends after byte 3 of 4", "a" + emoji.substr(0, 3), 10, 1},
        {"cut inside before the end", "abc" + euro, 4, 3},
        {"only an unfinished character", euro.substr(0, 2), 10, 0},
        // Bytes that cannot begin or continue a character are no unfinished character.
        {"stray continuation at the end", "ab\x80", 10, 3},
        {"invalid lead at the end", "ab\xFF", 10, 3},
        {"lead followed by ASCII", "a\xE2z", 10, 3},
        {"empty", "", 10, 0},
    };
    for (const CutCase& testCase : cases)
        EXPECT_EQ(QvUTF8CutLength(testCase.text, testCase.limit, QvUTF8End::kGoesOn), testCase.expected)
            << testCase.name;
}

struct RepairCase
{
    const char* name;
    std::string text;
    std::string expected;
};

// Each invalid sequence (a bad lead byte with the continuation bytes that follow it) becomes one
// U+FFFD; valid characters around it are kept.
TEST(QvUTF8, RepairReplacesEachInvalidSequence)
{
    const std::string fffd = "\xEF\xBF\xBD";
    const RepairCase cases[] = {
        {"valid text unchanged", "Clip A001 \xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\xAC",
         "Clip A001 \xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\xAC"},
        {"Latin-1 byte from a card", "/media/CARD/Kl\xE4ppe.mov", "/media/CARD/Kl" + fffd + "ppe.mov"},
        {"stray continuation", "a\x80z", "a" + fffd + "z"},
        {"two stray continuations", "a\x80\xBFz", "a" + fffd + fffd + "z"},
        {"overlong slash", "a\xC0\xAFz", "a" + fffd + "z"},
        {"surrogate", "\xED\xA0\x80", fffd},
        {"past U+10FFFF", "\xF4\x90\x80\x80", fffd},
        {"truncated 3-byte char then ASCII", "\xE2\x82z", fffd + "z"},
        {"truncated at the end", "ab\xF0\x9F\x8E", "ab" + fffd},
        {"0xFF", "\xFF", fffd},
        {"empty", "", ""},
    };
    for (const RepairCase& testCase : cases) {
        const std::string repaired = QvUTF8Repaired(testCase.text);
        EXPECT_EQ(repaired, testCase.expected) << testCase.name;
        EXPECT_TRUE(QvStringIsValidUTF8(repaired)) << testCase.name;
    }
}

} // namespace
