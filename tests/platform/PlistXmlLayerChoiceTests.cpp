// The first test of the property-list suite decides who reads and writes XML: libplist (through its
// own tool, plistutil, which parses and writes with the library) or our own layer over libxml2. Our
// layer stays only while libplist loses some case of the table; the failing cases are printed.

#include "platform/PlistTestSupport.h"
#include "platform/QvPlistCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

QvPlistValue ReadFile(const std::string& path, std::string& problem)
{
    const std::string bytes = mavrel::test::ReadFile(path);
    return QvPlistRead(bytes.data(), bytes.size(), &problem);
}

} // namespace

TEST(PlistXmlLayerChoice, OwnLayerKeepsEveryCaseAndLibplistDoesNot)
{
    if (!ToolExists(kPlistutil))
        GTEST_SKIP() << "plistutil is not installed";
    ScopedTempDir folder;
    std::vector<std::string> libplistLosses;

    std::vector<PlistCase> cases = PlistValueTable();
    // Hand-written, because no writer produces it: a key given twice must keep its first value.
    const std::string duplicateKeys = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                                      "<dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict>\n"
                                      "</plist>\n";
    QvPlistValue firstKept = QvPlistValue::MakeDictionary();
    firstKept.dictionary()->add("a", QvPlistValue::MakeInteger(1));

    for (size_t i = 0; i <= cases.size(); ++i) {
        const bool duplicateCase = i == cases.size();
        const std::string name = duplicateCase ? "duplicate keys" : cases[i].name;
        // Each case sits in an array, so leaves are written as they are inside a container.
        QvPlistValue expected = firstKept;
        std::string document = duplicateKeys;
        if (!duplicateCase) {
            expected = QvPlistValue::MakeArray();
            expected.array()->append(cases[i].value);
            ASSERT_TRUE(QvPlistWriteXml(expected, document)) << name;
        }
        const std::string ours = folder / "ours.xml";
        WriteFile(ours, document);

        std::string problem;
        EXPECT_EQ(Canonical(ReadFile(ours, problem)), Canonical(expected)) << name << ": " << problem;

        // libplist reads our file and writes it again; we read what it wrote. (plistutil copies an
        // XML input to XML untouched, so the trip goes through its binary form.)
        const std::string binary = folder / "libplist.bin";
        const std::string theirs = folder / "libplist.xml";
        std::remove(binary.c_str());
        std::remove(theirs.c_str());
        QvPlistValue throughLibplist;
        if (RunCommand({kPlistutil, "-i", ours, "-o", binary}).exitCode == 0 &&
            RunCommand({kPlistutil, "-i", binary, "-o", theirs}).exitCode == 0)
            throughLibplist = ReadFile(theirs, problem);
        if (Canonical(throughLibplist) != Canonical(expected))
            libplistLosses.push_back(name);
    }

    std::string losses;
    for (const std::string& name : libplistLosses)
        losses += "\n  " + name;
    std::printf("libplist loses:%s\n", losses.empty() ? " nothing" : losses.c_str());
    EXPECT_FALSE(libplistLosses.empty())
        << "libplist now keeps every case: its XML layer could replace ours (QvPlistCodec.cpp)";
}
