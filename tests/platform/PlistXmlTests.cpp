// The XML form we write, what the writer refuses, and what the reader refuses.

#include "platform/PlistTestSupport.h"
#include "platform/QvPlistCodec.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace mavrel::test;

namespace {

// Reads the whole string as one property list; `problem` defaults to null for tests that look only
// at the result.
QvPlistValue Read(const std::string& document, std::string* problem = nullptr)
{
    return QvPlistRead(document.data(), document.size(), problem);
}

// Wraps a body in the same XML declaration, DOCTYPE and plist element the writer emits, so written
// output compares as one string and reader cases give only the inner value.
std::string Document(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "</plist>\n";
}

} // namespace

// Pins the writer's output byte for byte: one tab per level, keys in insertion order, markup
// characters escaped, and fixed spellings for special reals.
TEST(PlistXml, WrittenFormIsExact)
{
    QvPlistValue root = QvPlistValue::MakeDictionary();
    QvPlistDictionary& d = *root.dictionary();
    d.add("text", QvPlistValue::MakeString("a&b<c>d"));
    d.add("signed", QvPlistValue::MakeInteger(-42));
    d.add("unsigned", QvPlistValue::MakeUnsignedInteger(18446744073709551615u));
    // 0.1 has no exact double, so it is written with 17 significant digits, which read back to the
    // same bits; 3.0 is written as a plain 3 below.
    d.add("real", QvPlistValue::MakeReal(0.1));
    d.add("whole real", QvPlistValue::MakeReal(3.0));
    d.add("nan", QvPlistValue::MakeReal(std::numeric_limits<double>::quiet_NaN()));
    d.add("infinities", QvPlistValue::MakeArray());
    d.get("infinities").array()->append(QvPlistValue::MakeReal(std::numeric_limits<double>::infinity()));
    d.get("infinities").array()->append(QvPlistValue::MakeReal(-std::numeric_limits<double>::infinity()));
    d.add("yes", QvPlistValue::MakeBoolean(true));
    d.add("no", QvPlistValue::MakeBoolean(false));
    // Sub-second parts are lost in XML, as in every XML property list.
    d.add("date", QvPlistValue::MakeDate({1700000000.75}));
    // 60 bytes of 0xFF encode to 80 base64 characters, all '/', because every three 0xFF bytes
    // give four '/'. The writer breaks them into a line of 72 and a line of 8, each after one tab.
    d.add("data", QvPlistValue::MakeData(QvPlistData(60, 0xFF)));
    // An empty container is written as a self-closing element.
    d.add("empty", QvPlistValue::MakeDictionary());

    std::string written;
    ASSERT_TRUE(QvPlistWriteXml(root, written));
    const std::string base64Line(72, '/');
    EXPECT_EQ(written, Document("<dict>\n"
                                "\t<key>text</key>\n\t<string>a&amp;b&lt;c&gt;d</string>\n"
                                "\t<key>signed</key>\n\t<integer>-42</integer>\n"
                                "\t<key>unsigned</key>\n\t<integer>18446744073709551615</integer>\n"
                                "\t<key>real</key>\n\t<real>0.10000000000000001</real>\n"
                                "\t<key>whole real</key>\n\t<real>3</real>\n"
                                "\t<key>nan</key>\n\t<real>nan</real>\n"
                                "\t<key>infinities</key>\n\t<array>\n"
                                "\t\t<real>+infinity</real>\n\t\t<real>-infinity</real>\n\t</array>\n"
                                "\t<key>yes</key>\n\t<true/>\n"
                                "\t<key>no</key>\n\t<false/>\n"
                                "\t<key>date</key>\n\t<date>2023-11-14T22:13:20Z</date>\n"
                                "\t<key>data</key>\n\t<data>\n"
                                "\t" +
                                base64Line + "\n\t" + std::string(8, '/') +
                                "\n"
                                "\t</data>\n"
                                "\t<key>empty</key>\n\t<dict/>\n"
                                "</dict>\n"));
}

// Base64 lines are the only written lines without '<', so each is measured with its indentation.
// At 80 levels the tabs alone would pass 76, so the writer has to keep data lines short however
// deep they sit.
TEST(PlistXml, DataLinesStayWithin76CharactersAndReadBack)
{
    QvPlistData bytes;
    // The cast wraps i * 7 modulo 256, so the 1000 bytes cover a varied mix of values.
    for (int i = 0; i < 1000; ++i)
        bytes.push_back(static_cast<uint8_t>(i * 7));
    for (int levels : {0, 1, 5, 40, 80}) {
        const QvPlistValue value = NestedArrays(levels, QvPlistValue::MakeData(bytes));
        std::string written;
        ASSERT_TRUE(QvPlistWriteXml(value, written)) << levels;
        std::istringstream lines(written);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.find('<') == std::string::npos) {
                EXPECT_LE(line.size(), 76u) << levels;
            }
        }
        // The value must also survive the round trip, so the reader has to skip whatever
        // whitespace the writer put inside data.
        EXPECT_TRUE(Read(written) == value) << levels;
    }
}

// Every refused value must make the writer return false and leave the output string exactly as it
// was, so a failed write never leaves a partial document.
TEST(PlistXml, WriterRefusesWhatCannotBeReadBack)
{
    QvPlistValue holdsNone = QvPlistValue::MakeArray();
    holdsNone.array()->append(QvPlistValue());
    QvPlistValue badKey = QvPlistValue::MakeDictionary();
    // A key is checked the same way as a string value, so a control character there is also
    // refused.
    badKey.dictionary()->add("\x01", QvPlistValue::MakeInteger(1));
    std::vector<std::pair<const char*, QvPlistValue>> cases;
    cases.emplace_back("control character", QvPlistValue::MakeString("a\x01"
                                                                     "b"));
    cases.emplace_back("NUL character", QvPlistValue::MakeString(std::string("a\0b", 3)));
    cases.emplace_back("bytes that are not UTF-8", QvPlistValue::MakeString("\xC3\x28"));
    cases.emplace_back("cut UTF-8 sequence", QvPlistValue::MakeString("\xE2\x82"));
    cases.emplace_back("overlong form", QvPlistValue::MakeString("\xC0\xAF"));
    cases.emplace_back("surrogate", QvPlistValue::MakeString("\xED\xA0\x80"));
    cases.emplace_back("U+FFFE", QvPlistValue::MakeString("\xEF\xBF\xBE"));
    cases.emplace_back("key with a control character", badKey);
    cases.emplace_back("date before year 1", QvPlistValue::MakeDate({-62135596801.0}));
    cases.emplace_back("date after 9999", QvPlistValue::MakeDate({253402300800.0}));
    cases.emplace_back("date NaN", QvPlistValue::MakeDate({std::numeric_limits<double>::quiet_NaN()}));
    // The depth limit is 256 containers: 257 nested arrays are refused here, and 256 pass below.
    cases.emplace_back("257 levels", NestedArrays(257, QvPlistValue::MakeInteger(1)));
    // An empty handle is refused both inside an array and as the root.
    cases.emplace_back("empty handle inside", holdsNone);
    cases.emplace_back("empty handle", QvPlistValue());
    for (const auto& [name, value] : cases) {
        std::string out = "untouched";
        EXPECT_FALSE(QvPlistWriteXml(value, out)) << name;
        EXPECT_EQ(out, "untouched") << name;
    }
    // The edges that are still fine.
    std::string out;
    // Each call below overwrites `out`; only the return value matters here.
    EXPECT_TRUE(QvPlistWriteXml(NestedArrays(256, QvPlistValue::MakeInteger(1)), out));
    // These two dates are the outermost ones accepted, and one second further out on either side
    // is refused above.
    EXPECT_TRUE(QvPlistWriteXml(QvPlistValue::MakeDate({-62135596800.0}), out));
    EXPECT_TRUE(QvPlistWriteXml(QvPlistValue::MakeDate({253402300799.0}), out));
    // Valid multibyte sequences beside the refused forms are still written.
    EXPECT_TRUE(QvPlistWriteXml(QvPlistValue::MakeString("\x7F\xC2\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF"), out));
}

// Covers the integer range edges (2^63 no longer fits signed and so reads as unsigned), signs and
// blanks around digits, reals given without a point, base64 with blanks inside, CDATA and
// character references.
TEST(PlistXml, ReaderTakesValuesAtTheirEdges)
{
    const struct
    {
        const char* body;
        QvPlistValue expected;
    } cases[] = {
        {"<integer>-9223372036854775808</integer>", QvPlistValue::MakeInteger(INT64_MIN)},
        {"<integer>9223372036854775807</integer>", QvPlistValue::MakeInteger(INT64_MAX)},
        {"<integer>9223372036854775808</integer>", QvPlistValue::MakeUnsignedInteger(uint64_t(1) << 63)},
        {"<integer> +18446744073709551615\n</integer>", QvPlistValue::MakeUnsignedInteger(UINT64_MAX)},
        {"<integer>-0</integer>", QvPlistValue::MakeInteger(0)},
        {"<real>-0.0</real>", QvPlistValue::MakeReal(-0.0)},
        {"<real>4.9406564584124654e-324</real>", QvPlistValue::MakeReal(std::numeric_limits<double>::denorm_min())},
        {"<real>-INF</real>", QvPlistValue::MakeReal(-std::numeric_limits<double>::infinity())},
        {"<real>1</real>", QvPlistValue::MakeReal(1.0)},
        {"<date>1969-12-31T23:59:59Z</date>", QvPlistValue::MakeDate({-1})},
        {"<date>2024-02-29T00:00:00Z</date>", QvPlistValue::MakeDate({1709164800})},
        {"<data>\n  AAEC\r\n\tAw ==\n</data>", QvPlistValue::MakeData({0, 1, 2, 3})},
        {"<data></data>", QvPlistValue::MakeData({})},
        {"<string><![CDATA[<&>]]> &#x1F600; &#13;</string>", QvPlistValue::MakeString("<&> \xF0\x9F\x98\x80 \r")},
        {"<true> </true>", QvPlistValue::MakeBoolean(true)},
    };
    for (const auto& c : cases) {
        std::string problem;
        const QvPlistValue value = Read(Document(c.body), &problem);
        EXPECT_EQ(Canonical(value), Canonical(c.expected)) << c.body << ": " << problem;
        // Kind is checked on its own because signed and unsigned integers of one value count as
        // equal, so only this check catches -0 read as unsigned or a whole <real> read as an
        // integer.
        EXPECT_EQ(value.kind(), c.expected.kind()) << c.body;
    }
}

// "b" appears twice: the reader keeps its first value, 1, at its first position, drops the later
// array, and "a" still follows "b".
TEST(PlistXml, ReaderKeepsTheFirstOfTwoEqualKeys)
{
    const QvPlistValue value = Read(Document("<dict><key>b</key><integer>1</integer><key>a</key><true/>"
                                             "<key>b</key><array><integer>2</integer></array></dict>"));
    QvPlistValue expected = QvPlistValue::MakeDictionary();
    expected.dictionary()->add("b", QvPlistValue::MakeInteger(1));
    expected.dictionary()->add("a", QvPlistValue::MakeBoolean(true));
    EXPECT_EQ(Canonical(value), Canonical(expected));
}

TEST(PlistXml, ReaderRefusesMalformedDocuments)
{
    // 257 nested arrays, one more than the depth limit, otherwise well formed.
    std::string deep = "<plist>";
    for (int i = 0; i < 257; ++i)
        deep += "<array>";
    for (int i = 0; i < 257; ++i)
        deep += "</array>";
    deep += "</plist>";
    // Base for the truncation cases: "missing end of plist" drops the last 9 characters, which are
    // exactly the "</plist>\n" that Document appends.
    const std::string good = Document("<dict><key>a</key><string>x</string></dict>");

    // The cases cover structure, leaf syntax, encodings and DTD entities; a document that declares
    // any entity, internal or external, is refused rather than expanded.
    const struct
    {
        const char* name;
        std::string document;
    } cases[] = {
        {"empty input", ""},
        {"blanks only", "  \n"},
        {"truncated", good.substr(0, good.size() / 2)},
        {"missing end of plist", good.substr(0, good.size() - 9)},
        {"wrong root element", "<dict><key>a</key><string>x</string></dict>"},
        {"root of another name", "<plistx><string>x</string></plistx>"},
        {"empty plist", "<plist></plist>"},
        {"two values in plist", Document("<string>a</string><string>b</string>")},
        {"unknown element", Document("<dict><key>a</key><strong>x</strong></dict>")},
        {"namespaced element", "<plist xmlns:p=\"urn:x\"><p:string>x</p:string></plist>"},
        {"text outside elements", Document("<array>x<string>a</string></array>")},
        {"text in a dictionary", Document("<dict>x</dict>")},
        {"element inside a leaf", Document("<string><string>a</string></string>")},
        {"element inside true", Document("<true><false/></true>")},
        {"text inside false", Document("<false>no</false>")},
        {"key outside a dictionary", Document("<array><key>a</key></array>")},
        {"two keys in a row", Document("<dict><key>a</key><key>b</key><true/></dict>")},
        {"value without a key", Document("<dict><true/></dict>")},
        {"key without a value", Document("<dict><key>a</key></dict>")},
        {"bad base64 character", Document("<data>AA*A</data>")},
        {"base64 without padding", Document("<data>AAE</data>")},
        {"base64 after padding", Document("<data>AA==AA==</data>")},
        {"date without zone", Document("<date>2023-11-14T22:13:20</date>")},
        {"date of 30 February", Document("<date>2023-02-30T00:00:00Z</date>")},
        {"date at hour 24", Document("<date>2023-01-01T24:00:00Z</date>")},
        {"date with letters", Document("<date>2023-0a-01T00:00:00Z</date>")},
        {"date of year 0", Document("<date>0000-01-01T00:00:00Z</date>")},
        {"integer above 64 bits", Document("<integer>18446744073709551616</integer>")},
        {"integer below 64 bits", Document("<integer>-9223372036854775809</integer>")},
        {"integer in hex", Document("<integer>0x10</integer>")},
        {"empty integer", Document("<integer></integer>")},
        {"integer with a fraction", Document("<integer>1.5</integer>")},
        {"real with a comma", Document("<real>1,5</real>")},
        {"real beyond double", Document("<real>1e400</real>")},
        {"empty real", Document("<real/>")},
        {"encoding declared as Latin-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>\xE9</string></plist>"},
        {"UTF-16 with byte-order mark", std::string("\xFF\xFE<\0p\0", 6)},
        {"bytes that are not UTF-8", Document("<string>\xC3\x28</string>")},
        {"entity declaration",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>"},
        {"undeclared entity", Document("<string>&e;</string>")},
        {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                            "<plist><string>&e;</string></plist>"},
        {"content after the document", good + "<plist/>"},
        {"257 nested containers", deep},
        {"binary header only", "bplist00"},
    };
    for (const auto& c : cases) {
        std::string problem;
        // An empty handle is the only failure result: no partial tree comes back, and a reason is
        // always given.
        EXPECT_TRUE(Read(c.document, &problem).isNone()) << c.name;
        EXPECT_FALSE(problem.empty()) << c.name;
    }

    // The limit itself is fine.
    std::string limit = "<plist>";
    // 256 nested arrays, the deepest accepted, read back with an array at the root.
    for (int i = 0; i < 256; ++i)
        limit += "<array>";
    for (int i = 0; i < 256; ++i)
        limit += "</array>";
    limit += "</plist>";
    EXPECT_TRUE(Read(limit).isArray());

    // Above the whole-file limit nothing is even looked at.
    std::string problem;
    // The claimed length is larger than the buffer, so the size check has to come before any byte
    // is read; the exact problem text is checked too.
    EXPECT_TRUE(QvPlistRead(limit.data(), kQvPlistMaxInputSize + 1, &problem).isNone());
    EXPECT_EQ(problem, "an input above the size limit");
}
