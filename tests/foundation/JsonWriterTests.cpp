// The JSON writer, checked by Python's json module.

#include "foundation/CFUtilities.h"
#include "platform/PlistTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace mavrel::test;

namespace {

// The JSON value a plist value becomes, as the canonical text Python gives for what json reads.
std::string JsonCanonical(const QvPlistValue& value)
{
    // Walks the plist value the same way the Python canon() walks what json.loads returns: arrays
    // as [a,b], dictionaries as {key=value} in the dictionary's own order, which must be the order
    // the writer emits for the texts to match, and leaves through Canonical.
    switch (value.kind()) {
    case QvPlistKind::kDate:
        // The one date of the test, 1700000000.9: its text, the fraction dropped.
        EXPECT_EQ(value.date()->fSecondsSince1970, 1700000000.9);
        // A date leaves the writer as a JSON string, so its expected form is the canonical text of
        // a string.
        return Canonical(QvPlistValue::MakeString("2023-11-14T22:13:20Z"));
    case QvPlistKind::kArray: {
        std::string text = "[";
        for (const QvPlistValue& item : *value.array())
            text += (text.size() > 1 ? "," : "") + JsonCanonical(item);
        return text + "]";
    }
    case QvPlistKind::kDictionary: {
        std::string text = "{";
        for (const auto& [key, item] : *value.dictionary())
            text += (text.size() > 1 ? "," : "") + Canonical(QvPlistValue::MakeString(key)) + "=" + JsonCanonical(item);
        return text + "}";
    }
    default:
        // Other leaves must come out of Canonical in the same b:, i:, r: or s: form the script
        // prints.
        return Canonical(value);
    }
}

// The script requires the file to end in a NUL byte and strips it before parsing as UTF-8; bool is
// tested before int because bool is a subclass of int in Python, floats print as the 16 hex digits
// of their little-endian bits so -0.0 and denormals compare exactly, and strings print as UTF-8
// hex so control and multi-byte characters compare byte for byte.
constexpr const char* kPythonJson = R"PY(
import json, struct, sys
def bits(x): return '%016x' % struct.unpack('<Q', struct.pack('<d', x))[0]
def canon(v):
    if isinstance(v, bool): return 'b:%d' % v
    if isinstance(v, int): return 'i:%d' % v
    if isinstance(v, float): return 'r:' + bits(v)
    if isinstance(v, str): return 's:' + v.encode('utf-8').hex()
    if isinstance(v, list): return '[' + ','.join(canon(x) for x in v) + ']'
    if isinstance(v, dict): return '{' + ','.join(canon(k) + '=' + canon(x) for k, x in v.items()) + '}'
    raise TypeError(type(v))
data = open(sys.argv[1], 'rb').read()
assert data.endswith(b'\0')
sys.stdout.write(canon(json.loads(data[:-1].decode('utf-8'))))
)PY";

} // namespace

TEST(JsonWriter, PythonReadsWhatWeWrite)
{
    using V = QvPlistValue;
    V inner = V::MakeDictionary();
    inner.dictionary()->add("when", V::MakeDate({1700000000.9}));
    inner.dictionary()->add("list", V::MakeArray());
    inner.dictionary()->get("list").array()->append(V::MakeArray());
    inner.dictionary()->get("list").array()->append(V::MakeInteger(-3));

    V root = V::MakeDictionary();
    QvPlistDictionary& d = *root.dictionary();
    d.add("quote \" and backslash \\", V::MakeString("\"\\/"));
    // The length 12 counts every byte of the literal including its closing NUL, so the value holds
    // both NUL bytes and "end"; the const char* constructor alone would stop at the first \0.
    d.add("controls", V::MakeString(std::string("\x01\x1F\n\t\r\b\f\0end", 12)));
    d.add("multi-byte \xC3\xA9", V::MakeString("\xE2\x82\xAC\xF0\x9F\x98\x80"));
    // The extremes of both integer kinds: Python ints keep them exactly and canon prints them in
    // decimal, so any trip through double would show.
    d.add("signed", V::MakeInteger(std::numeric_limits<int64_t>::min()));
    d.add("unsigned", V::MakeUnsignedInteger(std::numeric_limits<uint64_t>::max()));
    d.add("real", V::MakeReal(0.1));
    d.add("whole real", V::MakeReal(3.0));
    // -0.0 and the smallest denormal differ from 0 only in their bits, which is exactly what canon
    // compares.
    d.add("negative zero", V::MakeReal(-0.0));
    d.add("tiny", V::MakeReal(std::numeric_limits<double>::denorm_min()));
    d.add("yes", V::MakeBoolean(true));
    d.add("nested", inner);
    d.add("empty", V::MakeDictionary());

    V data;
    // The writer runs before the python3 check, so its assertions still count on machines that
    // skip the rest.
    ASSERT_TRUE(CreateJSON_DataFromDictionary(root, &data));
    ASSERT_TRUE(data.isData());
    if (!ToolExists(kPython))
        GTEST_SKIP() << "python3 is not installed";
    ScopedTempDir folder;
    WriteFile(folder / "out.json", std::string(data.data()->begin(), data.data()->end()));
    // The script goes inline through -c, with the file path as sys.argv[1].
    const CommandResult parsed = RunCommand({kPython, "-c", kPythonJson, folder / "out.json"});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.output;
    EXPECT_EQ(parsed.output, JsonCanonical(root));
}

// Each bad value sits next to a good one inside a dictionary; the call must fail and leave data
// equal to the sentinel, so no partial result is ever stored.
TEST(JsonWriter, FailsWithoutTouchingTheResult)
{
    using V = QvPlistValue;
    const V sentinel = V::MakeString("untouched");
    const struct
    {
        const char* name;
        V value;
    } cases[] = {
        {"NaN", V::MakeReal(std::numeric_limits<double>::quiet_NaN())},
        {"infinity", V::MakeReal(std::numeric_limits<double>::infinity())},
        {"data", V::MakeData({1, 2})},
        {"text that is not UTF-8", V::MakeString("\xC3\x28")},
        {"date past 9999", V::MakeDate({1e12})},
        {"300 levels", NestedArrays(300, V::MakeInteger(1))},
        {"more than 1 MiB", V::MakeString(std::string(kQvJsonBufferSize, 'x'))},
    };
    for (const auto& c : cases) {
        V root = V::MakeDictionary();
        root.dictionary()->add("ok", V::MakeInteger(1));
        root.dictionary()->add("bad", c.value);
        V data = sentinel;
        EXPECT_FALSE(CreateJSON_DataFromDictionary(root, &data)) << c.name;
        EXPECT_TRUE(data == sentinel) << c.name;
    }
    V data = sentinel;
    // An array given to the dictionary form fails, and so does an empty array given to the array
    // form.
    EXPECT_FALSE(CreateJSON_DataFromDictionary(V::MakeArray(), &data));
    EXPECT_FALSE(CreateJSON_DataFromArray(V::MakeArray(), &data));
    EXPECT_TRUE(data == sentinel);

    std::string text = "[";
    // ConvertObjectToJSON appends to text: on failure what was there ("[") stays unchanged, and a
    // default-constructed value appends null.
    EXPECT_FALSE(ConvertObjectToJSON(V::MakeReal(std::numeric_limits<double>::quiet_NaN()), text));
    EXPECT_EQ(text, "[");
    EXPECT_TRUE(ConvertObjectToJSON(V(), text));
    EXPECT_EQ(text, "[null");
}
