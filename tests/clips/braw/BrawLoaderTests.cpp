// The Blackmagic RAW plug-in loader, run from a small program copied into temporary prefixes
// (<prefix>/bin and <prefix>/lib/mavrel), since it finds its folders from the running executable.

#include "clips/vendor/braw/BlackmagicRawApiLoader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace mavrel::test;
namespace fs = std::filesystem;

// The decimal text of kBrawNotLoaded, which the probe prints for a helper forwarder when no
// plug-in was found, so expected output can be built by joining strings.
const std::string kNotLoaded = std::to_string(kBrawNotLoaded);

// Path of one built test plug-in variant: the folder name ("braw", "braw-no-array-create",
// "braw-no-variant-clear") picks which library is copied into the prefix.
std::string Fake(const char* variant)
{
    return std::string(MAVREL_TEST_PLUGINS_DIR) + "/" + variant + "/libmavrel-braw.so";
}

// A prefix holding the probe in bin/ and an empty lib/mavrel/.
class BrawLoader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(fPrefix / "bin");
        fs::create_directories(fPrefix / "lib/mavrel");
        // The probe must run from <prefix>/bin, so the loader looks at this prefix's bin/ and
        // lib/mavrel/ rather than at the test binary's own folders.
        fs::copy_file(MAVREL_PLUGIN_LOADER_PROBE, fPrefix / "bin/probe");
    }

    std::string frameworks() const { return fPrefix / "lib/mavrel"; }
    std::string bin() const { return fPrefix / "bin"; }

    // The probe path is single-quoted for the shell. A newline is added so expectations can end
    // every line with "\n". A probe that cannot be run yields "probe failed", which matches no
    // expectation.
    std::string run(const std::string& commands) const
    {
        const auto output = RunShell("'" + bin() + "/probe' " + commands);
        return output ? *output + "\n" : "probe failed";
    }

    ScopedTempDir fPrefix;
};

// Builds the nine lines the probe prints for "braw-helpers". Under "forward", each of the six
// remaining helpers prints 104 plus its position: SafeArrayGetVartype=104 through
// SafeArrayDestroy=109. Any other `rest` is printed for all six alike.
std::string Helpers(const std::string& variantInit, const std::string& variantClear, const char* arrayCreate,
                    const std::string& rest)
{
    std::string lines =
        "VariantInit=" + variantInit + "\nVariantClear=" + variantClear + "\nSafeArrayCreate=" + arrayCreate + "\n";
    const char* names[] = {"SafeArrayGetVartype", "SafeArrayGetLBound",    "SafeArrayGetUBound",
                           "SafeArrayAccessData", "SafeArrayUnaccessData", "SafeArrayDestroy"};
    for (int i = 0; i < 6; ++i)
        lines += std::string(names[i]) + "=" + (rest == "forward" ? std::to_string(104 + i) : rest) + "\n";
    return lines;
}

// The first search fails and prints not-loaded for every helper. After the plug-in is copied into
// lib/mavrel, the next call finds it, so a failed search is not remembered within the process.
TEST_F(BrawLoader, NothingAnywhereAnswersNullAndSearchesAgainNextTime)
{
    const std::string expected = "braw=null\n" + Helpers(kNotLoaded, kNotLoaded, "null", kNotLoaded) +
                                 "copy=ok\nbraw=ok\n" + Helpers("101", "102", "array", "forward");
    EXPECT_EQ(
        run("braw braw-helpers copy:" + Fake("braw") + ":" + frameworks() + "/libmavrel-braw.so braw braw-helpers"),
        expected);
}

TEST_F(BrawLoader, BothFoldersMissingAnswersNull)
{
    fs::remove_all(frameworks());
    EXPECT_EQ(run("braw braw"), "braw=null\nbraw=null\n");
}

TEST_F(BrawLoader, APluginOnlyBesideTheProgramIsLoaded)
{
    fs::copy_file(Fake("braw"), bin() + "/libmavrel-braw.so");
    EXPECT_EQ(run("braw braw-helpers"), "braw=ok\n" + Helpers("101", "102", "array", "forward"));
}

TEST_F(BrawLoader, TheLibrariesFolderComesFirst)
{
    // This variant lacks SafeArrayCreate, and the expected "SafeArrayCreate=null" shows it was
    // picked over the full plug-in beside the program.
    fs::copy_file(Fake("braw-no-array-create"), frameworks() + "/libmavrel-braw.so");
    fs::copy_file(Fake("braw"), bin() + "/libmavrel-braw.so");
    EXPECT_EQ(run("braw braw-helpers"), "braw=ok\n" + Helpers("101", "102", "null", "forward"));
}

TEST_F(BrawLoader, APluginLackingAHelperLoadsAndOnlyThatForwarderRefuses)
{
    // Only VariantClear prints not-loaded; every other helper, SafeArrayCreate included, still
    // resolves from this plug-in.
    fs::copy_file(Fake("braw-no-variant-clear"), frameworks() + "/libmavrel-braw.so");
    EXPECT_EQ(run("braw braw-helpers"), "braw=ok\n" + Helpers("101", kNotLoaded, "array", "forward"));
}

} // namespace
