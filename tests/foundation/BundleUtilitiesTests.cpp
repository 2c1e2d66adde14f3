// The bundle's information list: the one the build writes, and hand-made ones with faults.

#include "foundation/BundleUtilities.h"
#include "platform/BuildInfo.h"
#include "platform/ResourcePaths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace mavrel::test;

namespace {

// Wraps the given entries in an XML property-list dictionary like a bundle's Info.plist.
std::string InfoList(const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries +
           "</dict>\n</plist>\n";
}

// Builds one key and string-value pair of the dictionary.
std::string Entry(const std::string& key, const std::string& value)
{
    return "<key>" + key + "</key><string>" + value + "</string>\n";
}

TEST(BundleUtilities, TheBuildsOwnBundle)
{
    // The bundle prefix is the build tree's root, one level above the executable's bin/ folder.
    const std::string prefix = QvPlatformExecutableFolder() + "/..";
    char text[1024];
    ASSERT_TRUE(CreateBundleID_FromBundlePathname(prefix.c_str(), text, sizeof text));
    EXPECT_STREQ(text, QvApplicationIdentifier());
    ASSERT_TRUE(CreateExecutablePathnameFromBundlePathname(prefix.c_str(), text, sizeof text));
    // The executable path is built from the unnormalised prefix, so it keeps the "/.." in it.
    EXPECT_EQ(std::string(text), QvPlatformExecutableFolder() + "/mavrel");

    NumVersion expected;
    // The version the build wrote into the list must equal the build's own version text as
    // converted here.
    ASSERT_TRUE(ConvertStringToNumVersion(QvBuildVersionText(), &expected));
    EXPECT_EQ(BundleVersion(prefix.c_str()), expected);
    const QvPlistValue info = CreateInfoPListDictionaryForBundle(prefix.c_str());
    ASSERT_TRUE(info.isDictionary());
    const QvPlistValue* shortVersion = info.dictionary()->find("CFBundleShortVersionString");
    ASSERT_TRUE(shortVersion != nullptr && shortVersion->isString());
    EXPECT_EQ(*shortVersion->string(), QvBuildVersionText());
}

TEST(BundleUtilities, HandMadeBundles)
{
    ScopedTempDir folder;
    // Executable is relative to the prefix; a null executable or identifier means the call must
    // refuse, and version is the expected NumVersion whole() value, 0 when none is read.
    const struct
    {
        const char* name;
        std::string entries;
        const char* executable; // relative to the prefix; null: refused
        const char* identifier;
        uint32_t version;
    } cases[] = {
        {"plain",
         Entry("CFBundleExecutable", "tool") + Entry("CFBundleIdentifier", "org.example.Tool") +
             Entry("CFBundleVersion", "2.1b3"),
         "bin/tool", "org.example.Tool", 0x02106003},
        // The list must not lead out of bin/.
        {"escaping", Entry("CFBundleExecutable", "../../etc/passwd") + Entry("CFBundleVersion", "2.1.1.1"), nullptr,
         nullptr, 0},
        {"dots",
         Entry("CFBundleExecutable", "..") + Entry("CFBundleIdentifier", "org.\xc3\xa9xample") +
             Entry("CFBundleVersion", "1.0 b1 and more text"),
         nullptr, nullptr, 0},
        {"empty", "", nullptr, nullptr, 0},
    };
    // Each case gets its own prefix folder with the list at share/mavrel/Info.plist.
    for (const auto& test : cases) {
        const std::string prefix = folder / test.name;
        WriteFile(prefix + "/share/mavrel/Info.plist", InfoList(test.entries));
        char text[256];
        // The buffer is filled with 'x' so that a refusal which leaves it untouched fails; a
        // refusal must still leave an empty string.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(CreateExecutablePathnameFromBundlePathname(prefix.c_str(), text, sizeof text),
                  test.executable != nullptr)
            << test.name;
        EXPECT_EQ(std::string(text), test.executable != nullptr ? prefix + "/" + test.executable : "") << test.name;
        EXPECT_EQ(CreateBundleID_FromBundlePathname(prefix.c_str(), text, sizeof text), test.identifier != nullptr)
            << test.name;
        EXPECT_STREQ(text, test.identifier != nullptr ? test.identifier : "") << test.name;
        // Every case without a usable version reads as whole() 0.
        EXPECT_EQ(BundleVersion(prefix.c_str()).whole(), test.version) << test.name;
    }

    // A result that does not fit is refused whole, never cut.
    char small[8];
    // "org.example.Tool" needs 17 bytes with its NUL, more than 8, so it is refused and the buffer
    // is left empty.
    EXPECT_FALSE(CreateBundleID_FromBundlePathname((folder / "plain").c_str(), small, sizeof small));
    EXPECT_STREQ(small, "");
    // No bundle, no list, or a list that is no dictionary.
    WriteFile(folder / "array/share/mavrel/Info.plist", "<plist version=\"1.0\"><array/></plist>");
    // "bare" is a prefix folder that exists but holds no Info.plist.
    ASSERT_TRUE(RunShell("mkdir -p '" + (folder / "bare") + "'").has_value());
    for (const std::string& prefix : {folder / "missing", folder / "bare", folder / "array"}) {
        EXPECT_FALSE(CreateInfoPListDictionaryForBundle(prefix.c_str())) << prefix;
        EXPECT_EQ(BundleVersion(prefix.c_str()).whole(), 0u) << prefix;
    }
    // A null prefix yields no dictionary.
    EXPECT_FALSE(CreateInfoPListDictionaryForBundle(nullptr));
}

TEST(BundleUtilities, ExecutableBundleName)
{
    const struct
    {
        const char* path;
        size_t size;
        const char* expected; // null: refused
    } cases[] = {
        {"/opt/mavrel/", 64, "mavrel"},
        {"/opt/mavrel//", 64, "mavrel"},
        {"mavrel", 64, "mavrel"},
        {"/opt/mavrel", 7, "mavrel"},
        {"/opt/mavrel", 6, nullptr},
        {"/", 64, nullptr},
        {"", 64, nullptr},
    };
    // Trailing slashes are ignored; a size of 7 holds "mavrel" plus its NUL while 6 does not, and
    // "/" and "" have no name to give.
    for (const auto& test : cases) {
        char name[64];
        // Filled with 'x' so that a refusal must actively write an empty string.
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(CreateExecutableBundleNameFromPathname(test.path, name, test.size), test.expected != nullptr)
            << test.path;
        EXPECT_STREQ(name, test.expected != nullptr ? test.expected : "") << test.path;
    }
}

} // namespace
