// Names from cards stored as text and brought back as their bytes.

#include "foundation/QvStoredText.h"

#include "platform/QvPlistCodec.h"
#include "platform/QvPlistValue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

struct StoredCase
{
    const char* name;
    std::string bytes;
    std::string text; // the stored text
};

// Every name a card may hold comes out as text an XML property list takes, and its bytes come back
// from the text and its companion.
TEST(QvStoredText, NamesStoreAsTextAndComeBackAsBytes)
{
    const StoredCase cases[] = {
        {"plain", "/media/CARD/A001C001.mov", "/media/CARD/A001C001.mov"},
        {"valid multi-byte", "/m/Kl\xC3\xA4ppe \xF0\x9F\x8E\xAC", "/m/Kl\xC3\xA4ppe \xF0\x9F\x8E\xAC"},
        {"TAB, LF and CR are text", "a\tb\nc\rd", "a\tb\nc\rd"},
        {"0xFF",
         "/m/A001\xFF"
         "C001.mov",
         "/m/A001" + kFFFD + "C001.mov"},
        {"lone continuation", "/m/clip\x80.mov", "/m/clip" + kFFFD + ".mov"},
        {"overlong slash", "/m/DIR\xC0\xAF", "/m/DIR" + kFFFD},
        {"control character",
         "/m/a\x01"
         "b",
         "/m/a" + kFFFD + "b"},
        {"U+FFFF", "/m/a\xEF\xBF\xBF", "/m/a" + kFFFD},
        {"U+FFFE beside U+FFFD", "\xEF\xBF\xBE\xEF\xBF\xBD", kFFFD + kFFFD},
    };
    for (const StoredCase& testCase : cases) {
        const std::string text = QvStoredText(testCase.bytes);
        EXPECT_EQ(text, testCase.text) << testCase.name;
        std::string xml;
        std::string problem;
        EXPECT_TRUE(QvPlistWriteXml(QvPlistValue::MakeString(text), xml, &problem)) << testCase.name << ": " << problem;

        const std::string raw = QvStoredRawBytes(testCase.bytes);
        EXPECT_EQ(raw.empty(), text == testCase.bytes) << testCase.name;
        EXPECT_EQ(QvStoredBytes(text, raw), testCase.bytes) << testCase.name;
    }
}

// A companion is used only when it is whole and stands for the text beside it (and, for a name,
// holds no NUL); otherwise the text is all there is.
TEST(QvStoredText, CompanionThatDoesNotFitTheTextIsIgnored)
{
    const std::string bytes = "/m/A001\xFF.mov";
    const std::string text = QvStoredText(bytes);
    const std::string raw = QvStoredRawBytes(bytes);
    struct Case
    {
        const char* name;
        std::string text;
        std::string raw;
    } cases[] = {
        {"no companion", text, ""},
        {"another name's bytes", QvStoredText("/m/B002\xFF.mov"), raw},
        {"text edited by hand", "/m/A001.mov", raw},
        {"cut short", text, raw.substr(0, raw.size() - 4)},
        {"not base64", text, std::string(raw.size(), '!')},
        {"bytes with NUL", QvStoredText(std::string("a\0\xFF", 3)), QvStoredRawBytes(std::string("a\0\xFF", 3))},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(QvStoredBytes(testCase.text, testCase.raw), testCase.text) << testCase.name;
    // A value from a clip's header may hold NUL (a codec's code): its bytes are whole.
    const std::string code("\0\x01\x02\x03", 4);
    EXPECT_EQ(QvStoredValueBytes(QvStoredText(code), QvStoredRawBytes(code)), code);
    EXPECT_EQ(QvStoredValueBytes("other", QvStoredRawBytes(code)), "other");
}

} // namespace
