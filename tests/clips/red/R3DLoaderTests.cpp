// The RED loader over layouts of fake plug-ins: which folders are searched, which library is
// chosen, and every status a library or a layout can cause.

#include "clips/vendor/red/R3DSDK.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using namespace mavrel::test;
namespace fs = std::filesystem;

// Every fake plug-in variant is a folder under the test plug-ins folder set at build time, so a
// variant name maps straight onto a path.
std::string Variant(const std::string& name)
{
    return std::string(MAVREL_TEST_PLUGINS_DIR) + "/" + name;
}

// Copies the variant's plug-in (and its neighbours) into the folder.
void Install(const std::string& variant, const std::string& folder)
{
    // create_directories makes every missing parent, which lets a redirect chain such as
    // lib/mavrel/r/r be installed in one call; overwrite_existing lets a second install into the
    // same folder replace files instead of throwing.
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(Variant(variant)))
        fs::copy_file(entry.path(), folder + "/" + entry.path().filename().string(),
                      fs::copy_options::overwrite_existing);
}

// TearDown finalizes the SDK and sets the log level back to 0, so a test that stopped early at a
// failed assertion, or one that raised the level, leaves nothing loaded or printing for the next
// test.
class R3DLoader : public ::testing::Test
{
protected:
    void TearDown() override
    {
        R3DSDK::FinalizeSdk();
        R3DSDK::SetLoaderLogLevel(0);
    }
    // The libraries folder handed to InitializeSdk, below the temporary root.
    std::string frameworks() const { return fRoot / "lib/mavrel"; }
    // A second folder that the loader can only reach when R3DSDKPATH names it.
    std::string other() const { return fRoot / "other"; }
    // GetSdkVersion's text carries the loaded library's path in brackets, so this bracketed form
    // tells which folder's copy won.
    std::string chosen(const std::string& folder) const { return "[" + folder + "/libmavrel-r3d.so]"; }

    // Root of every folder and file the tests make; frameworks() and other() are paths inside it.
    ScopedTempDir fRoot;
};

// One row of the layout table: what each folder holds, how R3DSDKPATH is set, the option bits, the
// status InitializeSdk must return and the folder whose library must then be reported.
struct LayoutCase
{
    const char* name;
    // An empty name still leaves the libraries folder created, but empty.
    const char* frameworksVariant; // "" for none
    // An empty name installs nothing, and the other folder is then not created at all.
    const char* otherVariant;
    // "unset", "empty", "other", "relative", "file", "same", "same/"
    const char* environment;
    // Judging by the row names, 1, 2, 4 and 8 each ask for one optional group, and 15 asks for all
    // four at once.
    unsigned options;
    int status;
    // The loop only tells "other" apart; any other non-empty value, "frameworks/r" included, is
    // checked against the libraries folder itself.
    const char* chosenFolder; // "frameworks", "other", "frameworks/r" or "" when the start fails
};

TEST_F(R3DLoader, SearchOrderAndStatusesOverLayouts)
{
    // Rows whose status is not 0 expect no chosen folder. The "8.4.9 beside a good one" row shows
    // that a refused library in one folder does not stop the search from taking a good one in the
    // other.
    const LayoutCase cases[] = {
        {"unset: only the libraries folder", "red", "red-8.6.0", "unset", 0, 0, "frameworks"},
        {"unset: nothing in the libraries folder", "", "red", "unset", 0, 2, ""},
        {"a newer library in the named folder wins", "red", "red-8.6.0", "other", 0, 0, "other"},
        {"a newer library in the libraries folder wins", "red-8.6.0", "red", "other", 0, 0, "frameworks"},
        {"equal versions: the named folder's", "red", "red", "other", 0, 0, "other"},
        {"the same folder named again", "red", "", "same", 0, 0, "frameworks"},
        {"the same folder with a slash", "red", "", "same/", 0, 0, "frameworks"},
        {"empty variable", "red", "red-8.6.0", "empty", 0, 0, "frameworks"},
        {"relative variable", "red", "", "relative", 0, 0, "frameworks"},
        {"variable naming a file", "red", "", "file", 0, 0, "frameworks"},
        {"8.4.9 alone", "red-8.4.9", "", "unset", 0, 6, ""},
        {"8.4.9 beside a good one", "red-8.4.9", "red", "other", 0, 0, "other"},
        {"minimum static version 8.5.2", "red-static-8.5.2", "", "unset", 0, 6, ""},
        {"wrong identifier", "red-wrong-id", "", "unset", 0, 7, ""},
        {"missing required entry", "red-no-finalize", "", "unset", 0, 7, ""},
        {"missing clip group", "red-no-clip-api", "", "unset", 0, 7, ""},
        {"CUDA group asked", "red", "", "unset", 1, 8, ""},
        {"OpenCL group asked", "red", "", "unset", 2, 9, ""},
        {"decoder group asked", "red", "", "unset", 4, 10, ""},
        {"Metal group asked", "red", "", "unset", 8, 18, ""},
        {"every optional group present", "red-optional", "", "unset", 15, 0, "frameworks"},
        {"phase 1 fails", "red-phase-fails", "", "unset", 0, 41, ""},
        {"import loaded from the same folder", "red-imports", "", "unset", 0, 0, "frameworks"},
        {"redirect loop", "red-loop", "", "unset", 0, 0, "frameworks"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts from an empty root, because Install only overwrites files and would
        // leave another row's neighbours in place.
        fs::remove_all(fRoot.path());
        fs::create_directories(frameworks());
        if (*c.frameworksVariant != '\0')
            Install(c.frameworksVariant, frameworks());
        if (*c.otherVariant != '\0')
            Install(c.otherVariant, other());
        // The "file" row needs a path that exists but is not a folder.
        WriteFile(fRoot / "file", "x");
        const std::string environment = c.environment;
        // "same/" falls through to the last branch and gives the libraries folder with a trailing
        // slash. "unset" falls through as well, but its value is never used.
        const std::string value = environment == "other"      ? other()
                                  : environment == "empty"    ? ""
                                  : environment == "relative" ? "lib/mavrel"
                                  : environment == "file"     ? fRoot / "file"
                                  : environment == "same"     ? frameworks()
                                                              : frameworks() + "/";
        // The "unset" rows pass nullptr here instead of any value.
        ScopedEnv variable("R3DSDKPATH", environment == "unset" ? nullptr : value.c_str());
        EXPECT_EQ(R3DSDK::InitializeSdk(frameworks().c_str(), c.options), c.status);
        // The version is read after failed starts too, so the test can check what a failed start
        // leaves behind.
        const std::string version = R3DSDK::GetSdkVersion();
        if (*c.chosenFolder != '\0') {
            const std::string folder = std::string(c.chosenFolder) == "other" ? other() : frameworks();
            EXPECT_NE(version.find(chosen(folder)), std::string::npos) << version;
        } else {
            // After a failed start, the text must be this fixed string with no library path in it.
            EXPECT_EQ(version, "R3DAPI 8.5.1-53601 (20240308 Mx64S)") << "nothing stays loaded";
        }
        // Each row ends with nothing loaded, so the next row's InitializeSdk starts fresh.
        R3DSDK::FinalizeSdk();
    }
}

TEST_F(R3DLoader, RedirectsAreSearchedUpToTenFolders)
{
    // The libraries folder redirects to its "r" sub-folder, which holds a library of the same
    // version: the later search wins.
    Install("red-redirect", frameworks());
    // The library in the "r" sub-folder has the same version as the one in the libraries folder,
    // and the expected choice is the later-searched folder.
    Install("red", frameworks() + "/r");
    EXPECT_EQ(R3DSDK::InitializeSdk(frameworks().c_str(), 0), 0);
    EXPECT_NE(R3DSDK::GetSdkVersion().find(chosen(frameworks() + "/r")), std::string::npos);
    R3DSDK::FinalizeSdk();

    // Eleven folders, each redirecting to the next.
    fs::remove_all(fRoot.path());
    // The path grows by "/r" after each install, so the eleven copies run from lib/mavrel down to
    // ten "/r" levels below it, one folder more than the ten the test name allows.
    std::string folder = frameworks();
    for (int i = 0; i < 11; ++i, folder += "/r")
        Install("red-redirect-old", folder);
    // Status 16 is what a chain longer than ten folders gives.
    EXPECT_EQ(R3DSDK::InitializeSdk(frameworks().c_str(), 0), 16);
}

TEST_F(R3DLoader, NoFolderIsRefused)
{
    // A null folder and an empty folder are refused alike, before any search.
    EXPECT_EQ(R3DSDK::InitializeSdk(nullptr, 0), 15);
    EXPECT_EQ(R3DSDK::InitializeSdk("", 0), 15);
}

TEST_F(R3DLoader, AnImportMissingFromTheFolderFailsTheStart)
{
    fs::create_directories(frameworks());
    // Only the library file is copied, without its neighbours, so the import it needs is absent.
    // The start then fails with 2, the same status as an empty libraries folder.
    fs::copy_file(Variant("red-imports") + "/libmavrel-r3d.so", frameworks() + "/libmavrel-r3d.so");
    EXPECT_EQ(R3DSDK::InitializeSdk(frameworks().c_str(), 0), 2);
}

TEST_F(R3DLoader, LibrariesSeeTheStoreAndAreFinalisedLastLoadedFirst)
{
    Install("red-imports", frameworks());
    const std::string record = fRoot / "record";
    // The fake libraries write a line to this file for each phase and finalize they go through.
    ScopedEnv recording("FAKE_RED_RECORD", record.c_str());
    ASSERT_EQ(R3DSDK::InitializeSdk(frameworks().c_str(), 0), 0);
    // With imports, the version text lists both fake library identifiers before the bracketed
    // path.
    EXPECT_NE(R3DSDK::GetSdkVersion().find(" fake-52334410 fake-52334499 ["), std::string::npos)
        << R3DSDK::GetSdkVersion();
    const std::string started = ReadFile(record);
    EXPECT_EQ(started.find("incomplete"), std::string::npos) << started;
    // Both libraries run phase 1 before either runs phase 2, each phase in load order.
    EXPECT_NE(started.find("52334410 phase1\n52334499 phase1\n52334410 phase2\n52334499 phase2\n"), std::string::npos)
        << started;
    // The record is removed so that the next read holds only the finalize lines.
    fs::remove(record);
    R3DSDK::FinalizeSdk();
    // Finalizing runs in reverse load order: 52334499 first, then 52334410.
    EXPECT_EQ(ReadFile(record), "52334499 finalize\n52334410 finalize\n");
    // A second FinalizeSdk with nothing loaded writes nothing.
    R3DSDK::FinalizeSdk();
    EXPECT_EQ(ReadFile(record), "52334499 finalize\n52334410 finalize\n") << "a second end does nothing";
}

TEST_F(R3DLoader, LinesArePrintedOnlyAtLevel255)
{
    Install("red", frameworks());
    testing::internal::CaptureStdout();
    ASSERT_EQ(R3DSDK::InitializeSdk(frameworks().c_str(), 0), 0);
    // At the default level 0, a successful start prints nothing at all.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    R3DSDK::FinalizeSdk();

    R3DSDK::SetLoaderLogLevel(255);
    testing::internal::CaptureStdout();
    ASSERT_EQ(R3DSDK::InitializeSdk(frameworks().c_str(), 0), 0);
    const std::string lines = testing::internal::GetCapturedStdout();
    // Each fragment only has to appear somewhere; their order is not checked. With options 0, the
    // optional group appears as skipped.
    for (const char* expected : {"[INIT LIB  ] 0x0 at ", "[LOAD PATH ] ", "[LOAD LIB  ] ", "[OK INIT0  ]\n",
                                 "\tLibrary ID            : 52334410\n", "\tVersion               : 8.5.1\n",
                                 "0: idx = 0, status = 0, version = 8.5.1: ", "[OK SYM    ] ClipApi\n",
                                 "[SKIP SYM  ] REDCudaAPI\n", "[OK INIT2  ]\n", "[OK INIT   ]\n"}) {
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\n" << lines;
    }
}

TEST(R3DTypes, SafeStringCopyAlwaysTerminates)
{
    // The buffer starts with no terminator, so only SafeStringCopy's own write can end the string.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // Size 4 keeps 3 characters and the terminator: "Finch" becomes "Fin", and the truncation
    // gives false.
    EXPECT_FALSE(R3DSDK::SafeStringCopy(buffer, sizeof buffer, "Finch"));
    EXPECT_STREQ(buffer, "Fin");
    EXPECT_TRUE(R3DSDK::SafeStringCopy(buffer, sizeof buffer, "AB"));
    EXPECT_STREQ(buffer, "AB");
    // A null source copies as the empty string and counts as success.
    EXPECT_TRUE(R3DSDK::SafeStringCopy(buffer, sizeof buffer, nullptr));
    EXPECT_STREQ(buffer, "");
    // A zero size returns false; the buffer is not read afterwards.
    EXPECT_FALSE(R3DSDK::SafeStringCopy(buffer, 0, "A"));
}

// Each setting is clamped into its own range: a value far out lands on a bound, the bounds hold
// the default between them and stay where they are when clamped again, a value inside is left as it
// is, and the other settings are not touched.
TEST(R3DTypes, SettingsAreClampedIntoTheirRanges)
{
    using Settings = R3DSDK::ImageProcessingSettings;
    // Pointers to members let one loop run the same checks over every float setting.
    const struct
    {
        const char* name;
        float Settings::*field;
    } fields[] = {
        {"Kelvin", &Settings::Kelvin},
        {"Tint", &Settings::Tint},
        {"ExposureAdjust", &Settings::ExposureAdjust},
        {"GainRed", &Settings::GainRed},
        {"GainGreen", &Settings::GainGreen},
        {"GainBlue", &Settings::GainBlue},
        {"Saturation", &Settings::Saturation},
        {"Contrast", &Settings::Contrast},
        {"Brightness", &Settings::Brightness},
    };
    // Every trial starts from a default Settings, so the defaults are the reference for the
    // untouched fields.
    const Settings defaults;
    // The settings other than `field` are as they were.
    const auto othersUntouched = [&](const Settings& settings, float Settings::*field) {
        for (const auto& other : fields) {
            if (other.field != field && settings.*other.field != defaults.*other.field)
                return false;
        }
        return true;
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        // Sets one field on a fresh default Settings, runs CheckBounds, checks that no other field
        // moved, and returns the clamped field.
        const auto clamped = [&](float value) {
            Settings settings;
            settings.*f.field = value;
            settings.CheckBounds();
            EXPECT_TRUE(othersUntouched(settings, f.field));
            return settings.*f.field;
        };
        // Values of ±1e9 lie far outside any range, so their results are taken to be the bounds.
        const float low = clamped(-1e9f);
        const float high = clamped(1e9f);
        EXPECT_GT(low, -1e9f) << "a value far below is not clamped";
        EXPECT_LT(high, 1e9f) << "a value far above is not clamped";
        EXPECT_LT(low, high);
        EXPECT_LE(low, defaults.*f.field);
        EXPECT_LE(defaults.*f.field, high);
        EXPECT_EQ(clamped(low), low);
        EXPECT_EQ(clamped(high), high);
        EXPECT_EQ(clamped(defaults.*f.field), defaults.*f.field);
        // A point a third of the way from low to high, strictly inside the range.
        const float inside = low + (high - low) / 3;
        EXPECT_EQ(clamped(inside), inside);
        // One float step past either bound must come back to that exact bound, so both ends are
        // inclusive and no clamp is off by a step.
        EXPECT_EQ(clamped(std::nextafter(low, -INFINITY)), low);
        EXPECT_EQ(clamped(std::nextafter(high, INFINITY)), high);
    }
}

} // namespace
