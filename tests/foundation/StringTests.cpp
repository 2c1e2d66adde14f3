// Plain heap strings: copying, formatting, appending, searching, byte texts, identifiers and
// conversions.

#include "foundation/QvPacket.h"
#include "foundation/QvString.h"
#include "platform/BuildInfo.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <uuid/uuid.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

// Deleter so that results taken by HeapText are released with free(). The overloads called with
// true are held in unique_ptr<char[]> instead, so the two kinds of result are never released the
// same way.
struct FreeDeleter
{
    void operator()(char* text) const { free(text); }
};
using HeapText = std::unique_ptr<char, FreeDeleter>;

constexpr QvError kUnset = 12345; // proves that a function wrote its out-parameter

// True when `text` has the shape of `form`: '9' a digit, '_' a digit or a space, 'X' an upper-case
// hex digit, 'A' / 'a' an upper- / lower-case letter, anything else itself.
bool fitsForm(const std::string& text, const std::string& form)
{
    // Texts of different length can never fit, and this check lets the loop below read form[i] for
    // every index of text.
    if (text.size() != form.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        bool fits;
        // Each form character picks a class. For the form "4XXX" and the text "4A0F", '4' falls to
        // the default case and must equal itself, while 'X' accepts 'A', '0' and 'F'. Lower-case
        // hex digits fail 'X', so a lower-case UUID does not fit.
        switch (form[i]) {
        case '9':
            fits = c >= '0' && c <= '9';
            break;
        case '_':
            fits = c == ' ' || (c >= '0' && c <= '9');
            break;
        case 'X':
            fits = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
            break;
        case 'A':
            fits = c >= 'A' && c <= 'Z';
            break;
        case 'a':
            fits = c >= 'a' && c <= 'z';
            break;
        default:
            fits = c == form[i];
            break;
        }
        if (!fits)
            return false;
    }
    // Reached only when every position fit its class.
    return true;
}

// There are 61 characters: ten digits, 26 upper-case letters and the lower-case letters a to y.
// Lower-case z is left out, and the tests reject any identifier holding a character outside this
// set.
constexpr const char* kUniqueIDCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxy";

TEST(StringCopy, CopiesIntoMallocOrArrayBlocks)
{
    // Starting from kUnset shows that a successful call writes 0, rather than leaving the variable
    // untouched.
    QvError error = kUnset;
    HeapText copy(QvStringCopyString("offload", &error));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy.get(), "offload");
    EXPECT_EQ(error, 0);

    error = kUnset;
    // The overload taking true returns a block for delete[], hence unique_ptr<char[]> rather than
    // HeapText.
    std::unique_ptr<char[]> arrayCopy(QvStringCopyString("card A", true, &error));
    ASSERT_NE(arrayCopy, nullptr);
    EXPECT_STREQ(arrayCopy.get(), "card A");
    EXPECT_EQ(error, 0);

    // A null source gives null and -14 from both overloads.
    EXPECT_EQ(QvStringCopyString(nullptr, &error), nullptr);
    EXPECT_EQ(error, -14);
    EXPECT_EQ(QvStringCopyString(nullptr, true, &error), nullptr);
    EXPECT_EQ(error, -14);
    // Both the source and the out-parameter are null here: the result is still null, and nothing
    // is written through the missing pointer.
    EXPECT_EQ(QvStringCopyString(nullptr, nullptr), nullptr); // a null out-parameter is allowed
}

TEST(StringFormat, FormatsAndMeasures)
{
    QvError error = kUnset;
    // "%04d" pads 7 to four digits, giving "/media/card/0007_clip".
    HeapText text(QvStringCopyFormatString(&error, "%s/%04d_%s", "/media/card", 7, "clip"));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), "/media/card/0007_clip");
    EXPECT_EQ(error, 0);

    // Longer than any small fixed buffer: the length is measured first.
    const std::string longName(5000, 'x');
    HeapText longText(QvStringCopyFormatString(&error, "[%s]", longName.c_str()));
    ASSERT_NE(longText, nullptr);
    // The whole 5002-character text is compared, so a result cut at any buffer size fails.
    EXPECT_EQ(std::string(longText.get()), "[" + longName + "]");

    std::unique_ptr<char[]> arrayText(QvStringCopyFormatString(true, &error, "%d %s", 3, "Days"));
    ASSERT_NE(arrayText, nullptr);
    EXPECT_STREQ(arrayText.get(), "3 Days");

    // 42 under "%05d" becomes "00042", so "00042-ab" has 5 + 1 + 2 = 8 characters. The size leaves
    // out the terminator, as the empty case giving 0 shows.
    EXPECT_EQ(QvStringGetSizeForFormatString("%05d-%s", 42, "ab"), 8);
    EXPECT_EQ(QvStringGetSizeForFormatString("%s", ""), 0);
}

// The compiler's format checks reject a format that is not a literal; here that is the point.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
TEST(StringFormat, NullFormatIsRefused)
{
    // The copy returns null with -6, the size is negative, and the append returns -6 and leaves
    // the target null.
    const char* noFormat = nullptr;
    QvError error = kUnset;
    EXPECT_EQ(QvStringCopyFormatString(&error, noFormat), nullptr);
    EXPECT_EQ(error, -6);
    EXPECT_LT(QvStringGetSizeForFormatString(noFormat), 0);
    char* target = nullptr;
    EXPECT_EQ(QvStringAppendFormatString(&target, noFormat), -6);
    EXPECT_EQ(target, nullptr);
}
#pragma GCC diagnostic pop

TEST(StringAppend, GrowsTheTargetAndStartsFromNull)
{
    // The target begins null, so the first append must allocate a block rather than extend one.
    char* target = nullptr;
    ASSERT_EQ(QvStringAppendString(&target, "Job"), 0);
    // Appending the empty string succeeds and changes nothing. Formatting to empty text is refused
    // with -6, as the next test shows.
    ASSERT_EQ(QvStringAppendString(&target, ""), 0);
    ASSERT_EQ(QvStringAppendFormatString(&target, " %d of %d", 2, 10), 0);
    // Ownership passes to HeapText only after the last append, because each append may replace the
    // block that target points to.
    HeapText owner(target);
    EXPECT_STREQ(target, "Job 2 of 10");
}

TEST(StringAppend, FailuresLeaveTheTargetUnchanged)
{
    HeapText owner(QvStringCopyString("keep", nullptr));
    char* target = owner.get();

    // The append functions differ here: this append formats to the empty text and is refused with
    // -6, while QvStringAppendString with "" succeeds.
    EXPECT_EQ(QvStringAppendFormatString(&target, "%s", ""), -6); // formats to the empty text
    EXPECT_EQ(QvStringAppendString(&target, nullptr), -6);
    EXPECT_EQ(QvStringAppendString(nullptr, "x"), -6);
    EXPECT_EQ(QvStringAppendFormatString(nullptr, "%d", 1), -6);
    // The pointer itself is compared, not only its text, so a failed append may neither move nor
    // free the block.
    EXPECT_EQ(target, owner.get());
    EXPECT_STREQ(target, "keep");

    char* empty = nullptr;
    // A null target that would receive only empty text stays null, and no block is allocated.
    EXPECT_EQ(QvStringAppendFormatString(&empty, "%s", ""), -6);
    EXPECT_EQ(empty, nullptr);
}

// The appended text may be the target itself or a part of it. The block may move or be freed as
// it grows: the large case lies in a mapping of its own (beyond the allocator's 32 MiB limit for
// heap blocks), which moves on growing and leaves nothing behind to read.
TEST(StringAppend, TheTargetOrAPartOfItCanBeAppended)
{
    struct Case
    {
        std::string start;
        size_t offset; // where the appended text begins within the target
    };
    // size_t(40) << 20 is 41,943,040 bytes, larger than the limit named above.
    const std::string large(size_t(40) << 20, 'L');
    // Traces: offset 2 in "abcdef" appends "cdef", giving "abcdefcdef". Offset 6 points at the
    // terminator, so nothing is appended and the text stays "abcdef". The empty target appended to
    // itself stays empty.
    for (const Case& testCase : std::vector<Case>{{"", 0}, {"abc", 0}, {"abcdef", 2}, {"abcdef", 6}, {large, 0}}) {
        // Only the first ten characters go into the trace, so the 40 MiB case does not flood the
        // output.
        SCOPED_TRACE(testCase.start.substr(0, 10) + " at " + std::to_string(testCase.offset));
        char* target = QvStringCopyString(testCase.start.c_str(), nullptr);
        ASSERT_NE(target, nullptr);
        // The source lies inside the block being grown, so it must be read before the block can
        // move or be freed.
        ASSERT_EQ(QvStringAppendString(&target, target + testCase.offset), 0);
        HeapText owner(target);
        EXPECT_EQ(std::string(target), testCase.start + testCase.start.substr(testCase.offset));
    }

    // Formatting takes its arguments before the target grows.
    char* target = QvStringCopyString("ab", nullptr);
    // target is "ab" and target + 1 is "b", so "-%s-%s" adds "-ab-b", giving "ab-ab-b".
    ASSERT_EQ(QvStringAppendFormatString(&target, "-%s-%s", target, target + 1), 0);
    HeapText owner(target);
    EXPECT_STREQ(target, "ab-ab-b");
}

// One table for searching and replacing: the substring search must find every occurrence,
// including those that start inside a partial match ("aab" contains "ab").
struct SearchCase
{
    const char* text;
    const char* part;
    // True when part occurs anywhere in text. The empty part counts as contained, and as a prefix
    // too.
    bool contains;
    bool startsWith;
    const char* replaced; // replacing the first occurrence by "X"; null when not found
};

class StringSearch : public ::testing::TestWithParam<SearchCase>
{
};

// Each row checks the C-string and std::string forms of contains, then startsWith, then
// replacement of the first occurrence by "X".
TEST_P(StringSearch, ContainsStartsWithAndReplace)
{
    const SearchCase& c = GetParam();
    QvError error = kUnset;
    EXPECT_EQ(QvStringContainsString(c.text, c.part, &error), c.contains);
    EXPECT_EQ(error, 0);
    // The std::string overload takes no out-parameter and must agree with the C-string form.
    EXPECT_EQ(QvStringContainsString(std::string(c.text), std::string(c.part)), c.contains);
    error = kUnset;
    EXPECT_EQ(QvStringStartsWithString(c.text, c.part, &error), c.startsWith);
    EXPECT_EQ(error, 0);

    error = kUnset;
    HeapText replaced(QvStringReplaceStringWithString(c.text, c.part, "X", &error));
    // A null expected text means part is absent. The replacement then gives null with -34.
    if (c.replaced == nullptr) {
        EXPECT_EQ(replaced, nullptr);
        EXPECT_EQ(error, -34);
    } else {
        ASSERT_NE(replaced, nullptr);
        EXPECT_STREQ(replaced.get(), c.replaced);
        EXPECT_EQ(error, 0);
    }
}

// "aab"/"ab" fails at index 0 and matches at 1, giving "aX". "ababac"/"abac" matches "aba" at 0,
// fails on the fourth character and must restart at 2, giving "abX". "abab" has only its first
// "ab" replaced, giving "Xab". An empty part is found at 0, so "X" goes in front. The "Grüße"
// match spans multibyte characters.
INSTANTIATE_TEST_SUITE_P(
    Table, StringSearch,
    ::testing::Values(SearchCase{"aab", "ab", true, false, "aX"}, SearchCase{"abab", "ab", true, true, "Xab"},
                      SearchCase{"aaab", "aab", true, false, "aX"}, SearchCase{"ababac", "abac", true, false, "abX"},
                      SearchCase{"abcdef", "cd", true, false, "abXef"},
                      SearchCase{"abcdef", "ef", true, false, "abcdX"},
                      SearchCase{"abc", "abcd", false, false, nullptr}, SearchCase{"abc", "abd", false, false, nullptr},
                      SearchCase{"abc", "", true, true, "Xabc"}, SearchCase{"", "a", false, false, nullptr},
                      SearchCase{"Grüße", "üß", true, false, "GrXe"}));

TEST(StringSearchNull, NullArgumentsGiveMinus6)
{
    const char* none = nullptr;
    // Text and part are each null in turn. All three functions then give false or null with -6.
    for (const auto& [text, part] : {std::pair{none, "a"}, std::pair{"a", none}}) {
        QvError error = kUnset;
        EXPECT_FALSE(QvStringContainsString(text, part, &error));
        EXPECT_EQ(error, -6);
        error = kUnset;
        EXPECT_FALSE(QvStringStartsWithString(text, part, &error));
        EXPECT_EQ(error, -6);
        error = kUnset;
        EXPECT_EQ(QvStringReplaceStringWithString(text, part, "X", &error), nullptr);
        EXPECT_EQ(error, -6);
    }
    QvError error = kUnset;
    // A null replacement is refused with -6 even though "b" does occur in "abc".
    EXPECT_EQ(QvStringReplaceStringWithString("abc", "b", nullptr, &error), nullptr);
    EXPECT_EQ(error, -6);
}

TEST(StringByteSize, TextsAtEveryUnitAndBeyond32BitHundredths)
{
    const struct
    {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.00 B"},
        {1023, "1023.00 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {1073741824, "1.00 GB"},
        {1610612736, "1.50 GB"},
        {6047313952768, "5632.00 GB"},         // 5.5 TiB
        {28147497671065600, "26214400.00 GB"}, // 25 PiB: hundredths no longer fit 32 bits
        {UINT64_MAX, "17179869184.00 GB"},
    };
    // Units step at each 1024: 1023 stays in bytes, 1024 becomes 1.00 KB, and 1536 / 1024 gives
    // 1.50 KB. 1048575 reads 1024.00 KB rather than 1.00 MB, because the unit follows the byte
    // count before the number is rounded. GB is the largest unit, so UINT64_MAX is about 2^64 /
    // 2^30, which rounds to 17179869184.00 GB.
    for (const auto& c : cases) {
        QvError error = kUnset;
        HeapText text(QvStringCreateByteConvertedString(c.bytes, &error));
        ASSERT_NE(text, nullptr) << c.bytes;
        EXPECT_STREQ(text.get(), c.text) << c.bytes;
        EXPECT_EQ(error, 0);
        // The NSString form must give the same text for every row.
        EXPECT_EQ(QvStringGetByteConvertedNSString(c.bytes), c.text);
    }
}

TEST(StringUniqueID, ThirtyTwoCharactersWithoutZ)
{
    std::set<std::string> seen;
    // 200 draws. Each must have 32 characters, all from the allowed set, and none may repeat
    // within this run.
    for (int i = 0; i < 200; ++i) {
        QvError error = kUnset;
        HeapText id(QvStringCreateUniqueID(&error));
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(strlen(id.get()), 32u);
        // strspn reaches 32 only if every character is in kUniqueIDCharacters, so a 'z' or any
        // punctuation fails.
        EXPECT_EQ(strspn(id.get(), kUniqueIDCharacters), 32u) << id.get();
        EXPECT_TRUE(seen.insert(id.get()).second) << id.get();
    }
}

TEST(StringUUID, UpperCaseFormThatRoundTrips)
{
    QvError error = kUnset;
    HeapText first(QvStringCreateUUID(&error));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(error, 0);
    // 36 characters of UUID text plus the terminator.
    char second[37];
    ASSERT_EQ(QvStringSetUUID(second), 0);

    // The heap result and the caller's buffer go through the same checks.
    for (const char* text : {static_cast<const char*>(first.get()), static_cast<const char*>(second)}) {
        // Random (version 4) of the standard variant.
        EXPECT_TRUE(fitsForm(text, "XXXXXXXX-XXXX-4XXX-XXXX-XXXXXXXXXXXX")) << text;
        // Index 19 is the first character of the fourth group, which must be 8, 9, A or B.
        EXPECT_NE(strchr("89AB", text[19]), nullptr) << text;
        uuid_t parsed;
        // Parsing with libuuid and writing the UUID back in upper case must reproduce the text
        // exactly, so any other case or layout fails.
        ASSERT_EQ(uuid_parse(text, parsed), 0) << text;
        char again[37];
        uuid_unparse_upper(parsed, again);
        EXPECT_STREQ(again, text);
    }
    // Two separate draws must differ.
    EXPECT_STRNE(first.get(), second);
    EXPECT_EQ(QvStringSetUUID(nullptr), -6);
}

TEST(StringBuildTexts, VersionDateTimeAndHash)
{
    // The raw version text equals QvBuildVersionText() in both its C-string and NSString forms.
    EXPECT_STREQ(QvStringGetRawBuildVersionString(), QvBuildVersionText());
    EXPECT_EQ(QvStringGetRawBuildVersionNSString(), QvBuildVersionText());
    // Only the program links a build stamp; a binary without one says so rather than showing nothing.
    EXPECT_EQ(QvStringGetBuildDateNSString(), "unknown");
    EXPECT_EQ(QvStringGetBuildTimeNSString(), "unknown");
    // Without a stamp the library hash reads "xxxx".
    EXPECT_EQ(QvStringGetRawLibraryHashNSString(), "xxxx");
}

TEST(StringConversion, OnlyValidUTF8BecomesAString)
{
    const struct
    {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},
        {"A001C003_230101_R1AB.mxf", true},
        {"Grüße \xE2\x82\xAC \xF0\x9F\x8E\xA5", true}, // two-, three- and four-byte forms
        {"\xC3\x28", false},                           // bad continuation byte
        {"\xC3", false},                               // cut off
        {"\xC0\xAF", false},                           // overlong "/"
        {"\xE0\x80\xAF", false},                       // overlong "/"
        {"\xED\xA0\x80", false},                       // surrogate
        {"\xF4\x90\x80\x80", false},                   // past U+10FFFF
        {"\xFF", false},
    };
    // An empty input is valid, so an empty result alone does not show failure; the error tells the
    // two apart. Invalid input gives -6 and an empty string, never a partly converted one.
    for (const auto& c : cases) {
        QvError error = kUnset;
        const std::string result = QvStringCreateCFString(c.text, &error);
        EXPECT_EQ(error, c.valid ? 0 : -6) << c.text;
        EXPECT_EQ(result, c.valid ? std::string(c.text) : std::string()) << c.text;
    }
    QvError error = kUnset;
    // A null input gives "" and -6.
    EXPECT_EQ(QvStringCreateCFString(nullptr, &error), "");
    EXPECT_EQ(error, -6);
}

TEST(StringConversion, StringToHeapStringRefusesEmbeddedNul)
{
    QvError error = kUnset;
    HeapText copy(QvStringCreateString(std::string("clip.mov"), &error));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy.get(), "clip.mov");
    EXPECT_EQ(error, 0);

    // The C string would silently end at the NUL: a different, shorter path.
    error = kUnset;
    // The std::string holds 10 bytes, with the NUL at index 8.
    EXPECT_EQ(QvStringCreateString(std::string("/media/a\0b", 10), &error), nullptr);
    EXPECT_EQ(error, -6);
}

TEST(StringConversion, PathBecomesAbsolute)
{
    mavrel::test::ScopedTempDir folder;
    // getcwd with a null buffer returns a malloc block, so it is released through HeapText.
    char* previous = getcwd(nullptr, 0);
    ASSERT_NE(previous, nullptr);
    HeapText previousOwner(previous);
    // All three conversions run while the temporary folder is the working directory. The previous
    // directory is restored before any result is asserted, so a failing check cannot leave the
    // process in a folder that is about to be removed.
    ASSERT_EQ(chdir(folder.path().c_str()), 0);

    QvError error = kUnset;
    // A relative path is joined to the current directory, and the file need not exist.
    HeapText relative(QvStringCreateStringFromPath("Reports/job.pdf", &error));
    HeapText absolute(QvStringCreateStringFromPath("/media/card/DCIM", nullptr));
    QvError emptyError = kUnset;
    // Held as a raw pointer because the expected result is null, with -22.
    char* empty = QvStringCreateStringFromPath("", &emptyError);
    ASSERT_EQ(chdir(previous), 0);

    ASSERT_NE(relative, nullptr);
    EXPECT_EQ(std::string(relative.get()), folder.path() + "/Reports/job.pdf");
    EXPECT_EQ(error, 0);
    ASSERT_NE(absolute, nullptr);
    EXPECT_STREQ(absolute.get(), "/media/card/DCIM");
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(emptyError, -22);

    const std::string longPath = "/" + std::string(3000, 'p'); // no 1,023-byte limit
    HeapText longCopy(QvStringCreateStringFromPath(longPath, nullptr));
    ASSERT_NE(longCopy, nullptr);
    EXPECT_EQ(std::string(longCopy.get()), longPath);
}

TEST(StringConversion, FourCharacterCodeMostSignificantByteFirst)
{
    QvError error = kUnset;
    // Reading the bytes 0x61, 0x76, 0x63 and 0x31 from the most significant down gives 'a', 'v',
    // 'c' and '1'.
    HeapText code(QvStringCreateString(0x61766331u, &error)); // 'avc1'
    ASSERT_NE(code, nullptr);
    EXPECT_STREQ(code.get(), "avc1");
    EXPECT_EQ(error, 0);
}

TEST(StringConversion, TextOfAPayload)
{
    QvPayloadRec* text = QvPayloadCreate(kQvDataTypePath, nullptr);
    QvPayloadRec* number = QvPayloadCreate(kQvDataTypeInteger, nullptr);
    QvPayloadRec* empty = QvPayloadCreate(kQvDataTypeString, nullptr);
    QvPayloadRec* unterminated = QvPayloadCreate(kQvDataTypeString, nullptr);
    ASSERT_TRUE(text && number && empty && unterminated);
    const std::string longPath = "/media/card/" + std::string(40, 'd'); // held outside the payload
    ASSERT_EQ(QvPayloadSetStringData(text, longPath.c_str()), 0);
    ASSERT_EQ(QvPayloadSetIntegerData(number, 7), 0);
    const std::string raw(20, 'r'); // raw bytes without a terminator
    ASSERT_EQ(QvPayloadSetData(unterminated, raw.data(), raw.size()), 0);

    QvError error = kUnset;
    EXPECT_EQ(stringFromPayload(text, &error), longPath);
    EXPECT_EQ(error, 0);
    // The 20-byte payload has no terminator and comes back as exactly 20 characters, so the
    // payload's length bounds the read.
    EXPECT_EQ(stringFromPayload(unterminated, &error), raw);
    EXPECT_EQ(error, 0);
    // An integer payload, a string payload that was never set, and a null payload each give ""
    // with -14.
    for (QvPayloadRec* payload : {number, empty, static_cast<QvPayloadRec*>(nullptr)}) {
        error = kUnset;
        EXPECT_EQ(stringFromPayload(payload, &error), "");
        EXPECT_EQ(error, -14);
    }
    for (QvPayloadRec* payload : {text, number, empty, unterminated})
        QvPayloadDestroyPayload(payload);
}

TEST(StringArray, ElementAtIndex)
{
    const std::vector<std::string> array{"DCIM", ""};
    QvError error = kUnset;
    EXPECT_EQ(stringObjectAtIndex(array, 0, &error), "DCIM");
    EXPECT_EQ(error, 0);
    // An empty element gives "" with 2029, while the out-of-range index 2 gives "" with -23. Only
    // the error tells them apart.
    EXPECT_EQ(stringObjectAtIndex(array, 1, &error), "");
    EXPECT_EQ(error, 2029);
    EXPECT_EQ(stringObjectAtIndex(array, 2, &error), "");
    EXPECT_EQ(error, -23);
}

TEST(StringSplit, RemoveBeforeFirstAndAfterLast)
{
    const struct
    {
        const char* text;
        const char* separator;
        const char* afterFirst;
        QvError afterFirstError;
        const char* beforeLast;
        QvError beforeLastError;
    } cases[] = {
        {"a/b/c", "/", "b/c", 0, "a/b", 0},
        {"abc", "/", "abc", 0, "abc", 0},
        {"", "/", "", 0, "", 0},
        {"a/b", "", "a/b", 0, "a/b", 0},
        {"Offload_2", "_", "2", 0, "Offload", 0},
        {"a::b::c", "::", "b::c", 0, "a::b", 0},
        // An empty piece stops the joining: the text so far comes back with 2029.
        {"a//c", "/", "", 2029, "a", 2029},
        {"a/b//c/d", "/", "b", 2029, "a/b", 2029},
    };
    // "a/b/c" gives "b/c" after the first "/" and "a/b" before the last. A text without the
    // separator, or an empty separator, comes back whole. For "a/b//c/d" the pieces are a, b, "",
    // c and d: joining from b stops at the empty piece, giving "b", and the before-last side gives
    // "a/b", both with 2029.
    for (const auto& c : cases) {
        QvError error = kUnset;
        EXPECT_EQ(removeAllBeforeFirstString(c.text, c.separator, &error), c.afterFirst) << c.text;
        EXPECT_EQ(error, c.afterFirstError) << c.text;
        error = kUnset;
        EXPECT_EQ(removeAllAfterLastString(c.text, c.separator, &error), c.beforeLast) << c.text;
        EXPECT_EQ(error, c.beforeLastError) << c.text;

        error = kUnset;
        // The C-string form returns a heap copy with the same text and error as the std::string
        // form.
        HeapText plain(RemoveAllAfterLastString(c.text, c.separator, &error));
        ASSERT_NE(plain, nullptr) << c.text;
        EXPECT_STREQ(plain.get(), c.beforeLast);
        EXPECT_EQ(error, c.beforeLastError) << c.text;
    }
    QvError error = kUnset;
    // Either a null text or a null separator gives null with -6.
    EXPECT_EQ(RemoveAllAfterLastString(nullptr, "/", &error), nullptr);
    EXPECT_EQ(error, -6);
    EXPECT_EQ(RemoveAllAfterLastString("a/b", nullptr, &error), nullptr);
    EXPECT_EQ(error, -6);
}

// Identifiers name clip metadata and thumbnail files of concurrent jobs: a repeat overwrites files.
TEST(UniqueIDConcurrency, EightThreadsDrawDistinctIdentifiers)
{
    // 8 × 12,500 = 100,000 identifiers.
    constexpr int kThreads = 8;
    constexpr int kPerThread = 12500;
    // Each thread writes only to its own inner vector, so the collection needs no lock.
    std::vector<std::vector<std::string>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&drawn, t] {
            drawn[t].reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i) {
                HeapText id(QvStringCreateUniqueID(nullptr));
                // A null result is stored as "" so that the size check below fails for it.
                drawn[t].emplace_back(id ? id.get() : "");
            }
        });
    for (auto& thread : threads)
        thread.join();

    std::set<std::string> all;
    for (const auto& list : drawn)
        for (const std::string& id : list) {
            ASSERT_EQ(id.size(), 32u);
            ASSERT_EQ(id.find_first_not_of(kUniqueIDCharacters), std::string::npos) << id;
            all.insert(id);
        }
    // The set reaches 100,000 entries only if no two identifiers are the same.
    EXPECT_EQ(all.size(), size_t{kThreads} * kPerThread);
}

} // namespace
