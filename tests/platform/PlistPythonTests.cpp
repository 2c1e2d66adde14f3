// Python's plistlib as the independent implementation: it reads every value we write, and we read
// every value it writes, as XML and as binary. xmllint and plistutil check our files as well.

#include "platform/PlistTestSupport.h"
#include "platform/QvPlistCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace mavrel::test;

namespace {

QvPlistValue ReadPlistFile(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    std::string problem;
    QvPlistValue value = QvPlistRead(bytes.data(), bytes.size(), &problem);
    EXPECT_FALSE(value.isNone()) << path << ": " << problem;
    return value;
}

} // namespace

TEST(PlistPython, PlistlibAndWeReadEachOthersFiles)
{
    if (!ToolExists(kPython))
        GTEST_SKIP() << "python3 is not installed";
    ScopedTempDir folder;
    const QvPlistValue table = PlistValueTableDictionary();
    std::string document;
    ASSERT_TRUE(QvPlistWriteXml(table, document));
    const std::string ours = folder / "ours.plist";
    WriteFile(ours, document);

    const CommandResult canonical = RunCommand({kPython, "-c", kPythonPlistScript, "canon", ours});
    ASSERT_EQ(canonical.exitCode, 0) << canonical.output;
    EXPECT_EQ(canonical.output, Canonical(table));

    const std::string theirsXml = folder / "plistlib.plist";
    const std::string theirsBinary = folder / "plistlib.bplist";
    const CommandResult rewritten =
        RunCommand({kPython, "-c", kPythonPlistScript, "rewrite", ours, theirsXml, theirsBinary});
    ASSERT_EQ(rewritten.exitCode, 0) << rewritten.output;
    EXPECT_EQ(Canonical(ReadPlistFile(theirsBinary)), Canonical(table));
    // plistlib writes a carriage return raw, which every XML parser must read as a line feed; that
    // one case is compared as XML end-of-line handling makes it.
    QvPlistValue normalised = table.deepCopy();
    normalised.dictionary()->set("string line ends", QvPlistValue::MakeString("a\nb\nc\n\td  "));
    EXPECT_EQ(Canonical(ReadPlistFile(theirsXml)), Canonical(normalised));

    // Binary dates keep their fraction of a second.
    const std::string fraction = folder / "fraction.bplist";
    const CommandResult dated = RunCommand(
        {kPython, "-c",
         "import datetime, plistlib, sys\n"
         "open(sys.argv[1], 'wb').write(plistlib.dumps([datetime.datetime(2023, 11, 14, 22, 13, 20, 250000)],"
         " fmt=plistlib.FMT_BINARY))",
         fraction});
    ASSERT_EQ(dated.exitCode, 0) << dated.output;
    QvPlistValue expected = QvPlistValue::MakeArray();
    expected.array()->append(QvPlistValue::MakeDate({1700000000.25}));
    EXPECT_EQ(Canonical(ReadPlistFile(fraction)), Canonical(expected));
}

TEST(PlistPython, XmllintAcceptsOurFiles)
{
    if (!ToolExists(kXmllint))
        GTEST_SKIP() << "xmllint is not installed";
    ScopedTempDir folder;
    std::string document;
    ASSERT_TRUE(QvPlistWriteXml(PlistValueTableDictionary(), document));
    WriteFile(folder / "ours.plist", document);
    const CommandResult checked = RunCommand({kXmllint, "--noout", "--nonet", folder / "ours.plist"});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    EXPECT_EQ(checked.output, "");
}

TEST(PlistPython, PlistutilConvertsOurFilesToBinaryAndBack)
{
    if (!ToolExists(kPlistutil))
        GTEST_SKIP() << "plistutil is not installed";
    ScopedTempDir folder;
    // Without the two cases libplist is known to change (see PlistXmlLayerChoice): -0.0 and "\r".
    QvPlistValue table = PlistValueTableDictionary(false);
    table.dictionary()->remove("string line ends");
    std::string document;
    ASSERT_TRUE(QvPlistWriteXml(table, document));
    WriteFile(folder / "ours.plist", document);
    ASSERT_EQ(RunCommand({kPlistutil, "-i", folder / "ours.plist", "-o", folder / "binary"}).exitCode, 0);
    ASSERT_EQ(RunCommand({kPlistutil, "-i", folder / "binary", "-o", folder / "back.plist"}).exitCode, 0);
    EXPECT_EQ(Canonical(ReadPlistFile(folder / "back.plist")), Canonical(table));
    EXPECT_EQ(Canonical(ReadPlistFile(folder / "binary")), Canonical(table));
}
